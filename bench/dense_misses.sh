#!/usr/bin/env bash
# Shares of the truth samples a dense cloud misses, by kind, from `pixolt-cli dense-truth ...
# --missed FILE` (lines "x y z nx ny nz views distance", truth frame).
#
# usage: bench/dense_misses.sh MISSED RADIUS [GROUND_Z]
#   RADIUS: the completeness radius in metres (dense-truth prints it); GROUND_Z: the ground's
#   height (default: the tenth percentile of the missed samples' heights).
# Kinds: wall (normal within 60 degrees of horizontal) or up/down facing; high (more than 1.5 m
# above the ground) or low; seen by 2, 3-4 or 5+ photographs; far (no dense point within 5 radii:
# a hole) or near (a thin miss at the edge of what was matched).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 MISSED RADIUS [GROUND_Z]" >&2; exit 2; }
missed="$1" radius="$2"
ground="${3:-$(awk 'NF == 8 {print $3}' "$missed" | sort -g | awk '{z[NR] = $1} END {print NR ? z[int(NR / 10) + 1] : 0}')}"
awk -v r="$radius" -v g="$ground" '
  NF == 8 {
    n++
    kind = ($6 < 0.5 && $6 > -0.5) ? "wall" : ($6 > 0 ? "up" : "down")
    far = $8 > 5 * r ? "far" : "near"
    c["kind " kind]++; c["height " ($3 - g > 1.5 ? "high" : "low")]++
    c["views " ($7 <= 2 ? "2" : ($7 <= 4 ? "3-4" : "5+"))]++; c["distance " far]++
    c["kind+distance " kind "/" far]++
  }
  END {
    printf "missed %d (ground at %.2f m)\n", n, g
    for (k in c) printf "  %-24s %8d %5.1f %%\n", k, c[k], 100 * c[k] / (n ? n : 1) | "sort"
  }' "$missed"
