#!/usr/bin/env bash
# How the dense stage's cost grows with the block: reconstruct time, peak memory and points of
# synthesised nadir blocks of several sizes at one step (run_dense_bench.sh does the runs), then
# a straight-line fit of time and memory against the photographs, and the cost per photograph
# and per point. Prints "scaling <block> <figure> <value>" and "scaling fit <figure> <value>".
#
# usage: bench/run_dense_scaling_bench.sh [BUILD_DIR]
# Environment: SIZES (photographs per block, default "12 30 60"), RASTER (default 1600x1200),
# STEP (default 15, the program's default), LEVEL (default 2, the program's default); THREADS,
# WORK and KEEP as for run_dense_bench.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
sizes="${SIZES:-12 30 60}"
raster="${RASTER:-1600x1200}"
step="${STEP:-15}"
cases=()
for n in $sizes; do cases+=("nadir:$n:$raster"); done

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
STEPS="$step" LEVEL="${LEVEL:-2}" "$here/run_dense_bench.sh" "$build" "${cases[@]}" | tee "$out" |
  awk -v s="step$step" '$1 == "dense" {
    sub("^" s "_", "", $3)
    print "scaling " $2 " " $3 " " $4
  }'

# Least squares of seconds and MB on photographs: fixed part and slope.
awk -v s="step$step" '
  $1 == "dense" { n = $2; sub("^nadir-", "", n) }
  $1 == "dense" && $3 == s "_reconstruct_seconds" { t[n] = $4; seen[n] = 1 }
  $1 == "dense" && $3 == s "_peak_memory_MB" { m[n] = $4 }
  $1 == "dense" && $3 == s "_points" { p[n] = $4 }
  END {
    k = 0
    for (n in seen) { k++; sx += n; sxx += n * n; st += t[n]; sxt += n * t[n]; sm += m[n]; sxm += n * m[n] }
    if (k < 2) exit
    d = k * sxx - sx * sx
    bt = (k * sxt - sx * st) / d; at = (st - bt * sx) / k
    bm = (k * sxm - sx * sm) / d; am = (sm - bm * sx) / k
    printf "scaling fit seconds_fixed %.2f\nscaling fit seconds_per_photograph %.3f\n", at, bt
    printf "scaling fit memory_MB_fixed %.0f\nscaling fit memory_MB_per_photograph %.2f\n", am, bm
    for (n in seen) if (p[n] > 0) printf "scaling nadir-%s microseconds_per_point %.1f\n", n, 1e6 * t[n] / p[n]
  }' "$out"
