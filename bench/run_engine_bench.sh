#!/usr/bin/env bash
# Runs the feature and bundle engine and the peer (COLMAP: CPU SIFT, exhaustive matcher,
# incremental mapper) side by side on the same images and prints both figures and their ratios.
#
# usage: bench/run_engine_bench.sh [BUILD_DIR] [DATASET...]
#   DATASET: a folder name under ../shared/datasets (sceaux, kermit, et) or NAME=FOLDER[:FOCAL[:TRUTH]]
#   for any image folder (synthesised blocks: TRUTH is truth/cameras.txt of the block).
# Environment: PIXOLT_SHARED_DIR (default: ../shared beside the checkout), THREADS (default all
# cores), PIXELS (feature detection on images reduced to at most this many pixels; default the
# project's 2000000, a value above the raster's pixel count detects at full resolution),
# SKIP_PEER=1 to run the engine alone, COVERAGE=1 to score the detectors against the peer's
# keypoints as well (engine_bench --coverage; needs python3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
shared="${PIXOLT_SHARED_DIR:-$here/../../shared}"
threads="${THREADS:-$(nproc)}"
pixels="${PIXELS:-}"
bench="$build/bench/engine_bench"
[ -x "$bench" ] || { echo "engine_bench not found in $build/bench (build the target engine_bench)" >&2; exit 2; }

datasets=("$@")
[ "${#datasets[@]}" -gt 0 ] || datasets=(sceaux kermit et)

have_peer=1
if [ "${SKIP_PEER:-0}" = 1 ] || ! command -v colmap >/dev/null; then
  have_peer=0
  echo "# peer not run (install the Debian package colmap, or unset SKIP_PEER)" >&2
fi

# Wall time and peak memory of one command: "seconds kilobytes".
measure() {
  local out rc
  out="$(mktemp)"
  local t0 t1
  t0="$(date +%s.%N)"
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" -o "$out.mem" "$@" >"$out" 2>&1 && rc=0 || rc=$?
  else
    "$@" >"$out" 2>&1 && rc=0 || rc=$?
    echo 0 >"$out.mem"
  fi
  t1="$(date +%s.%N)"
  [ "$rc" = 0 ] || { echo "# command failed ($rc): $*" >&2; tail -5 "$out" >&2; }
  echo "$(echo "$t1 - $t0" | bc -l | awk '{printf "%.3f", $1}') $(tail -1 "$out.mem")"
  rm -f "$out" "$out.mem"
}

# The peer's keypoints, one file IMAGE.txt of "x y sigma" per image (pixel centres at integers:
# the peer puts them at half pixels), scored by engine_bench --coverage.
peer_coverage() {
  local name="$1" images="$2" db="$3" keys="$4"
  mkdir -p "$keys"
  python3 - "$db" "$keys" <<'PY' || { echo "# $name: peer keypoints not read" >&2; return 0; }
import os, sqlite3, struct, sys
db, out = sqlite3.connect(sys.argv[1]), sys.argv[2]
names = dict(db.execute("select image_id, name from images"))
for image, rows, cols, data in db.execute("select image_id, rows, cols, data from keypoints"):
    v = struct.unpack("%df" % (rows * cols), data)
    with open(os.path.join(out, os.path.basename(names[image]) + ".txt"), "w") as f:
        for r in range(rows):
            k = v[r * cols:(r + 1) * cols]
            sigma = abs(k[2] * k[5] - k[3] * k[4]) ** 0.5 if cols >= 6 else k[2]
            f.write("%.3f %.3f %.4f\n" % (k[0] - 0.5, k[1] - 0.5, sigma))
PY
  OPENCV_FOR_THREADS_NUM="$threads" "$bench" --coverage "$name" "$images" "$keys"
}

run_peer() {
  local name="$1" images="$2" truth="$3"
  local work
  work="$(mktemp -d)"
  local db="$work/db.db"
  mkdir -p "$work/sparse"
  read -r tf mf < <(measure colmap feature_extractor --database_path "$db" --image_path "$images" \
    --ImageReader.single_camera 1 --ImageReader.camera_model SIMPLE_RADIAL --SiftExtraction.use_gpu 0 \
    --SiftExtraction.num_threads "$threads")
  [ "${COVERAGE:-0}" = 1 ] && peer_coverage "$name" "$images" "$db" "$work/keys"
  read -r tm mm < <(measure colmap exhaustive_matcher --database_path "$db" --SiftMatching.use_gpu 0 \
    --SiftMatching.num_threads "$threads")
  read -r tb mb < <(measure colmap mapper --database_path "$db" --image_path "$images" \
    --output_path "$work/sparse" --Mapper.num_threads "$threads")
  local peak=$mf
  [ "$mm" -gt "$peak" ] && peak=$mm
  [ "$mb" -gt "$peak" ] && peak=$mb
  echo "colmap $name features_s $tf"
  echo "colmap $name matching_s $tm"
  echo "colmap $name bundle_s $tb"
  echo "colmap $name total_s $(echo "$tf + $tm + $tb" | bc -l | awk '{printf "%.3f", $1}')"
  echo "colmap $name peak_rss_mb $(echo "$peak / 1024" | bc -l | awk '{printf "%.1f", $1}')"
  # The largest model is the block.
  local best="" bestn=0 m n
  for m in "$work"/sparse/*/; do
    [ -d "$m" ] || continue
    n="$(colmap model_analyzer --path "$m" 2>&1 | sed -n 's/.*Registered images: *\([0-9]*\).*/\1/p' | tail -1)"
    if [ -n "$n" ] && [ "$n" -gt "$bestn" ]; then best="$m"; bestn="$n"; fi
  done
  if [ -n "$best" ]; then
    local stats
    stats="$(colmap model_analyzer --path "$best" 2>&1)"
    echo "colmap $name registered $bestn"
    echo "colmap $name points $(sed -n 's/.*Points: *\([0-9]*\).*/\1/p' <<<"$stats" | tail -1)"
    echo "colmap $name mean_track_length $(sed -n 's/.*Mean track length: *\([0-9.]*\).*/\1/p' <<<"$stats" | tail -1)"
    echo "colmap $name mean_reprojection_error $(sed -n 's/.*Mean reprojection error: *\([0-9.]*\).*/\1/p' <<<"$stats" | tail -1)"
    colmap model_converter --input_path "$best" --output_path "$work" --output_type TXT >/dev/null 2>&1
    "$bench" --peer-errors "$name" "$work"
    [ -z "$truth" ] || "$bench" --peer-centres "$name" "$work/images.txt" "$truth"
  else
    echo "colmap $name registered 0"
  fi
  rm -rf "$work"
}

ratio() {  # pixolt/colmap for the figures both printed
  local file="$1" name="$2"
  for fig in features_s matching_s bundle_s total_s peak_rss_mb registered points mean_track_length \
    mean_reprojection_error error_per_observation error_per_point error_3plus_views two_view_points \
    track_length_3plus_views track_length_distinct_images centre_rms; do
    local a b
    a="$(awk -v n="$name" -v f="$fig" '$1=="pixolt" && $2==n && $3==f {print $4}' "$file" | tail -1)"
    b="$(awk -v n="$name" -v f="$fig" '$1=="colmap" && $2==n && $3==f {print $4}' "$file" | tail -1)"
    if [ -n "$a" ] && [ -n "$b" ] && [ "$(echo "$b != 0" | bc -l)" = 1 ]; then
      echo "ratio $name $fig $(echo "$a / $b" | bc -l | awk '{printf "%.3f", $1}')"
    fi
  done
}

results="$(mktemp)"
for d in "${datasets[@]}"; do
  name="$d" folder="" focal="" truth=""
  if [[ "$d" == *=* ]]; then
    name="${d%%=*}"
    IFS=: read -r folder focal truth <<<"${d#*=}"
  else
    folder="$shared/datasets/$d"
    case "$d" in
      sceaux) focal=2905.88 ;;
      kermit | et) focal=660 ;;
    esac
  fi
  [ -d "$folder" ] || { echo "# $name: no folder $folder, skipped" >&2; continue; }
  args=("$name" "$folder" --threads "$threads")
  [ -n "$focal" ] && args+=(--focal "$focal")
  [ -n "$truth" ] && args+=(--truth "$truth")
  [ -n "$pixels" ] && args+=(--pixels "$pixels")
  "$bench" "${args[@]}" 2>/dev/null | tee -a "$results"
  if [ "$have_peer" = 1 ]; then
    run_peer "$name" "$folder" "$truth" | tee -a "$results"
    ratio "$results" "$name"
  fi
done
rm -f "$results"
