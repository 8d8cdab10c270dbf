#!/usr/bin/env bash
# Features and matching of a synthesised nadir block spread over the ranks of an mpirun job on
# this machine: 1 rank is the plain program, K ranks are rank 0 (hands out the items, writes every
# file) and K - 1 working ranks. Every rank is bound to one core (the one-process run to one core
# as well), so the speed-up per stage compares like with like. Lines of bench/mpi_bench
# (mpi.<ranks>.<stage>.time / items / sent / received), then per stage and rank count:
#   mpi.<ranks>.<stage>.speedup X            time of 1 rank / time of K ranks
#   mpi.block.images N, mpi.block.image_bytes B, mpi.block.key_bytes B, mpi.block.match_bytes B
# usage: bench/run_mpi_bench.sh [BUILD_DIR] [N] [WxH] ["RANKS"]   (default build, 1000, 320x240, "1 2 4 8")
# Each rank count works on a fresh copy of the photographs; the match files of all runs must be
# byte-identical (checked). The work folder is removed at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
count="${2:-1000}"
size="${3:-320x240}"
ranks_list="${4:-1 2 4 8}"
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

declare -A seconds
reference=""
for k in $ranks_list; do
  run="$work/run$k"
  mkdir -p "$run"
  cp "$work"/block/images/* "$run/"
  if [ "$k" = 1 ]; then
    taskset -c 0 "$bench" "$run" 0 >"$work/out$k"
  else
    mpirun -n "$k" --oversubscribe --bind-to core --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo \
      "$bench" "$run" 0 >"$work/out$k"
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
first="${ranks_list%% *}"
for k in $ranks_list; do
  for stage in features matching; do
    printf 'mpi.%s.%s.speedup %.2f\n' "$k" "$stage" "$(echo "${seconds[$first.$stage]} / ${seconds[$k.$stage]}" | bc -l)"
  done
done
echo "mpi.loadavg $(cut -d' ' -f1-3 /proc/loadavg)"
