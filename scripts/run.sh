#!/usr/bin/env bash
# Installs what is missing, builds and starts Zandor Manager.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only the program and the KeePass key-derivation helper it starts; the tests and benchmarks are
# built by scripts/test.sh.
ZM_BUILD_TARGETS="zandormanager zandormanager-kdbx-derive" bash scripts/configure.sh
exec "${ZM_BUILD_DIR:-build}/zandormanager" "$@"
