#!/usr/bin/env bash
# Opens the PLY, OBJ and XYZ exports of a reconstructed project in CloudCompare's command-line
# mode and prints, per format, the point count CloudCompare read back next to the exported count,
# the largest coordinate difference from our XYZ text (same point order; its 6 decimals bound
# it at about 5e-7) and whether colours came through:
# "export <format> exported <n> cloudcompare <m> max_difference <d> colours <yes|no>".
# Exits 1 when a format loses points or moves one by more than 1e-5.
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

failed=0
# XYZ first: its text is the reference for the coordinates read back.
for ext in xyz ply obj; do
  exported="$("$cli" export "$project" "$out/cloud.$ext" | grep -o '^[0-9]* points exported' | awk '{print $1}')"
  # -SILENT keeps the window closed; -SAVE_CLOUDS writes what was read back, so a file that
  # CloudCompare cannot parse shows up as a missing or empty result.
  log="$out/$ext.log"
  (cd "$out" && CloudCompare -SILENT -LOG_FILE "$log" -AUTO_SAVE OFF -O "cloud.$ext" -C_EXPORT_FMT ASC \
    -SAVE_CLOUDS FILE "read_$ext.asc" >/dev/null 2>&1) || true
  touch "$out/read_$ext.asc"
  awk -v f="$ext" -v n="$exported" 'FNR == NR { x[FNR] = $1; y[FNR] = $2; z[FNR] = $3; next }
    /^\/\// { next }
    {
      m++
      for (i = 1; i <= 3; i++) {
        d = $i - (i == 1 ? x[m] : i == 2 ? y[m] : z[m])
        if (d < 0) d = -d
        if (d > worst) worst = d
      }
      if (NF >= 6) colours++
    }
    END {
      c = (m > 0 && colours == m) ? "yes" : "no"
      printf "export %s exported %s cloudcompare %d max_difference %.3g colours %s\n", f, n, m, worst, c
      exit !(m == n && worst <= 1e-5)
    }' "$out/cloud.xyz" "$out/read_$ext.asc" || failed=1
done
exit "$failed"
