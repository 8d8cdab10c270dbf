#!/usr/bin/env bash
# A large block through the command line as a user runs it: a synthesised nadir block of N
# photographs (default 200) goes through new, add-images and bundle. One line per figure:
#   block.N.<stage>.time SECONDS s        wall time of the stage
#   block.N.<stage>.peak_rss MB MB        peak resident memory of the stage's process
#   block.N.images_bundled COUNT          from the project information at the end
# usage: bench/run_block_bench.sh [BUILD_DIR] [N] [WxH]      (default build, 200, 1000x750)
# The work folder is removed at the end; the profile and data folders are temporary.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
count="${2:-200}"
size="${3:-1000x750}"
cli="$build/pixolt-cli"
[ -x "$cli" ] || cli="$(find "$build" -maxdepth 3 -type f -name pixolt-cli -perm -u+x | head -n 1)"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"

stage() {
  local name="$1"
  shift
  local t0 t1
  t0="$(date +%s.%N)"
  /usr/bin/time -f '%M' -o "$work/$name.rss" "$cli" "$@" >"$work/$name.out" 2>&1 ||
    { echo "block.$count.$name failed:" >&2; tail -n 20 "$work/$name.out" >&2; exit 1; }
  t1="$(date +%s.%N)"
  printf 'block.%s.%s.time %.1f s\n' "$count" "$name" "$(echo "$t1 - $t0" | bc -l)"
  printf 'block.%s.%s.peak_rss %.0f MB\n' "$count" "$name" "$(echo "$(tail -n 1 "$work/$name.rss") / 1024" | bc -l)"
}

stage synth synth "$work/block" --layout nadir --images "$count" --size "$size" --seed 7
stage new new "$work/Block" --passport "$(find "$work/block" -maxdepth 1 -name '*.cvc' | head -n 1)"
mapfile -t photos < <(find "$work/block/images" -maxdepth 1 -type f -iname '*.jpg' | sort)
stage add_images add-images "$work/Block/Block.pxo" "${photos[@]}"
stage bundle bundle "$work/Block/Block.pxo"
"$cli" info "$work/Block/Block.pxo" | sed -n 's/^Images: \([0-9]*\) (\([0-9]*\) bundled).*/block.'"$count"'.images \1\nblock.'"$count"'.images_bundled \2/p'
