#!/usr/bin/env bash
# Installs what is missing, builds Quillfen (Release) and generates a sample
# scene with its project file. With a display it starts the window
# application on the sample project (image and trimap loaded, ready for
# Matting > Run Matting); without one it mattes the sample with the batch
# program. Results land in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --target quillfen quillfen-codecs quillfen-scenegen

out=out/demo
mkdir -p "$out"
build-release/quillfen-scenegen "$out/sample" 640 480 7
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting the window application on $out/sample/sample.qfp"
  exec build-release/quillfen "$out/sample/sample.qfp"
fi
build-release/quillfen -i "$out/sample/image.png" -t "$out/sample/trimap.png" -o "$out/alpha.png"
echo "No display: matte written by the batch program to $out/alpha.png" \
     "(input, trimap, true alpha and project in $out/sample/)"
