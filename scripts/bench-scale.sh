#!/usr/bin/env bash
# The scale table: generated scenes of 1, 3, 12, 24 and 48 megapixels (4:3,
# the same kind of scene, so about the same unknown fraction), each matted once
# by the batch program with all threads: seconds (whole process), peak
# resident memory, seconds per megapixel and bytes per pixel.
# Usage: [QUILLFEN_BIN=other/quillfen] scripts/bench-scale.sh [MEGAPIXELS...]
#        (default 1 3 12 24 48)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --eval >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target quillfen quillfen-scenegen >/dev/null

bin=${QUILLFEN_BIN:-build-release/quillfen}  # another build to compare
sizes=("$@")
((${#sizes[@]})) || sizes=(1 3 12 24 48)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%5s %11s %8s %9s %9s %8s %6s\n' Mpx size unknown% seconds peak_MB s/Mpx B/px
for mpx in "${sizes[@]}"; do
  width=$(awk -v m="$mpx" 'BEGIN {printf "%d", sqrt(m * 1e6 * 4 / 3) + 0.5}')
  height=$((width * 3 / 4))
  build-release/quillfen-scenegen "$work" "$width" "$height" 3 >/dev/null
  unknown=$(/usr/bin/python3 -c "import cv2; t = cv2.imread('$work/trimap.png', 0); print(f'{(t == 128).mean() * 100:.1f}')")
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$bin" -i "$work/image.png" -t "$work/trimap.png" -o "$work/alpha.png" >/dev/null
  read -r secs kb < "$work/time"
  pixels=$((width * height))
  awk -v m="$mpx" -v w="$width" -v h="$height" -v u="$unknown" -v s="$secs" -v kb="$kb" -v p="$pixels" \
    'BEGIN {printf "%5s %11s %8s %9.2f %9.0f %8.3f %6.1f\n", m, w "x" h, u, s, kb / 1024, s / (p / 1e6), kb * 1024 / p}'
  rm -f "$work"/*.png "$work"/*.qfp
done
