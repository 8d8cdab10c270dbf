#!/usr/bin/env bash
# Scale-by-pole figures: a pole block is synthesised, bundled and scaled by the pole height with
# the ground point under its first camera (pole_bench). Prints the camera heights against the
# pole height, the error of distances between truth points measured in the scaled block, the
# scale error the pole method has on the true cameras, and the distances once the block is
# scaled by a reference distance instead.
#
# usage: bench/run_pole_bench.sh [BUILD_DIR] [WxH:IMAGES[:SEED]...]; default 640x480:12 1000x750:16:3
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
cli="$build/src/pixolt-cli"
bench="$build/bench/pole_bench"
[ -x "$cli" ] && [ -x "$bench" ] || { echo "pixolt-cli or pole_bench not found in $build" >&2; exit 2; }
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(640x480:12 1000x750:16:3)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"

for c in "${cases[@]}"; do
  IFS=: read -r size images seed <<<"$c"
  dir="$work/$size-$images"
  mkdir -p "$dir"
  "$cli" synth "$dir/block" --layout pole --size "$size" --images "$images" --seed "${seed:-1}" >/dev/null
  # One passport name per case: the archive keeps each.
  cp "$dir/block/passport.cvc" "$dir/Pole $size.cvc"
  "$cli" new "$dir/Pole" --passport "$dir/Pole $size.cvc" >/dev/null
  "$cli" add-images "$dir/Pole/Pole.pxo" "$dir/block/images/"*.jpg >/dev/null 2>&1
  "$cli" bundle "$dir/Pole/Pole.pxo" >/dev/null 2>&1
  echo "case pole:$c"
  "$bench" "$dir/block" "$dir/Pole/Pole.pxo"
done
