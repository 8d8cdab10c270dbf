#!/usr/bin/env bash
# Opens the PLY, OBJ and XYZ exports of a reconstructed project in CloudCompare's command-line
# mode and prints, per format, the point count CloudCompare reports next to the exported count:
# "export <format> exported <n> cloudcompare <m>".
#
# usage: bench/check_exports_cloudcompare.sh PROJECT.pxo [BUILD_DIR]
# Needs the Debian package cloudcompare and an X display (run under xvfb-run).
set -euo pipefail

project="$1"
here="$(cd "$(dirname "$0")" && pwd)"
build="${2:-$here/../build}"
cli="$build/src/pixolt-cli"
command -v CloudCompare >/dev/null || { echo "CloudCompare not installed (Debian package cloudcompare)" >&2; exit 2; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for ext in ply obj xyz; do
  exported="$("$cli" export "$project" "$out/cloud.$ext" | grep -o '^[0-9]* points exported' | awk '{print $1}')"
  # -SILENT keeps the window closed; -SAVE_CLOUDS writes what was read back, so a file that
  # CloudCompare cannot parse shows up as a missing or empty result.
  log="$out/$ext.log"
  (cd "$out" && CloudCompare -SILENT -LOG_FILE "$log" -AUTO_SAVE OFF -O "cloud.$ext" -C_EXPORT_FMT ASC \
    -SAVE_CLOUDS FILE "read_$ext.asc" >/dev/null 2>&1) || true
  read_back=0
  [ -f "$out/read_$ext.asc" ] && read_back="$(grep -cv '^//' "$out/read_$ext.asc" || true)"
  echo "export $ext exported $exported cloudcompare $read_back"
done
