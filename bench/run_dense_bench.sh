#!/usr/bin/env bash
# Dense reconstruction on synthesised blocks against their true surface, and on real photographs.
# Prints one machine-readable line per figure: "dense <block> <figure> <value>".
#
# usage: bench/run_dense_bench.sh [BUILD_DIR] [CASE...]
#   CASE: nadir[:IMAGES[:WxH]], facade[:IMAGES[:WxH]], sceaux
# Environment: STEPS (default "15 5"), LEVEL (default 2), THREADS (default all cores), WORK (default a temporary folder,
# removed at the end unless KEEP=1), PIXOLT_SHARED_DIR (default ../shared beside the checkout).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
cli="$build/src/pixolt-cli"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build/src" >&2; exit 2; }
shared="${PIXOLT_SHARED_DIR:-$here/../../shared}"
steps="${STEPS:-15 5}"
level="${LEVEL:-2}"
threads="${THREADS:-0}"
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(nadir:24:1600x1200 facade:16:1600x1200)
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
# Never the user's settings or passport archive.
export PIXOLT_DATA_DIR="$work/appdata" PIXOLT_PROFILE="$work/appdata/pixolt.ini"
mkdir -p "$PIXOLT_DATA_DIR"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"

load() { awk '{printf "%.1f", $1}' /proc/loadavg; }

for c in "${cases[@]}"; do
  IFS=: read -r kind images size <<<"$c"
  name="${kind}${images:+-$images}"
  if [ "$kind" = sceaux ]; then
    src="$shared/datasets/sceaux"
    [ -d "$src" ] || { echo "# $src absent: sceaux skipped" >&2; continue; }
    block="$work/$name"
    rm -rf "$block"
    mkdir -p "$block"
    # Calibrated K: f = 2905.88 px, principal point (1416, 1064), pixel 5.8 / 2905.88 mm.
    passport="$("$cli" passport create --camera "KODAK Z612" --camera-sn bench --lens-sn bench \
      --date 01-01-2024 --width 2832 --height 2128 --focal-px 2905.88 --pixel-size 0.0019959 \
      --ppx 1416 --ppy 1064 | tail -1)"
    photos=("$src"/*.JPG)
  else
    block="$work/$name/block"
    rm -rf "$work/$name"
    args=(--layout "$kind" --seed 3)
    [ -n "$images" ] && args+=(--images "$images")
    [ -n "$size" ] && args+=(--size "$size")
    "$cli" synth "${args[@]}" "$block" >/dev/null
    photos=("$block"/images/*.jpg)
    passport="$block/passport.cvc"
  fi
  project="$work/$name/P/P.pxo"
  rm -rf "$work/$name/P"
  "$cli" --yes new "$work/$name/P" --passport "$passport" >/dev/null
  "$cli" add-images "$project" "${photos[@]}" >/dev/null
  read -r secs kb < <(measure "$cli" --yes bundle "$project")
  echo "dense $name bundle_seconds $secs"
  for step in $steps; do
    read -r secs kb < <(measure "$cli" --yes reconstruct "$project" --step "$step" --level "$level" --threads "$threads")
    echo "dense $name step${step}_reconstruct_seconds $secs"
    echo "dense $name step${step}_peak_memory_MB $((kb / 1024))"
    echo "dense $name step${step}_load_average $(load)"
    grep -o "3d points: [0-9]*" "$work/out" | awk -v n="$name" -v s="$step" '{print "dense " n " step" s "_points " $3}'
    if [ "$kind" != sceaux ]; then
      "$cli" dense-truth "$project" "$block" --step "$step" | awk -v n="$name" -v s="$step" 'NF==2 {print "dense " n " step" s "_" $1 " " $2}'
    else
      cp "$(dirname "$project")/P_target.vtp" "$work/$name/target_step$step.vtp"
    fi
  done
done
echo "# work folder: $work"
[ "${KEEP:-0}" = 1 ] || [ -n "${WORK:-}" ] || rm -rf "$work"
