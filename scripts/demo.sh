#!/usr/bin/env bash
# Installs what is missing, builds Quillfen (Release) and mattes the bundled
# generated sample with the batch program. Results land in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --target quillfen quillfen-scenegen

out=out/demo
mkdir -p "$out"
build-release/quillfen-scenegen "$out/sample" 640 480 7
build-release/quillfen -i "$out/sample/image.png" -t "$out/sample/trimap.png" -o "$out/alpha.png"
echo "Matte written to $out/alpha.png (input, trimap and true alpha in $out/sample/)"
