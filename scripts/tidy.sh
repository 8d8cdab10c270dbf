#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every own .cpp file (src/, tests/, tools/,
# bench/) with the compile commands of a configured build, and fails on any warning.
#   scripts/tidy.sh [FILE...]      default: every own .cpp file in the build's compile commands
# PIXOLT_BUILD_DIR picks the build (default: build); PIXOLT_JOBS the parallel runs.
# A file found clean is remembered (PIXOLT_TIDY_CACHE, default ~/.cache/pixolt/tidy) under a key
# made of everything its result depends on: clang-tidy's version, .clang-tidy, this script, the
# compile command, and the files the build saw it include (our own by content, system headers by
# size and time). A built file whose key is known is not checked again; a file the build has not
# compiled yet (no dependency list) is always checked.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${PIXOLT_BUILD_DIR:-build}"
JOBS="${PIXOLT_JOBS:-$(nproc)}"
CLANG_TIDY="${CLANG_TIDY:-clang-tidy}"
command -v "$CLANG_TIDY" >/dev/null || { echo "tidy: $CLANG_TIDY not found" >&2; exit 2; }
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "tidy: $BUILD_DIR/compile_commands.json missing: configure first (scripts/build.sh)" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  # Files the build compiles, so that each has its flags; generated sources (moc) are the
  # build folder's and not ours.
  mapfile -t files < <(python3 - "$BUILD_DIR/compile_commands.json" "$ROOT" <<'PY'
import json, os, re, sys
root = sys.argv[2]
own = re.compile(r"^(src|tests|tools|bench)/.*\.cpp$")
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if own.match(rel) and rel not in seen:
        seen.add(rel)
        print(rel)
PY
  )
  mapfile -t files < <(printf '%s\n' "${files[@]}" | sort)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: no files to check" >&2
  exit 2
fi

# The compile commands are GCC's: clang skips the warning options it does not know.
LOG_DIR="$(mktemp -d)"
trap 'rm -rf "$LOG_DIR"' EXIT
CACHE_DIR="${PIXOLT_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pixolt/tidy}"
mkdir -p "$CACHE_DIR" "$LOG_DIR/keys"
python3 "$ROOT/scripts/tidy_keys.py" "$BUILD_DIR" "$ROOT" "$LOG_DIR/keys" "$CLANG_TIDY" "${files[@]}" || exit 2
export CLANG_TIDY BUILD_DIR ROOT LOG_DIR CACHE_DIR
check_one() {
  local f="$1" log name key=""
  name="$(printf '%s' "$f" | tr '/' '_')"
  log="$LOG_DIR/$name.log"
  [ -f "$LOG_DIR/keys/$name" ] && key="$(cat "$LOG_DIR/keys/$name")"
  if [ -n "$key" ] && [ -f "$CACHE_DIR/$key" ]; then
    echo "cached" >"$LOG_DIR/$name.cached"
    return 0
  fi
  if ! "$CLANG_TIDY" -p "$BUILD_DIR" --quiet --warnings-as-errors='*' \
      --header-filter="^$ROOT/(src|tests|tools|bench)/" \
      --extra-arg=-Wno-unknown-warning-option "$f" >"$log" 2>&1; then
    # clang-tidy's "N warnings generated" chatter is left out; the findings stay.
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" || true
    echo "tidy: FAILED $f" >&2
    return 1
  fi
  if [ -n "$key" ]; then touch "$CACHE_DIR/$key"; fi
}
export -f check_one

echo "tidy: ${#files[@]} files, $JOBS jobs"
if printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$JOBS" bash -c 'check_one "$0"'; then
  echo "tidy: clean ($(find "$LOG_DIR" -name '*.cached' | wc -l) of them known clean from an earlier run)"
else
  echo "tidy: findings above" >&2
  exit 1
fi
