#!/usr/bin/env bash
# Formats every C++ file of Pixolt's own (src/, tests/, tools/, bench/) with clang-format and
# the repository's .clang-format.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files that differ and exits 1
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
mode=fix
case "${1:-}" in
  --check) mode=check ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v "$CLANG_FORMAT" >/dev/null || { echo "format: $CLANG_FORMAT not found" >&2; exit 2; }

mapfile -d '' files < <(find src tests tools bench -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
  echo "format: no C++ files found" >&2
  exit 2
fi

if [ "$mode" = fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$CLANG_FORMAT" -i --style=file
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

# --dry-run names each file that would change in its first warning (the file name before ":").
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" \
  "$CLANG_FORMAT" --style=file --dry-run --ferror-limit=1 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*clang-format-violations.*/\1/p' | sort -u)
if [ -n "$differ" ]; then
  count=$(printf '%s\n' "$differ" | wc -l)
  echo "format: $count of ${#files[@]} files need clang-format (run scripts/format.sh):"
  printf '%s\n' "$differ" | sed 's/^/  /'
  exit 1
fi
echo "format: all ${#files[@]} files are formatted"
