#!/usr/bin/env bash
# Fotrix models of a reconstructed synthesised block: time and peak memory of building them, their
# number and size, and the time of one pick (reading a container and answering a pixel).
# Prints one machine-readable line per figure: "fotrix <block> <figure> <value>".
#
# usage: bench/run_fotrix_bench.sh [BUILD_DIR] [IMAGES [WxH]]   (default 12 1600x1200)
# Environment: STEP (default 5), WORK (default a temporary folder, removed at the end unless KEEP=1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
images="${2:-12}"
size="${3:-1600x1200}"
cli="$build/src/pixolt-cli"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build/src" >&2; exit 2; }
step="${STEP:-5}"
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
# Never the user's settings or passport archive.
export PIXOLT_DATA_DIR="$work/appdata" PIXOLT_PROFILE="$work/appdata/pixolt.ini"
mkdir -p "$PIXOLT_DATA_DIR"

# Runs a command; prints "seconds peak_kB".
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

name="nadir-$images"
"$cli" synth "$work/block" --layout nadir --images "$images" --size "$size" --seed 7 >/dev/null
cp "$work/block/passport.cvc" "$work/Synth Cam.cvc"
"$cli" new "$work/P" --passport "$work/Synth Cam.cvc" >/dev/null
"$cli" add-images "$work/P/P.pxo" "$work/block/images/"*.jpg >/dev/null
"$cli" bundle "$work/P/P.pxo" >/dev/null 2>&1
"$cli" --yes reconstruct "$work/P/P.pxo" --step "$step" >/dev/null 2>&1

echo "fotrix $name load $(awk '{printf "%.1f", $1}' /proc/loadavg)"
read -r seconds peak <<<"$(measure "$cli" --yes fotrix "$work/P/P.pxo")"
echo "fotrix $name build_seconds $seconds"
echo "fotrix $name build_peak_kb $peak"
mapfile -t files < <(find "$work/P/Fotrix" -iname '*.frix' | sort)
echo "fotrix $name models ${#files[@]}"
[ "${#files[@]}" -gt 0 ] || exit 1
echo "fotrix $name mean_model_kb $(du -k "${files[@]}" | awk '{s += $1} END {printf "%.0f", s / NR}')"
w="${size%x*}" h="${size#*x}"
read -r seconds peak <<<"$(measure "$cli" fotrix-pick "${files[0]}" "$((w / 2))" "$((h / 2))" || echo "- -")"
echo "fotrix $name pick_seconds $seconds"
