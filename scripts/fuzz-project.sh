#!/usr/bin/env bash
# Fuzzes the project-file loader with libFuzzer for a bounded time.
# Usage: scripts/fuzz-project.sh [SECONDS]   (default 60)
# New inputs that reach new code are kept in build-fuzz/corpus; copy the
# interesting ones into tests/fuzz/corpus, where the normal tests replay them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/install-deps.sh
missing=()
for p in clang libclang-rt-14-dev libomp-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFEN_FUZZ=ON -DQUILLFEN_BUILD_TESTS=OFF -DQUILLFEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target project_fuzzer
mkdir -p build-fuzz/corpus
build-fuzz/project_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  build-fuzz/corpus tests/fuzz/corpus
