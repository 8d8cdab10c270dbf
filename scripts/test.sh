#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; GUI tests run in a virtual
# X server with software OpenGL. Then the checks: clang-format, clang-tidy, the headless tests
# under AddressSanitizer + UndefinedBehaviorSanitizer and the threaded code's tests under
# ThreadSanitizer. Every part runs and prints its time ("part NAME: N s"); any failing part
# makes the run exit non-zero.
#   PIXOLT_CI=1      compiler warnings in our own code fail the build (.ci/run sets it; a plain
#                    build stays usable with a newer compiler's new warnings)
#   PIXOLT_PARTS     the parts to run, default "build format tidy asan tsan fuzz"
#   PIXOLT_FUZZ_SECONDS  seconds per fuzz target in the fuzz part, default 10
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
BUILD_DIR="${PIXOLT_BUILD_DIR:-build}"
JOBS="${PIXOLT_TEST_JOBS:-$(nproc)}"
PARTS="${PIXOLT_PARTS:-build format tidy asan tsan fuzz}"
build_args=(-DPIXOLT_WERROR=OFF)
[ "${PIXOLT_CI:-}" = 1 ] && build_args=(-DPIXOLT_WERROR=ON)

part_build() {
  ./scripts/build.sh "${build_args[@]}" || return 1
  export LIBGL_ALWAYS_SOFTWARE=1
  export QT_QPA_PLATFORM=xcb
  # Headless tests first, then the GUI tests inside one X server.
  local status=0
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -LE gui || status=1
  if ctest --test-dir "$BUILD_DIR" -N -L gui | grep -q "Total Tests: [1-9]"; then
    # -noreset: each test program is the server's only client; a server that starts over after
    # one leaves can refuse the next one's first connection.
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
      ctest --test-dir "$BUILD_DIR" --output-on-failure -L gui || status=1
  fi
  return $status
}
part_format() { ./scripts/format.sh --check; }
part_tidy() {
  # Needs only the compile commands; configures when the build part did not run.
  [ -f "$BUILD_DIR/compile_commands.json" ] ||
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
  PIXOLT_BUILD_DIR="$BUILD_DIR" ./scripts/tidy.sh
}
part_asan() { ./scripts/sanitize.sh asan; }
part_tsan() { ./scripts/sanitize.sh tsan; }
# A short coverage-guided pass over every reader from its seed corpus (scripts/fuzz.sh); its
# clang build compiles only the fuzzed modules and what they link.
part_fuzz() { PIXOLT_JOBS="$JOBS" ./scripts/fuzz.sh "${PIXOLT_FUZZ_SECONDS:-10}"; }

status=0
summary=()
for part in $PARTS; do
  if ! declare -F "part_$part" >/dev/null; then
    echo "test.sh: unknown part '$part'" >&2
    status=1
    continue
  fi
  echo "==== part $part ===="
  start=$(date +%s)
  if "part_$part"; then result=ok; else result=FAILED; status=1; fi
  line="part $part: $(($(date +%s) - start)) s ($result)"
  echo "$line"
  summary+=("$line")
done
echo "==== summary ===="
printf '%s\n' "${summary[@]}"
exit $status
