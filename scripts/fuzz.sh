#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 in build-fuzz, instrumenting the
# core with AddressSanitizer and UndefinedBehaviorSanitizer, and runs them:
#   scripts/fuzz.sh project|png [SECONDS]   fuzzes one target (default 60 s);
#                                           inputs reaching new code are kept
#                                           in build-fuzz/corpus-TARGET
#   scripts/fuzz.sh --smoke [SECONDS]       runs both on their seeds for a few
#                                           seconds each (default 5), keeping
#                                           nothing (scripts/test.sh does this)
# Seeds: tests/fuzz/corpus (project files) and tests/fuzz/png_corpus (PNGs of
# every layout); the normal tests replay both. Copy interesting new inputs
# there.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-}"
case "$mode" in
  project | png) seconds="${2:-60}" ;;
  --smoke) seconds="${2:-5}" ;;
  *) echo "usage: scripts/fuzz.sh project|png [SECONDS] | --smoke [SECONDS]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFEN_FUZZ=ON -DQUILLFEN_BUILD_TESTS=OFF -DQUILLFEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target project_fuzzer png_fuzzer

seeds_of() { [[ "$1" == project ]] && echo tests/fuzz/corpus || echo tests/fuzz/png_corpus; }
# The project loader may refuse a 100-megapixel claim only after reading it:
# its limit is higher than the PNG reader's.
malloc_limit_of() { [[ "$1" == project ]] && echo 1024 || echo 64; }

run() {  # TARGET SECONDS OUTPUT_CORPUS
  build-fuzz/"$1"_fuzzer -max_total_time="$2" -rss_limit_mb=2048 \
    -malloc_limit_mb="$(malloc_limit_of "$1")" -print_final_stats=1 "$3" "$(seeds_of "$1")"
}

if [[ "$mode" == --smoke ]]; then
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  for target in project png; do
    mkdir -p "$scratch/$target"
    log="$scratch/$target.log"
    if ! run "$target" "$seconds" "$scratch/$target" >"$log" 2>&1; then
      cat "$log" >&2
      echo "fuzz smoke run of ${target}_fuzzer failed" >&2
      exit 1
    fi
    echo "$target fuzzer: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs clean in ${seconds} s"
  done
else
  mkdir -p "build-fuzz/corpus-$mode"
  run "$mode" "$seconds" "build-fuzz/corpus-$mode"
fi
