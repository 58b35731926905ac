#!/usr/bin/env bash
# Speed beside other work: the batch program with all threads (the default)
# and with one thread,
#   - on a quiet machine (GT01..GT06, trimap1: the speed-up of all threads),
#   - while two other CPU-bound processes run (started and stopped here),
#     the two settings interleaved image by image, twice over,
#   - as 8 batch processes at once over different 640 x 480 generated scenes.
# Prints total seconds per setting and their ratio (all / one; lower is
# better, 1.00 means the threads gained nothing).
# Usage: [QUILLFEN_BIN=other/quillfen] scripts/bench-load.sh [DATA_DIR]
#        (default ../shared/data/alphamatting; QUILLFEN_BIN times another build)
set -euo pipefail
cd "$(dirname "$0")/.."
data="${1:-../shared/data/alphamatting}"
[[ -d "$data/image" ]] || { echo "no data set at $data" >&2; exit 2; }

scripts/install-deps.sh --eval >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --target quillfen quillfen-scenegen >/dev/null
bin=${QUILLFEN_BIN:-build-release/quillfen}  # another build to compare

work=$(mktemp -d)
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT

now() { date +%s.%N; }
# run THREADS IMAGE TRIMAP OUT: one batch run, THREADS empty for the default.
run() { env ${1:+OMP_NUM_THREADS=$1} "$bin" -i "$2" -t "$3" -o "$4" >/dev/null; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

images=()
for n in 01 02 03 04 05 06; do images+=("GT$n"); done

# set_pass THREADS: seconds for one pass over the images.
set_pass() {
  local start; start=$(now)
  for name in "${images[@]}"; do
    run "$1" "$data/image/$name.png" "$data/trimap1/$name.png" "$work/$name.png"
  done
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}

# interleaved: total seconds per setting, passes alternating all / one.
interleaved() {
  local all=0 one=0 t
  for _ in 1 2; do
    t=$(set_pass ""); all=$(awk -v a="$all" -v b="$t" 'BEGIN { print a + b }')
    t=$(set_pass 1); one=$(awk -v a="$one" -v b="$t" 'BEGIN { print a + b }')
  done
  printf '%-44s all %7.2f s   one %7.2f s   all/one %s\n' "$1" "$all" "$one" "$(ratio "$all" "$one")"
}

echo "== Beside other work (GT01..GT06 trimap1, twice each; 8 concurrent scenes)"
interleaved "quiet machine"

for _ in 1 2; do
  ( exec -a quillfen-load /bin/sh -c 'while :; do :; done' ) &
  load_pids+=($!)
done
sleep 1
interleaved "two other CPU-bound processes"
stop_load

for seed in 1 2 3 4 5 6 7 8; do
  build-release/quillfen-scenegen "$work/scene$seed" 640 480 "$seed" >/dev/null
done
# concurrent THREADS: seconds until 8 processes, one per scene, all finish.
concurrent() {
  local start pids=(); start=$(now)
  for seed in 1 2 3 4 5 6 7 8; do
    run "$1" "$work/scene$seed/image.png" "$work/scene$seed/trimap.png" "$work/scene$seed/alpha.png" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}
all=0; one=0
for _ in 1 2 3; do
  t=$(concurrent ""); all=$(awk -v a="$all" -v b="$t" 'BEGIN { print a + b }')
  t=$(concurrent 1); one=$(awk -v a="$one" -v b="$t" 'BEGIN { print a + b }')
done
printf '%-44s all %7.2f s   one %7.2f s   all/one %s\n' "8 processes at once, 3 rounds" "$all" "$one" \
  "$(ratio "$all" "$one")"
