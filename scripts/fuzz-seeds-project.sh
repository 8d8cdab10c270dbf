#!/usr/bin/env bash
# Remakes the seed corpus of the project-file fuzz target (tests/fuzz-corpus/project_file_fuzz):
# real projects made by pixolt-cli (a new one, and one with a bundled synthesised block of six
# photographs), damaged variants of the bundled one (truncated, image count patched, version
# patched, an image title patched), and the target's own seeds (the archive versions it
# writes itself and a legacy ".check" layout). The passport is named "cam.cvc", as in the fuzz
# target's folder, so that mutations get past the passport and into the image records.
#   scripts/fuzz-seeds-project.sh [BUILD_DIR]      a normal build (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${1:-build}"
cli="$BUILD_DIR/src/pixolt-cli"
target="$BUILD_DIR/src/pixolt_project_project_file_fuzz"
[ -x "$cli" ] && [ -x "$target" ] || { echo "pixolt-cli or the fuzz target is not built in $BUILD_DIR" >&2; exit 2; }
out="$ROOT/tests/fuzz-corpus/project_file_fuzz"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PIXOLT_PROFILE="$work/profile.ini" PIXOLT_DATA_DIR="$work/data"

"$cli" synth "$work/block" --layout nadir --size 400x300 --images 6 --seed 5 >/dev/null
cp "$work/block/passport.cvc" "$work/cam.cvc"
"$cli" new "$work/Site" --passport "$work/cam.cvc" >/dev/null
rm -rf "$out"
mkdir -p "$out"
cp "$work/Site/Site.pxo" "$out/new.pxo"
"$cli" add-images "$work/Site/Site.pxo" "$work/block/images/"*.jpg >/dev/null
"$cli" bundle "$work/Site/Site.pxo" >/dev/null 2>&1
pxo="$work/Site/Site.pxo"
cp "$pxo" "$out/bundled.pxo"

# Offsets in the archive: version (4 bytes), passport name (1 length byte, "cam.cvc"), image
# count (4 bytes), then the first image record, which starts with its title's length byte.
size=$(stat -c %s "$pxo")
head -c $((size / 2)) "$pxo" >"$out/truncated.pxo"
patch() {  # patch FILE OFFSET BYTES...
  local file="$1" at="$2"
  shift 2
  printf "$(printf '\\x%02x' "$@")" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
}
cp "$pxo" "$out/count-patched.pxo" && patch "$out/count-patched.pxo" 12 3 0 0 0
cp "$pxo" "$out/version-100.pxo" && patch "$out/version-100.pxo" 0 100 0 0 0
cp "$pxo" "$out/version-newer.pxo" && patch "$out/version-newer.pxo" 0 200 0 0 0
cp "$pxo" "$out/title-outside.pxo" && patch "$out/title-outside.pxo" 17 0x2e 0x2e 0x2f

"$target" --write-seeds "$work/own" >/dev/null
for f in "$work/own"/seed-*; do cp "$f" "$out/writer-$(basename "$f").pxo"; done
ls -l "$out"
