#!/usr/bin/env bash
# The main job: installs the dependencies, builds Pixolt, then runs `pixolt-cli demo`, which
# synthesises a drone block of 12 photographs, creates a project on its camera passport,
# imports and orients the photographs, adjusts the block with its control points and renders a
# picture of the scene. Usage: scripts/demo.sh [OUTPUT_DIR] (default demo-output).
# The demo keeps its settings and passport archive in OUTPUT_DIR/appdata, never the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR="${PIXOLT_BUILD_DIR:-build}"
CLI="$BUILD_DIR/src/pixolt-cli"
OUT="$(realpath -m "${1:-demo-output}")"

# The earlier version of this script left a bare project, its passport and settings here, and
# replaced its project on every run; the demo replaces only folders it marked itself.
if [ -f "$OUT/kodak-z612.cvc" ] && [ ! -f "$OUT/demo-info.txt" ]; then
  rm -rf "$OUT/Demo" "$OUT/appdata" "$OUT/kodak-z612.cvc"
fi

# The picture is rendered through X: a virtual display when there is none.
if [ -n "${DISPLAY:-}" ]; then
  "$CLI" demo "$OUT"
else
  xvfb-run -a "$CLI" demo "$OUT"
fi
