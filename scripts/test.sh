#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; GUI tests run in a virtual
# X server with software OpenGL. Exits non-zero on any failure and prints CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${PIXOLT_BUILD_DIR:-build}"
export LIBGL_ALWAYS_SOFTWARE=1
export QT_QPA_PLATFORM=xcb
JOBS="${PIXOLT_TEST_JOBS:-$(nproc)}"
# Headless tests first, then the GUI tests inside one X server.
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -LE gui || status=1
if ctest --test-dir "$BUILD_DIR" -N -L gui | grep -q "Total Tests: [1-9]"; then
  # -noreset: each test program is the server's only client; a server that starts over after
  # one leaves can refuse the next one's first connection.
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir "$BUILD_DIR" --output-on-failure -L gui || status=1
fi
exit $status
