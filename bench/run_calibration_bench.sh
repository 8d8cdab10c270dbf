#!/usr/bin/env bash
# Camera self-calibration (pixolt-cli calibrate) side by side with COLMAP's self-calibration of the
# same photographs (CPU SIFT, exhaustive matcher, incremental mapper, one shared OPENCV camera:
# fx, fy, cx, cy, k1, k2, p1, p2, principal point refined), one line per figure:
#   kermit, et   focal length (px) of both and their ratio; mean residual after our calibration
#                (over every observation of the tie points, as the peer's)
#   sceaux       calibrated from its own 11 photographs, then a project on that passport bundled
#                (pixolt-cli new / add-images / bundle): mean reprojection error, beside the same
#                project on the dataset's passport
#   synth        photographs with a known lens (pixolt-cli synth --distortion --pp-offset):
#                focal length, principal point and distortion curve against the truth, for both
# and "target" lines saying whether each goal is met.
#
# usage: bench/run_calibration_bench.sh [BUILD_DIR] [CASE...]      CASE: kermit et sceaux synth
# Environment: PIXOLT_SHARED_DIR (default ../shared beside the checkout), THREADS (default all
# cores), SKIP_PEER=1 to run ours alone, KEEP=1 to keep the work folder.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
shift || true
shared="${PIXOLT_SHARED_DIR:-$here/../../shared}"
threads="${THREADS:-$(nproc)}"
cli="$build/src/pixolt-cli"
compare="$build/bench/calibration_bench"
[ -x "$cli" ] || { echo "pixolt-cli not found in $build/src" >&2; exit 2; }
[ -x "$compare" ] || { echo "calibration_bench not found in $build/bench (build its target)" >&2; exit 2; }
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(kermit et sceaux synth)

work="$(mktemp -d)"
[ "${KEEP:-0}" = 1 ] && echo "# work folder $work" >&2 || trap 'rm -rf "$work"' EXIT
# Never the user's settings or passport archive.
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"

have_peer=1
if [ "${SKIP_PEER:-0}" = 1 ] || ! command -v colmap >/dev/null; then
  have_peer=0
  echo "# peer not run (install the Debian package colmap, or unset SKIP_PEER)" >&2
fi

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l | awk '{printf "%.1f", $1}'; }
calc() { echo "$1" | bc -l | awk '{printf "%.4f", $1}'; }
yesno() { [ "$(echo "$1" | bc -l)" = 1 ] && echo yes || echo no; }

# The photographs of a folder as links in a folder of our own: the calibration's working folder
# goes beside them, never into the dataset.
link_photos() {
  mkdir -p "$2"
  local f
  for f in "$1"/*; do
    case "${f,,}" in *.jpg | *.jpeg | *.tif | *.tiff) ln -s "$f" "$2/" ;; esac
  done
}

# pixolt_calibrate NAME FOLDER [calibrate options]: figures of our calibration; the passport
# goes into the archive as "bench-NAME".
pixolt_calibrate() {
  local name="$1" photos="$2"
  shift 2
  local out="$work/$name.pixolt.txt" t0
  t0="$(now)"
  if ! "$cli" --yes calibrate "$photos"/* --name "bench-$name" "$@" >"$out" 2>&1; then
    echo "# pixolt calibrate failed on $name" >&2
    tail -5 "$out" >&2
    return 1
  fi
  local fx fy
  fx="$(sed -n 's/.*(fx \([0-9.]*\) px, fy \([0-9.]*\) px.*/\1/p' "$out")"
  fy="$(sed -n 's/.*(fx \([0-9.]*\) px, fy \([0-9.]*\) px.*/\2/p' "$out")"
  echo "pixolt $name calibrate_s $(since "$t0")"
  echo "pixolt $name focal_px $(calc "($fx + $fy) / 2")"
  echo "pixolt $name fx_px $fx"
  echo "pixolt $name fy_px $fy"
  sed -n 's/^Principal point: (\([0-9.-]*\), \([0-9.-]*\)) px/pixolt '"$name"' principal_point_px \1 \2/p' "$out"
  sed -n 's/^Distortion \(.*\)/pixolt '"$name"' distortion \1/p' "$out" | tr -d ','
  # The mean over every observation of the tie points (as the peer's figure), and over those the
  # calibration kept (three times the median residual at most).
  sed -n 's/^Average residual: \([0-9.]*\) px (outliers dropped), \([0-9.]*\) px over every observation/pixolt '"$name"' residual_px \2\npixolt '"$name"' residual_kept_px \1/p' "$out"
  sed -n 's/.*Tie Points number: \([0-9]*\)/pixolt '"$name"' tie_points \1/p' "$out"
  sed -n 's/.*Bundled images: \([0-9]*\)/pixolt '"$name"' oriented \1/p' "$out"
}

# colmap_calibrate NAME FOLDER: the peer's figures; its camera goes to $work/NAME.colmap.
colmap_calibrate() {
  local name="$1" images="$2"
  local db="$work/$1.db" sparse="$work/$1.sparse" t0
  rm -rf "$db" "$sparse"
  mkdir -p "$sparse"
  t0="$(now)"
  colmap feature_extractor --database_path "$db" --image_path "$images" --ImageReader.single_camera 1 \
    --ImageReader.camera_model OPENCV --SiftExtraction.use_gpu 0 --SiftExtraction.num_threads "$threads" \
    >"$work/$name.colmap.log" 2>&1
  colmap exhaustive_matcher --database_path "$db" --SiftMatching.use_gpu 0 \
    --SiftMatching.num_threads "$threads" >>"$work/$name.colmap.log" 2>&1
  colmap mapper --database_path "$db" --image_path "$images" --output_path "$sparse" \
    --Mapper.num_threads "$threads" --Mapper.ba_refine_principal_point 1 >>"$work/$name.colmap.log" 2>&1
  echo "colmap $name calibrate_s $(since "$t0")"
  [ -d "$sparse/0" ] || { echo "colmap $name registered 0"; return 0; }
  colmap model_converter --input_path "$sparse/0" --output_path "$work" --output_type TXT >/dev/null 2>&1
  # OPENCV: fx fy cx cy k1 k2 p1 p2, pixel centres at .5 (ours at integers).
  local p
  read -r -a p < <(awk '!/^#/ && NF >= 12 {print $5, $6, $7, $8, $9, $10, $11, $12; exit}' "$work/cameras.txt")
  echo "${p[*]}" >"$work/$name.colmap"
  echo "colmap $name focal_px $(calc "(${p[0]} + ${p[1]}) / 2")"
  echo "colmap $name fx_px ${p[0]}"
  echo "colmap $name fy_px ${p[1]}"
  echo "colmap $name principal_point_px $(calc "${p[2]} - 0.5") $(calc "${p[3]} - 0.5")"
  echo "colmap $name distortion k1 ${p[4]} k2 ${p[5]} p1 ${p[6]} p2 ${p[7]}"
  local stats
  stats="$(colmap model_analyzer --path "$sparse/0" 2>&1)"
  echo "colmap $name oriented $(sed -n 's/.*Registered images: *\([0-9]*\).*/\1/p' <<<"$stats" | tail -1)"
  echo "colmap $name residual_px $(sed -n 's/.*Mean reprojection error: *\([0-9.]*\).*/\1/p' <<<"$stats" | tail -1)"
}

figure() { awk -v l="$1" -v n="$2" -v f="$3" '$1==l && $2==n && $3==f {print $4}' "$results" | tail -1; }

# The mean reprojection error of a project's bundle (the engine's last report line).
bundle_error() { sed -n 's/.*mean reprojection error \([0-9.]*\) px.*/\1/p' "$1" | tail -1; }

project_bundle() {  # NAME PASSPORT PHOTOS -> mean reprojection error of the bundle
  local name="$1" passport="$2" photos="$3"
  local log="$work/$1.bundle.txt"
  "$cli" --yes new "$work/projects/$name" --passport "$passport" >"$log" 2>&1
  "$cli" --yes add-images "$work/projects/$name/$name.pxo" "$photos"/* >>"$log" 2>&1
  "$cli" --yes bundle "$work/projects/$name/$name.pxo" >>"$log" 2>&1 || true
  bundle_error "$log"
}

results="$work/results.txt"
: >"$results"
for c in "${cases[@]}"; do
  case "$c" in
    kermit | et)
      folder="$shared/datasets/$c"
      [ -d "$folder" ] || { echo "# $c: no folder $folder, skipped" >&2; continue; }
      link_photos "$folder" "$work/$c"
      pixolt_calibrate "$c" "$work/$c" | tee -a "$results"
      if [ "$have_peer" = 1 ]; then
        colmap_calibrate "$c" "$folder" | tee -a "$results"
        a="$(figure pixolt "$c" focal_px)" b="$(figure colmap "$c" focal_px)"
        if [ -n "$a" ] && [ -n "$b" ]; then
          echo "ratio $c focal_px $(calc "$a / $b")" | tee -a "$results"
          echo "target $c focal_within_2pct_of_colmap $(yesno "sqrt(($a / $b - 1)^2) <= 0.02")" | tee -a "$results"
        fi
      fi
      r="$(figure pixolt "$c" residual_px)"
      [ -n "$r" ] && echo "target $c residual_below_0.4px $(yesno "$r < 0.4")" | tee -a "$results"
      ;;
    sceaux)
      folder="$shared/datasets/sceaux"
      [ -d "$folder" ] || { echo "# sceaux: no folder $folder, skipped" >&2; continue; }
      link_photos "$folder" "$work/sceaux"
      # The EXIF block has no focal-plane resolution: the pixel size of the dataset's note.
      pixolt_calibrate sceaux "$work/sceaux" --pixel-size 0.0019959 | tee -a "$results"
      # The dataset's own passport (no distortion terms), for the figure before.
      printf 'v 103\ncamera name KODAK Z612\nnominal c 5\ngenerated by 4\nw 2832\nh 2128\nps 0.0019959\nc 5.8\nppx 1416\nppy 1064\n' \
        >"$work/sceaux-dataset.cvc"
      "$cli" --yes passport import "$work/sceaux-dataset.cvc" >/dev/null 2>&1
      before="$(project_bundle sceaux_dataset sceaux-dataset.cvc "$folder")"
      after="$(project_bundle sceaux_calibrated bench-sceaux.cvcc "$folder")"
      echo "pixolt sceaux project_bundle_dataset_passport_px ${before:-failed}" | tee -a "$results"
      echo "pixolt sceaux project_bundle_calibrated_passport_px ${after:-failed}" | tee -a "$results"
      [ -n "$after" ] && echo "target sceaux project_bundle_at_most_0.5px $(yesno "$after <= 0.5")" | tee -a "$results"
      [ "$have_peer" = 1 ] && colmap_calibrate sceaux "$folder" | tee -a "$results"
      ;;
    synth)
      # An orbit around an object, photographs with a decentred principal point, barrel
      # distortion and decentring terms, sensor noise.
      "$cli" synth "$work/synth" --layout orbit --images 16 --size 1600x1200 --focal 8.8 --pixel-size 0.00825 \
        --pp-offset 12,-8 --distortion=-0.12,0.05,0.001,-0.0005,0 --noise 1 --seed 7 >/dev/null 2>&1
      pixolt_calibrate synth "$work/synth/images" | tee -a "$results"
      "$compare" pixolt synth "$work/synth/passport.cvc" "$work/data/CameraPassports/bench-synth.cvcc" \
        | grep -v ' focal_px ' | tee -a "$results"
      if [ "$have_peer" = 1 ]; then
        mkdir -p "$work/synth-peer"
        cp "$work/synth/images/"*.jpg "$work/synth-peer/"
        colmap_calibrate synth "$work/synth-peer" | tee -a "$results"
        if [ -s "$work/synth.colmap" ]; then
          read -r -a p <"$work/synth.colmap"
          "$compare" colmap synth "$work/synth/passport.cvc" --opencv "${p[0]}" "${p[1]}" \
            "$(calc "${p[2]} - 0.5")" "$(calc "${p[3]} - 0.5")" "${p[4]}" "${p[5]}" "${p[6]}" "${p[7]}" \
            | grep -v ' focal_px ' | tee -a "$results"
        fi
      fi
      fe="$(figure pixolt synth focal_error_pct)" pe="$(figure pixolt synth principal_point_error_px)"
      ce="$(figure pixolt synth distortion_curve_max_px)"
      [ -n "$fe" ] && echo "target synth focal_within_0.5pct $(yesno "sqrt(($fe)^2) <= 0.5")" | tee -a "$results"
      [ -n "$pe" ] && echo "target synth principal_point_within_2px $(yesno "$pe <= 2")" | tee -a "$results"
      [ -n "$ce" ] && echo "target synth distortion_curve_within_0.5px $(yesno "$ce <= 0.5")" | tee -a "$results"
      ;;
    *) echo "# unknown case $c" >&2 ;;
  esac
done
