#!/usr/bin/env bash
# Installs what is missing, builds and starts Zandor Manager.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/configure.sh
exec "${ZM_BUILD_DIR:-build}/zandormanager" "$@"
