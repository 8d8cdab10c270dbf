#!/usr/bin/env bash
# Pixolt's dense cloud side by side with a CPU peer on the same photographs: COLMAP (sparse model)
# then OpenMVS's DensifyPointCloud, and OpenMVS fed Pixolt's own orientation (export-cameras),
# so that dense is compared with dense from the same cameras. Synthesised blocks are measured
# against their true surface (pixolt-cli dense-truth; COLMAP's model is first aligned to the true
# cameras, colmap_truth_similarity.awk), real photographs by time, memory, points and megapixels
# of master image per second (masters x photograph size / wall time; every image is a master for
# OpenMVS). Every cloud is measured by the same dense-truth call with the same completeness radius
# (Pixolt's step).
# Prints one line per figure: "peer <block> <route> <figure> <value>".
#
# usage: bench/run_dense_peer_bench.sh [BUILD_DIR] [CASE...]
#   CASE: nadir[:IMAGES[:WxH]], facade[:IMAGES[:WxH]], sceaux
# Environment: OPENMVS_BIN (folder with InterfaceCOLMAP and DensifyPointCloud, required),
# COLMAP (default colmap), MVS_LEVEL (OpenMVS --resolution-level, default 1), STEP (Pixolt's grid
# step, default 15), THREADS (default all cores), WORK (default a temporary folder, kept when
# KEEP=1), PIXOLT_SHARED_DIR (default ../shared beside the checkout).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
cli="$build/src/pixolt-cli"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build/src" >&2; exit 2; }
mvs="${OPENMVS_BIN:?set OPENMVS_BIN to the folder of the OpenMVS binaries}"
for b in InterfaceCOLMAP DensifyPointCloud; do
  [ -x "$mvs/$b" ] || { echo "$mvs/$b not found" >&2; exit 2; }
done
colmap="${COLMAP:-colmap}"
command -v "$colmap" >/dev/null || { echo "colmap not found" >&2; exit 2; }
shared="${PIXOLT_SHARED_DIR:-$here/../../shared}"
level="${MVS_LEVEL:-1}"
step="${STEP:-15}"
threads="${THREADS:-$(nproc)}"
# Every program, ours and the peers', on the same cores.
export OMP_NUM_THREADS="$threads"
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(nadir:16:1600x1200 sceaux)
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
export PIXOLT_DATA_DIR="$work/appdata" PIXOLT_PROFILE="$work/appdata/pixolt.ini"
mkdir -p "$PIXOLT_DATA_DIR"

# shellcheck source=bench/lib.sh
source "$here/lib.sh"

emit() { echo "peer $1 $2 $3 $4"; }
load() { awk '{printf "%.1f", $1}' /proc/loadavg; }
# Vertices of a PLY file, from its header.
ply_points() { grep -a -m1 '^element vertex' "$1" | awk '{print $3}'; }
# Megapixels of master image per second: MASTERS photographs of MEGAPIXELS in SECONDS.
mp_per_second() { echo "$1 $2 $3" | awk '{printf "%.2f", $1 * $2 / $3}'; }

# dense-truth of a cloud: mean/median error and completeness lines.
truth() {
  local name="$1" route="$2"
  shift 2
  "$cli" dense-truth "$@" | awk -v n="$name" -v r="$route" \
    'NF==2 && $1 ~ /distance_gsd|completeness|dense_points/ {print "peer " n " " r " " $1 " " $2}'
}

# OpenMVS on a COLMAP undistorted workspace (images/ and sparse/): writes $ws/dense.ply.
densify() {
  local ws="$1" name="$2" route="$3" secs kb views
  read -r secs kb < <(measure "$mvs/InterfaceCOLMAP" -i "$ws/" -o "$ws/scene.mvs" --image-folder "$ws/images/" -w "$ws")
  read -r secs kb < <(measure "$mvs/DensifyPointCloud" "$ws/scene.mvs" -w "$ws" --resolution-level "$level" \
    --max-threads "$threads" -o "$ws/dense.mvs" --archive-type -1)
  emit "$name" "$route" openmvs_densify_seconds "$secs"
  emit "$name" "$route" openmvs_peak_memory_MB "$((kb / 1024))"
  emit "$name" "$route" load_average "$(load)"
  views="$(find "$ws/images" -type f | wc -l)"
  emit "$name" "$route" master_images "$views"
  emit "$name" "$route" master_megapixels_per_second "$(mp_per_second "$views" "$megapixels" "$secs")"
  [ -n "$block" ] || emit "$name" "$route" dense_points "$(ply_points "$ws/dense.ply")"
}

for c in "${cases[@]}"; do
  IFS=: read -r kind images size <<<"$c"
  name="${kind}${images:+-$images}"
  dir="$work/$name"
  rm -rf "$dir"
  mkdir -p "$dir/photos"
  if [ "$kind" = sceaux ]; then
    src="$shared/datasets/sceaux"
    [ -d "$src" ] || { echo "# $src absent: sceaux skipped" >&2; continue; }
    passport="$("$cli" passport create --camera "KODAK Z612" --camera-sn peer --lens-sn peer \
      --date 01-01-2024 --width 2832 --height 2128 --focal-px 2905.88 --pixel-size 0.0019959 \
      --ppx 1416 --ppy 1064 | tail -1)"
    cp "$src"/*.JPG "$dir/photos/"
    block=""
  else
    block="$dir/block"
    args=(--layout "$kind" --seed 3)
    [ -n "$images" ] && args+=(--images "$images")
    [ -n "$size" ] && args+=(--size "$size")
    "$cli" synth "${args[@]}" "$block" >/dev/null
    cp "$block"/images/*.jpg "$dir/photos/"
    passport="$block/passport.cvc"
  fi
  megapixels="$(gdalinfo "$(find "$dir/photos" -type f | sort | head -1)" |
    awk -F'[ ,]+' '/^Size is/ {print $3 * $4 / 1e6}')"

  # Pixolt: orientation, then dense.
  project="$dir/P/P.pxo"
  "$cli" --yes new "$dir/P" --passport "$passport" >/dev/null
  "$cli" add-images "$project" "$dir"/photos/* >/dev/null
  read -r secs kb < <(measure "$cli" --yes bundle "$project")
  emit "$name" pixolt bundle_seconds "$secs"
  read -r secs kb < <(measure "$cli" --yes reconstruct "$project" --step "$step" --threads "$threads")
  emit "$name" pixolt dense_seconds "$secs"
  emit "$name" pixolt dense_peak_memory_MB "$((kb / 1024))"
  emit "$name" pixolt load_average "$(load)"
  masters="$(grep -o 'Reconstructed Images: [0-9]*' "$work/out" | awk '{print $3}')"
  emit "$name" pixolt master_images "$masters"
  emit "$name" pixolt master_megapixels_per_second "$(mp_per_second "$masters" "$megapixels" "$secs")"
  if [ -n "$block" ]; then
    truth "$name" pixolt "$project" "$block" --step "$step"
  else
    emit "$name" pixolt dense_points "$(grep -o '3d points: [0-9]*' "$work/out" | awk '{print $3}')"
  fi

  # OpenMVS from Pixolt's orientation.
  ws="$dir/pixolt_cameras"
  "$cli" export-cameras "$project" "$ws" --format colmap >/dev/null
  densify "$ws" "$name" openmvs_from_pixolt
  [ -n "$block" ] && truth "$name" openmvs_from_pixolt "$project" "$block" --step "$step" --cloud "$ws/dense.ply"

  # COLMAP's own sparse model (CPU), aligned to the true camera centres when there are.
  db="$dir/colmap.db"
  mkdir -p "$dir/sparse"
  t0="$(date +%s.%N)"
  "$colmap" feature_extractor --database_path "$db" --image_path "$dir/photos" --ImageReader.single_camera 1 \
    --SiftExtraction.use_gpu 0 --SiftExtraction.num_threads "$threads" >"$dir/colmap.log" 2>&1
  "$colmap" exhaustive_matcher --database_path "$db" --SiftMatching.use_gpu 0 \
    --SiftMatching.num_threads "$threads" >>"$dir/colmap.log" 2>&1
  "$colmap" mapper --database_path "$db" --image_path "$dir/photos" --output_path "$dir/sparse" \
    --Mapper.num_threads "$threads" >>"$dir/colmap.log" 2>&1
  model="$dir/sparse/0"
  if [ -n "$block" ]; then
    grep -v '^#' "$block/truth/cameras.txt" | awk 'NF>=4 {print $1, $2, $3, $4}' >"$dir/ref.txt"
    mkdir -p "$dir/aligned"
    "$colmap" model_aligner --input_path "$model" --output_path "$dir/aligned" --ref_images_path "$dir/ref.txt" \
      --ref_is_gps 0 --alignment_type custom --robust_alignment 1 --robust_alignment_max_error 1.0 \
      >>"$dir/colmap.log" 2>&1
    # Then the roll that centres alone leave free, from the camera axes as well.
    mkdir -p "$dir/aligned_txt" "$dir/truth_frame"
    "$colmap" model_converter --input_path "$dir/aligned" --output_path "$dir/aligned_txt" --output_type TXT \
      >>"$dir/colmap.log" 2>&1
    awk -f "$here/colmap_truth_similarity.awk" "$block/truth/cameras.txt" "$dir/aligned_txt/images.txt" \
      >"$dir/truth_frame.txt"
    "$colmap" model_transformer --input_path "$dir/aligned" --output_path "$dir/truth_frame" \
      --transform_path "$dir/truth_frame.txt" >>"$dir/colmap.log" 2>&1
    model="$dir/truth_frame"
  fi
  "$colmap" image_undistorter --image_path "$dir/photos" --input_path "$model" --output_path "$dir/colmap_ws" \
    --output_type COLMAP >>"$dir/colmap.log" 2>&1
  t1="$(date +%s.%N)"
  emit "$name" colmap sparse_seconds "$(echo "$t1 - $t0" | bc -l | awk '{printf "%.1f", $1}')"
  densify "$dir/colmap_ws" "$name" openmvs_from_colmap
  [ -n "$block" ] &&
    truth "$name" openmvs_from_colmap "$project" "$block" --step "$step" --cloud "$dir/colmap_ws/dense.ply" --truth-frame
done
echo "# work folder: $work"
[ "${KEEP:-0}" = 1 ] || [ -n "${WORK:-}" ] || rm -rf "$work"
