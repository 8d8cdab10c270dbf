#!/usr/bin/env bash
# Georeferencing figures on synthesised blocks: for each layout a block is synthesised, bundled
# and georeferenced with `pixolt-cli gcp --auto` (automatic collimation from the first
# observation of each control point, check points left out of the adjustment), then scaled
# anew with `pixolt-cli scale` between two truth points. Prints the share of automatic
# observations within 0.5 px of the true pixels, the check-point residuals in GSD, and the
# error of the reproduced distance.
#
# usage: bench/run_georef_bench.sh [BUILD_DIR] [CASE...]
#   LAYOUT:WxH:IMAGES:CHECKS[:SEED]; default: nadir:1000x750:16:1,4,9 facade:800x600:12:6:3
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
cli="$build/src/pixolt-cli"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build/src" >&2; exit 2; }
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(nadir:1000x750:16:1,4,9 facade:800x600:12:6:3)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"

n=0
for c in "${cases[@]}"; do
  IFS=: read -r layout size images checks seed <<<"$c"
  n=$((n + 1))
  # A folder and a passport name of each case's own: two cases of one layout differ.
  dir="$work/case$n"
  mkdir -p "$dir"
  "$cli" synth "$dir/block" --layout "$layout" --size "$size" --images "$images" \
    --origin 500000,4500000,200 --seed "${seed:-5}" >/dev/null
  cp "$dir/block/passport.cvc" "$dir/Cam $layout $n.cvc"
  "$cli" new "$dir/Site" --passport "$dir/Cam $layout $n.cvc" >/dev/null
  "$cli" add-images "$dir/Site/Site.pxo" "$dir/block/images/"*.jpg >/dev/null 2>&1
  start=$(date +%s.%N)
  "$cli" bundle "$dir/Site/Site.pxo" >/dev/null 2>&1
  bundled=$(date +%s.%N)
  cp -r "$dir/Site" "$dir/Bundled"
  out=$("$cli" gcp "$dir/Site/Site.pxo" --points "$dir/block/truth/gcp.txt" \
    --observations "$dir/block/truth/gcp_pixels.txt" --auto --check "$checks" 2>/dev/null)
  done=$(date +%s.%N)
  echo "== $layout $size, $images photographs, seed ${seed:-5}, check points $checks"
  echo "$out" | grep -E "^Point .*(model|match|valid)" || true
  echo "$out" | grep -E "^Automatic|^Similarity|^Adjustment|^Applied|^Check points:"
  echo "$out" | grep -E "^  [0-9]+: dX" || true
  printf 'seconds: bundle %.1f, gcp %.1f\n' "$(echo "$bundled - $start" | bc)" "$(echo "$done - $bundled" | bc)"

  # Scale between the lowest and the highest point ID seen on two photographs or more.
  read -r a b < <(awk -F, '!/^#/{n[$1]++} END{for (i in n) if (n[i] >= 2) {if (lo == "" || i+0 < lo+0) lo = i; if (hi == "" || i+0 > hi+0) hi = i}; print lo, hi}' \
    "$dir/block/truth/gcp_pixels.txt")
  d=$(awk -F, -v a="$a" -v b="$b" '$1==a{x=$2;y=$3;z=$4} $1==b{u=$2;v=$3;w=$4} END{printf "%.6f", sqrt((u-x)^2+(v-y)^2+(w-z)^2)}' \
    "$dir/block/truth/gcp.txt")
  rm -rf "$dir/Site"
  cp -r "$dir/Bundled" "$dir/Site"
  scale=$("$cli" scale "$dir/Site/Site.pxo" --ids "$a,$b" --observations "$dir/block/truth/gcp_pixels.txt" \
    --distance "$d" 2>&1 | grep -E "^Reproduced" || echo "scale failed")
  echo "scale (true distance $d): $scale"
done
