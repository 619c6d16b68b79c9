#!/usr/bin/env bash
# Configures the fixed build folder (build/) once; later calls only rebuild. ZM_BUILD_TARGETS, when
# set, names the targets to build (space-separated) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZM_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
TARGETS=()
for t in ${ZM_BUILD_TARGETS:-}; do TARGETS+=(--target "$t"); done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${TARGETS[@]}"
