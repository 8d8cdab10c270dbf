#!/usr/bin/env bash
# Features and matching (stage set "bundle") and the dense pairs (stage set "dense") of a
# synthesised nadir block spread over the ranks of an mpirun job on this machine: 1 rank is the
# plain program, K ranks are rank 0 (hands out the items, writes every file) and K - 1 working
# ranks. Every rank is bound to one core (the one-process run to one core as well, one dense pair
# at a time as each working rank), so the speed-up per stage compares like with like. Lines of
# bench/mpi_bench (mpi.<ranks>.<stage>.time / items / sent / received), then per stage and rank
# count:
#   mpi.<ranks>.<stage>.speedup X            time of 1 rank / time of K ranks
#   mpi.block.images N, mpi.block.image_bytes B, mpi.block.key_bytes B, mpi.block.match_bytes B
#   mpi.block.dense_step S, mpi.block.model_bytes B, mpi.block.mask_bytes B, mpi.block.target_bytes B,
#   mpi.block.copy_bytes B (the project's copies of the photographs, which the dense pairs read)
# usage: bench/run_mpi_bench.sh [BUILD_DIR] [N] [WxH] ["RANKS"] ["STAGES"]
#        (default build, 1000, 320x240, "1 2 4 8", "bundle dense"; DENSE_STEP=5 the dense grid)
# Each rank count works on a fresh copy of the photographs (of the bundled project for the dense
# pairs); the feature and match files, and the models, masks and target model, of all runs must
# be byte-identical (checked). The project is bundled once, by the most ranks of the list. The
# work folder is removed at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
count="${2:-1000}"
size="${3:-320x240}"
ranks_list="${4:-1 2 4 8}"
stages="${5:-bundle dense}"
step="${DENSE_STEP:-5}"
cli="$build/src/pixolt-cli"
bench="$build/bench/mpi_bench"
[ -x "$cli" ] && [ -x "$bench" ] || { echo "pixolt-cli or mpi_bench not found in $build (PIXOLT_MPI on?)" >&2; exit 2; }
command -v mpirun >/dev/null || { echo "mpirun is needed (Debian package openmpi-bin)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"
# mpirun refuses root unless told (CI runs as root).
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

OMP_NUM_THREADS=4 "$cli" synth "$work/block" --layout nadir --images "$count" --size "$size" --seed 7 >/dev/null
echo "mpi.block.images $count"
echo "mpi.block.image_bytes $(du -cb "$work"/block/images/* | tail -n 1 | cut -f1) B"

# mpirun with K ranks of a program, each bound to a core, on the loopback interface.
on_ranks() {
  local k="$1"
  shift
  mpirun -n "$k" --oversubscribe --bind-to core --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo "$@"
}

declare -A seconds
first="${ranks_list%% *}"
run_stages=""
reference=""
[[ " $stages " == *" bundle "* ]] && run_stages="features matching"
for k in $ranks_list; do
  [[ " $stages " == *" bundle "* ]] || break
  run="$work/run$k"
  mkdir -p "$run"
  cp "$work"/block/images/* "$run/"
  if [ "$k" = 1 ]; then
    taskset -c 0 "$bench" "$run" 0 >"$work/out$k"
  else
    on_ranks "$k" "$bench" "$run" 0 >"$work/out$k"
  fi
  cat "$work/out$k"
  for stage in features matching; do
    seconds[$k.$stage]="$(sed -n "s/^mpi\.$k\.$stage\.time \([0-9.]*\) s$/\1/p" "$work/out$k")"
  done
  if [ -z "$reference" ]; then
    reference="$run/bench.mtc"
    echo "mpi.block.key_bytes $(du -cb "$run"/*.key | tail -n 1 | cut -f1) B"
    echo "mpi.block.match_bytes $(stat -c %s "$reference") B"
  else
    cmp -s "$reference" "$run/bench.mtc" || { echo "the match file of $k ranks differs" >&2; exit 1; }
    for key in "$(dirname "$reference")"/*.key; do
      cmp -s "$key" "$run/$(basename "$key")" || { echo "$(basename "$key") of $k ranks differs" >&2; exit 1; }
    done
    rm -rf "$run"
  fi
done

if [[ " $stages " == *" dense "* ]]; then
  run_stages="$run_stages dense"
  most=1
  for k in $ranks_list; do [ "$k" -gt "$most" ] && most="$k"; done
  "$cli" --yes new "$work/P" --passport "$work/block/passport.cvc" >/dev/null
  "$cli" add-images "$work/P/P.pxo" "$work"/block/images/* >/dev/null 2>"$work/log"
  if [ "$most" = 1 ]; then
    "$cli" bundle "$work/P/P.pxo" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  else
    on_ranks "$most" "$cli" bundle "$work/P/P.pxo" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  fi
  echo "mpi.block.dense_step $step"
  reference=""
  for k in $ranks_list; do
    run="$work/dense$k"
    cp -a "$work/P" "$run"
    if [ "$k" = 1 ]; then
      taskset -c 0 "$bench" --dense "$run/P.pxo" "$step" >"$work/dense_out$k"
    else
      on_ranks "$k" -x PIXOLT_RANK_THREADS=1 "$bench" --dense "$run/P.pxo" "$step" >"$work/dense_out$k"
    fi
    cat "$work/dense_out$k"
    seconds[$k.dense]="$(sed -n "s/^mpi\.$k\.dense\.time \([0-9.]*\) s$/\1/p" "$work/dense_out$k")"
    if [ -z "$reference" ]; then
      reference="$run"
      echo "mpi.block.model_bytes $(du -cb "$run"/models/* | tail -n 1 | cut -f1) B"
      echo "mpi.block.mask_bytes $(du -cb "$run"/masks/* | tail -n 1 | cut -f1) B"
      echo "mpi.block.target_bytes $(stat -c %s "$run/P_target.vtp") B"
      echo "mpi.block.copy_bytes $(du -cb "$run"/*.tif | tail -n 1 | cut -f1) B"
    else
      for part in models masks; do
        diff -rq "$reference/$part" "$run/$part" >/dev/null || { echo "the $part of $k ranks differ" >&2; exit 1; }
      done
      cmp -s "$reference/P_target.vtp" "$run/P_target.vtp" || { echo "the target model of $k ranks differs" >&2; exit 1; }
      rm -rf "$run"
    fi
  done
fi

for k in $ranks_list; do
  for stage in $run_stages; do
    printf 'mpi.%s.%s.speedup %.2f\n' "$k" "$stage" "$(echo "${seconds[$first.$stage]} / ${seconds[$k.$stage]}" | bc -l)"
  done
done
echo "mpi.loadavg $(cut -d' ' -f1-3 /proc/loadavg)"
