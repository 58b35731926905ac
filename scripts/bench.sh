#!/usr/bin/env bash
# Every benchmark in one go: the kernel microbenchmarks (1 thread and all),
# the batch program over the alphamatting set (scripts/bench-set.sh), and a
# generated 12-megapixel scene (time and peak memory, all threads and 1), the
# scale table from 1 to 48 megapixels (scripts/bench-scale.sh), and all
# threads against one beside other work (scripts/bench-load.sh).
# Usage: scripts/bench.sh [DATA_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --eval >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-release >/dev/null

echo "== Kernel microbenchmarks (argument: threads, 0 = all)"
build-release/bench/quillfen_bench

echo
echo "== Progress reports and cancel latency, generated 4000 x 3000 scene"
build-release/bench/quillfen_cancel_latency

echo
echo "== Cut-out against the naive cut-out, over three new backgrounds, generated scenes"
build-release/bench/quillfen_cutout_report

echo
echo "== Trimap propagation along a moving generated scene, 30 frames"
build-release/bench/quillfen_propagation_report

echo
echo "== Alphamatting set"
scripts/bench-set.sh "$@"

echo
echo "== Generated 4000 x 3000 scene"
scene=$(mktemp -d)
trap 'rm -rf "$scene"' EXIT
build-release/quillfen-scenegen "$scene" 4000 3000 3 >/dev/null
for threads in "" 1; do
  env ${threads:+OMP_NUM_THREADS=$threads} /usr/bin/time -f "threads ${threads:-all}: %e s wall, peak %M KB" \
    build-release/quillfen -i "$scene/image.png" -t "$scene/trimap.png" -o "$scene/alpha.png"
done

echo
echo "== Scale: generated scenes of 1 to 48 megapixels"
scripts/bench-scale.sh

echo
scripts/bench-load.sh "$@"
