#!/usr/bin/env bash
# Draws the graph of Pixolt's own libraries and programs (docs/module-graph.svg and .png) from
# the CMake targets: run it after changing what a module links. Dotted edges are PRIVATE links.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat > "$out/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_EXECUTABLES TRUE)
set(GRAPHVIZ_INTERFACE_LIBS TRUE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_tests$;_fuzz$;_bench$;testsupport;^pixolt_base$;gputest")
EOF
cmake -S . -B "$out" -G Ninja -DPIXOLT_BUILD_TESTS=OFF -DPIXOLT_BUILD_BENCH=OFF --graphviz="$out/pixolt.dot" >/dev/null
# Without CMake's legend, and without the edges a longer path already implies, so that the
# layers read from top to bottom.
sed '/^subgraph clusterLegend {/,/^}/d' "$out/pixolt.dot" | tred > "$out/reduced.dot"
dot -Grankdir=TB -Tsvg "$out/reduced.dot" -o docs/module-graph.svg
dot -Grankdir=TB -Gdpi=72 -Tpng "$out/reduced.dot" -o docs/module-graph.png
echo "docs/module-graph.svg and docs/module-graph.png written"
