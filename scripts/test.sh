#!/usr/bin/env bash
# Installs what is missing, builds everything (tests included) and runs every test. Arguments go to
# CMake when the build folder is configured (its first build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/configure.sh "$@"
export QT_QPA_PLATFORM=offscreen
cd "${ZM_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
