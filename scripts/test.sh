#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, builds both fuzzers (clang 14) and runs each for
# a few seconds on its seeds, so that neither stops building or running
# unnoticed, and runs every test; then builds the core's thread tests and the
# start/cancel stress with ThreadSanitizer and runs them; then builds the two
# Debian packages and checks them (scripts/package-check.sh), and builds the
# headless configuration (no Qt) with the core's tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_SANITIZE=ON >/dev/null
cmake --build build-sanitize
scripts/fuzz.sh --smoke
ctest --test-dir build-sanitize --output-on-failure -j 2

# ThreadSanitizer: the core's thread tests only (the helper threads, the jobs,
# cancelling), label "threads".
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_TSAN=ON \
      -DQUILLFEN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --target thread_pool_test thread_identity_test matting_job_test \
      cancel_stress_test cancel_release_test quillfen-codecs
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j 2 -L threads

# The packages, and the headless build with the core's tests: the split
# between the core and the window application cannot rot unnoticed.
scripts/package-check.sh
cmake --build build-headless
ctest --test-dir build-headless --output-on-failure -j 2
