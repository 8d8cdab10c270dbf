#!/usr/bin/env bash
# Pixolt's dense cloud side by side with a CPU peer on the same photographs: COLMAP (sparse model)
# then OpenMVS's DensifyPointCloud, and OpenMVS fed Pixolt's own orientation (export-cameras),
# so that dense is compared with dense from the same cameras. Synthesised blocks are measured
# against their true surface (pixolt-cli dense-truth), every cloud first put in the truth frame
# by the same fit of its cameras' centres and axes onto the true ones (colmap_truth_similarity.awk
# on COLMAP's model or on Pixolt's exported cameras); real photographs by time, memory, points
# and megapixels of master image per second (masters x photograph size / wall time; every image
# is a master for OpenMVS). Every cloud is measured by the same dense-truth call with the same
# completeness radius (Pixolt's step).
# Prints one line per figure: "peer <block> <route> <figure> <value>".
#
# usage: bench/run_dense_peer_bench.sh [BUILD_DIR] [CASE...]
#   CASE: nadir[:IMAGES[:WxH]], facade[:IMAGES[:WxH]], sceaux
# Environment: OPENMVS_BIN (folder with InterfaceCOLMAP and DensifyPointCloud, required),
# COLMAP (default colmap), MVS_LEVEL (OpenMVS --resolution-level, default 1), STEP (Pixolt's grid
# step, default 15), THREADS (default all cores), WORK (default a temporary folder, kept when
# KEEP=1), PIXOLT_SHARED_DIR (default ../shared beside the checkout), COLMAP_CALIBRATION
# (passport, the default: on synthesised blocks COLMAP maps with the passport's camera, Pixolt's
# exported PINHOLE, held fixed, as Pixolt does; self: COLMAP calibrates the camera itself, as it
# always does on sceaux, whose passport is nominal).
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

# dense-truth of a cloud in the truth frame: mean/median error and completeness lines.
truth() {
  local name="$1" route="$2" cloud="$3"
  "$cli" dense-truth "$project" "$block" --step "$step" --cloud "$cloud" --truth-frame |
    awk -v n="$name" -v r="$route" \
      'NF==2 && $1 ~ /distance_gsd|completeness|dense_points/ {print "peer " n " " r " " $1 " " $2}'
}

# The similarity (4 x 4, colmap model_transformer's) of a text model's cameras onto the true ones.
# dense-truth's own similarity fits the centres alone, which leaves the roll about a line of
# cameras free; every route is placed by this one instead, so that all are in the same frame.
similarity() { awk -f "$here/colmap_truth_similarity.awk" "$block/truth/cameras.txt" "$1/images.txt" >"$2"; }

# A COLMAP text model through a similarity, written back as text in place.
transform_model() {
  local model="$1" matrix="$2" tmp="$1.transformed"
  mkdir -p "$tmp"
  "$colmap" model_transformer --input_path "$model" --output_path "$tmp" --transform_path "$matrix" \
    >>"$dir/colmap.log" 2>&1
  rm -f "$model"/*.txt
  "$colmap" model_converter --input_path "$tmp" --output_path "$model" --output_type TXT >>"$dir/colmap.log" 2>&1
  rm -rf "$tmp"
}

# An exported cloud of "x y z" lines (absolute: the project's origin added) through a similarity
# of the local frame, as an ASCII PLY.
transform_xyz() {
  local origin
  origin="$("$cli" info "$project" | awk '/^Origin:/ {print $2, $3, $4}')"
  awk -v m="$2" -v o="$origin" 'BEGIN {
      for (r = 1; r <= 4; r++) { if ((getline line < m) <= 0) bad = 1; split(line, a, " "); for (c = 1; c <= 4; c++) M[r, c] = a[c] }
      if (split(o, O, " ") != 3) bad = 1
      if (bad) { print "no similarity in " m " or no origin" > "/dev/stderr"; exit 1 }
    }
    {
      x = $1 - O[1]; y = $2 - O[2]; z = $3 - O[3]
      for (r = 1; r <= 3; r++) q[NR, r] = M[r, 1] * x + M[r, 2] * y + M[r, 3] * z + M[r, 4]
    }
    END {
      if (bad) exit 1
      printf "ply\nformat ascii 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n", NR
      for (i = 1; i <= NR; i++) printf "%.6f %.6f %.6f\n", q[i, 1], q[i, 2], q[i, 3]
    }' "$1" >"$3"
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
  [ -n "$block" ] || emit "$name" pixolt dense_points "$(grep -o '3d points: [0-9]*' "$work/out" | awk '{print $3}')"

  # Pixolt's cameras in the frame of its dense model, the workspace of OpenMVS from Pixolt's orientation.
  ws="$dir/pixolt_cameras"
  "$cli" export-cameras "$project" "$ws" --format colmap >/dev/null
  if [ -n "$block" ]; then
    similarity "$ws/sparse" "$dir/pixolt_truth_frame.txt"
    "$cli" export "$project" "$dir/pixolt.xyz" >/dev/null
    transform_xyz "$dir/pixolt.xyz" "$dir/pixolt_truth_frame.txt" "$dir/pixolt_truth_frame.ply"
    truth "$name" pixolt "$dir/pixolt_truth_frame.ply"
    transform_model "$ws/sparse" "$dir/pixolt_truth_frame.txt"
  fi
  densify "$ws" "$name" openmvs_from_pixolt
  [ -n "$block" ] && truth "$name" openmvs_from_pixolt "$ws/dense.ply"

  # COLMAP's own sparse model (CPU), aligned to the true camera centres when there are.
  db="$dir/colmap.db"
  mkdir -p "$dir/sparse"
  t0="$(date +%s.%N)"
  camera=()
  fixed=()
  if [ -n "$block" ] && [ "${COLMAP_CALIBRATION:-passport}" = passport ]; then
    params="$(awk '!/^#/ && $2 == "PINHOLE" {print $5 "," $6 "," $7 "," $8; exit}' "$ws/sparse/cameras.txt")"
    [ -n "$params" ] || { echo "no PINHOLE camera in $ws/sparse/cameras.txt" >&2; exit 1; }
    camera=(--ImageReader.camera_model PINHOLE --ImageReader.camera_params "$params")
    fixed=(--Mapper.ba_refine_focal_length 0 --Mapper.ba_refine_principal_point 0 --Mapper.ba_refine_extra_params 0)
  fi
  "$colmap" feature_extractor --database_path "$db" --image_path "$dir/photos" --ImageReader.single_camera 1 \
    "${camera[@]}" --SiftExtraction.use_gpu 0 --SiftExtraction.num_threads "$threads" >"$dir/colmap.log" 2>&1
  "$colmap" exhaustive_matcher --database_path "$db" --SiftMatching.use_gpu 0 \
    --SiftMatching.num_threads "$threads" >>"$dir/colmap.log" 2>&1
  "$colmap" mapper --database_path "$db" --image_path "$dir/photos" --output_path "$dir/sparse" \
    --Mapper.num_threads "$threads" "${fixed[@]}" >>"$dir/colmap.log" 2>&1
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
    similarity "$dir/aligned_txt" "$dir/truth_frame.txt"
    "$colmap" model_transformer --input_path "$dir/aligned" --output_path "$dir/truth_frame" \
      --transform_path "$dir/truth_frame.txt" >>"$dir/colmap.log" 2>&1
    model="$dir/truth_frame"
  fi
  "$colmap" image_undistorter --image_path "$dir/photos" --input_path "$model" --output_path "$dir/colmap_ws" \
    --output_type COLMAP >>"$dir/colmap.log" 2>&1
  t1="$(date +%s.%N)"
  emit "$name" colmap sparse_seconds "$(echo "$t1 - $t0" | bc -l | awk '{printf "%.1f", $1}')"
  densify "$dir/colmap_ws" "$name" openmvs_from_colmap
  [ -n "$block" ] && truth "$name" openmvs_from_colmap "$dir/colmap_ws/dense.ply"
done
echo "# work folder: $work"
[ "${KEEP:-0}" = 1 ] || [ -n "${WORK:-}" ] || rm -rf "$work"
