#!/usr/bin/env bash
# Image import beside GDAL's own tools: the import of a dataset into a fresh project, and
# gdal_translate with the same creation options plus gdaladdo (nearest, the same levels) on the
# same photographs, one after the other and as many at once as there are cores. Prints every
# figure and the ratios "gdal time / import time" (above 1: the import is faster).
#
# usage: bench/run_import_bench.sh [BUILD_DIR] [DATASET]
#   DATASET: a folder name under ../shared/datasets (default sceaux; its camera values are known
#   below) or FOLDER:WIDTH:HEIGHT:FOCAL_MM:PIXEL_MM.
# Environment: PIXOLT_SHARED_DIR (default: ../shared beside the checkout), THREADS (default all cores).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
dataset="${2:-sceaux}"
shared="${PIXOLT_SHARED_DIR:-$here/../../shared}"
threads="${THREADS:-$(nproc)}"
bench="$build/bench/import_bench"
[ -x "$bench" ] || { echo "import_bench not found in $build/bench (build the target import_bench)" >&2; exit 2; }
command -v gdal_translate >/dev/null && command -v gdaladdo >/dev/null ||
  { echo "gdal_translate and gdaladdo are needed (Debian package gdal-bin)" >&2; exit 2; }

case "$dataset" in
  sceaux) folder="$shared/datasets/sceaux"; w=2832; h=2128; focal=5.8; pixel=0.0019959 ;;
  kermit|et) folder="$shared/datasets/$dataset"; w=640; h=480; focal=5.4; pixel=0.008176 ;;
  *) IFS=: read -r folder w h focal pixel <<<"$dataset" ;;
esac
[ -d "$folder" ] || { echo "dataset folder $folder not found" >&2; exit 2; }
name="$(basename "$folder")"

out="$("$bench" "$folder" "$w" "$h" "$focal" "$pixel" "$threads")"
echo "$out"
import_time="$(awk '/\.copy\.time /{print $2}' <<<"$out")"

# The overview factors of the import: the shorter side halved until at most 512.
levels=()
m=$(( w < h ? w : h )); k=0
while [ "$m" -gt 512 ]; do m=$(( m / 2 )); k=$(( k + 1 )); done
f=2
for (( i = 1; i < k; i++ )); do levels+=("$f"); f=$(( f * 2 )); done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export levels_text="${levels[*]}"
one() {
  local src="$1" dst
  dst="$2/$(basename "${src%.*}").tif"
  gdal_translate -q -co TILED=YES -co BLOCKXSIZE=128 -co BLOCKYSIZE=128 -co COMPRESS=JPEG "$src" "$dst"
  if [ -n "$levels_text" ]; then
    # shellcheck disable=SC2086
    gdaladdo -q -r nearest "$dst" $levels_text
  fi
}
export -f one

photos=()
while IFS= read -r -d '' p; do photos+=("$p"); done < <(find "$folder" -maxdepth 1 -type f \
  \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' -o -iname '*.tiff' \) -print0 | sort -z)

mkdir -p "$work/serial" "$work/parallel"
t0="$(date +%s.%N)"
for p in "${photos[@]}"; do one "$p" "$work/serial"; done
t1="$(date +%s.%N)"
printf '%s\0' "${photos[@]}" | xargs -0 -P "$threads" -I{} bash -c 'one "$1" "$2"' _ {} "$work/parallel"
t2="$(date +%s.%N)"
serial="$(echo "$t1 - $t0" | bc -l)"
parallel="$(echo "$t2 - $t1" | bc -l)"
printf 'gdal.%s.serial.time %.3f s\n' "$name" "$serial"
printf 'gdal.%s.parallel.time %.3f s\n' "$name" "$parallel"
printf 'ratio.%s.gdal_serial_over_import %.2f x\n' "$name" "$(echo "$serial / $import_time" | bc -l)"
printf 'ratio.%s.gdal_parallel_over_import %.2f x\n' "$name" "$(echo "$parallel / $import_time" | bc -l)"
