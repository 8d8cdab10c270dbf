#!/usr/bin/env bash
# Coverage-guided fuzzing of every reader of outside input: each *_fuzz.cpp target is built as a
# libFuzzer program (clang, AddressSanitizer + UndefinedBehaviorSanitizer, the libraries with
# coverage) in a build folder of its own and run for SECONDS from its seed corpus
# tests/fuzz-corpus/<target>/ (the seeds are only read; new inputs go to the build folder).
#   scripts/fuzz.sh [SECONDS]      default 60 seconds per target
#   PIXOLT_FUZZ_DIR                build folder, default build-fuzz
#   PIXOLT_FUZZ_TARGETS            names of the targets to run (default: all)
# A crash, a leak, undefined behaviour, a hang (10 s) or a huge allocation fails the run; the
# input that did it is left in the build folder (crash-*, leak-*, timeout-*, oom-*).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
SECONDS_PER_TARGET="${1:-60}"
BUILD_DIR="${PIXOLT_FUZZ_DIR:-build-fuzz}"
JOBS="${PIXOLT_JOBS:-$(nproc)}"
SUPP="$ROOT/scripts/sanitizers"

declare -A sources=()
for f in src/*/*_fuzz.cpp; do
  name="$(basename "$f" .cpp)"
  module="$(basename "$(dirname "$f")")"
  sources[$name]="pixolt_${module}_${name}"
done
targets="${PIXOLT_FUZZ_TARGETS:-${!sources[*]}}"

# -fsanitize=fuzzer-no-link gives the readers in the libraries the coverage that guides libFuzzer.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DPIXOLT_LIBFUZZER=ON "-DPIXOLT_SANITIZE=address;undefined" -DPIXOLT_BUILD_GUI=OFF \
  -DPIXOLT_BUILD_BENCH=OFF -DPIXOLT_BUILD_TESTS=ON -DPIXOLT_WERROR=OFF >/dev/null
build=()
for t in $targets; do build+=("${sources[$t]:?unknown fuzz target $t}"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${build[@]}"

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp"
status=0
for t in $targets; do
  exe="$(find "$BUILD_DIR" -type f -name "${sources[$t]}" -perm -u+x | head -n 1)"
  seeds="$ROOT/tests/fuzz-corpus/$t"
  work="$BUILD_DIR/fuzz-corpus/$t"
  mkdir -p "$work" "$BUILD_DIR/fuzz-artifacts/$t"
  [ -d "$seeds" ] || { echo "fuzz.sh: no seed corpus $seeds" >&2; status=1; continue; }
  echo "==== $t: $SECONDS_PER_TARGET s from $(find "$seeds" -type f | wc -l) seeds ===="
  # The first corpus folder gets the new inputs; the seeds in the repository stay as they are.
  if ! "$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$BUILD_DIR/fuzz-artifacts/$t/" "$work" "$seeds"; then
    echo "fuzz.sh: $t FAILED (inputs in $BUILD_DIR/fuzz-artifacts/$t/)" >&2
    status=1
  fi
done
exit $status
