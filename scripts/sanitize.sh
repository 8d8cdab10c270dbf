#!/usr/bin/env bash
# Builds Pixolt with sanitizers in a build folder of its own and runs the headless tests there.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan): every
#                              headless target and test; dataset and synthesiser tests stay with
#                              the main build
#   scripts/sanitize.sh tsan   ThreadSanitizer (build-tsan): the test programs of the code that
#                              runs threads (processes and work queue, image import, engine, ...)
# Any finding fails its test. Run-time options and suppressions: scripts/sanitizers/.
# PIXOLT_JOBS / PIXOLT_TEST_JOBS set the parallel compiles and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
SUPP="$ROOT/scripts/sanitizers"
JOBS="${PIXOLT_JOBS:-$(nproc)}"
TEST_JOBS="${PIXOLT_TEST_JOBS:-$(nproc)}"
kind="${1:-}"

# -O1 keeps the instrumented tests reasonably quick; -g1 (line tables) is all the reports need.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DPIXOLT_BUILD_GUI=OFF -DPIXOLT_BUILD_BENCH=OFF)
if [ "${PIXOLT_CI:-}" = 1 ]; then common+=(-DPIXOLT_WERROR=ON); else common+=(-DPIXOLT_WERROR=OFF); fi

case "$kind" in
  asan)
    BUILD_DIR="${PIXOLT_ASAN_DIR:-build-asan}"
    # The options hold for the test discovery at build time as well as for the tests.
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp"
    cmake -S . -B "$BUILD_DIR" "${common[@]}" "-DPIXOLT_SANITIZE=address;undefined"
    cmake --build "$BUILD_DIR" -j "$JOBS"
    # The crash report test needs the segmentation fault for the reporter's own handler, which
    # AddressSanitizer would take first: it runs alone with ASan's handler off.
    crash='^CrashReport\.SegmentationFault'
    status=0
    # The scene synthesiser's renderings take minutes each when instrumented; the main build
    # runs those tests, and the demo's end-to-end test: its picture goes through the
    # uninstrumented Mesa driver, which leaves two 56-byte blocks that LeakSanitizer cannot
    # name because the driver is unloaded before the check (no frame to suppress by).
    demo='^CliBundle\.DemoRunsToItsEndWithItsOwnSettings$'
    # The cluster runs' tests start Open MPI, whose own allocations at exit LeakSanitizer reports.
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" -LE 'gui|dataset|synth|distributed' \
      -E "$crash|$demo" ||
      status=1
    ASAN_OPTIONS="$ASAN_OPTIONS:handle_segv=0" ctest --test-dir "$BUILD_DIR" --output-on-failure -R "$crash" ||
      status=1
    exit $status
    ;;
  tsan)
    BUILD_DIR="${PIXOLT_TSAN_DIR:-build-tsan}"
    # libgomp is not built for ThreadSanitizer: its barriers are invisible to it, so every
    # OpenMP loop (the scene synthesiser's) would report its results as races. One OpenMP
    # thread runs those loops serially; their threads only write disjoint elements.
    export OMP_THREAD_LIMIT=1
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$SUPP/tsan.supp"
    targets=(pixolt_process_tests pixolt_engine_tests pixolt_project_tests pixolt_platform_tests
             pixolt_support_tests pixolt_cli_tests)
    labels='^(process|engine|project|platform|support|cli)$'
    cmake -S . -B "$BUILD_DIR" "${common[@]}" -DPIXOLT_SANITIZE=thread
    cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
    # The crash reports come from a fatal signal that ThreadSanitizer's own handler takes first;
    # they run no threads and are checked by the ASan/UBSan part.
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" -L "$labels" -LE dataset \
      -E '^CrashReport\.'
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
