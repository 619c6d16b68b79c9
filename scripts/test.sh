#!/usr/bin/env bash
# Installs what is missing, builds everything (tests included) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/configure.sh
export QT_QPA_PLATFORM=offscreen
cd "${ZM_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
