#!/usr/bin/env bash
# Configures and builds Pixolt in ./build (Release with debug info, ccache when present).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${PIXOLT_BUILD_DIR:-build}"
JOBS="${PIXOLT_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j "$JOBS"
