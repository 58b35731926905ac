#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, builds both fuzzers (clang 14) and runs each for
# a few seconds on its seeds, so that neither stops building or running
# unnoticed, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_SANITIZE=ON >/dev/null
cmake --build build-sanitize
scripts/fuzz.sh --smoke
ctest --test-dir build-sanitize --output-on-failure -j 2
