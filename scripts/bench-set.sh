#!/usr/bin/env bash
# Times the batch program over the alphamatting set, both trimap sets, with
# all threads and with one: per image the seconds (whole process), the
# unknown pixels, the peak resident memory and SAD/MSE, then the medians.
# With REPEAT=N each image is run N times, one after the other, and its
# fastest run counts: on a busy machine single runs swing by a fifth.
# Usage: [REPEAT=N] scripts/bench-set.sh [DATA_DIR]   (default ../shared/data/alphamatting)
set -euo pipefail
cd "$(dirname "$0")/.."
data="${1:-../shared/data/alphamatting}"
repeat=${REPEAT:-1}
[[ "$repeat" =~ ^[1-9][0-9]*$ ]] || { echo "REPEAT must be a positive whole number" >&2; exit 2; }
[[ -d "$data/image" ]] || { echo "no data set at $data" >&2; exit 2; }

scripts/install-deps.sh --eval >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --target quillfen >/dev/null
eval_tool="$(cd .. && pwd)/shared/tools/matte-eval"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

for threads in "" 1; do
  label=${threads:-all}
  for set in trimap1 trimap2; do
    printf '\n== %s, threads: %s\n' "$set" "$label"
    printf '%-6s %8s %9s %9s %8s %9s\n' image seconds unknown peak_MB SAD MSE
    : > "$out/times"; : > "$out/mem"
    for img in "$data"/image/*.png; do
      name=$(basename "$img" .png)
      secs=; kb=
      for ((run = 0; run < repeat; ++run)); do
        env ${threads:+OMP_NUM_THREADS=$threads} /usr/bin/time -f '%e %M' -o "$out/time" \
          build-release/quillfen -i "$img" -t "$data/$set/$name.png" -o "$out/$name.png" >/dev/null
        read -r s k < "$out/time"
        if [[ -z "$secs" ]] || awk -v a="$s" -v b="$secs" 'BEGIN {exit !(a < b)}'; then
          secs=$s; kb=$k
        fi
      done
      score=$(/usr/bin/python3 "$eval_tool" "$out/$name.png" "$data/gt/$name.png" "$data/$set/$name.png")
      sad=$(sed -E 's/.*SAD=([^ ]+).*/\1/' <<<"$score")
      mse=$(sed -E 's/.*MSE=([^ ]+).*/\1/' <<<"$score")
      unknown=$(sed -E 's/.*unknown=([^ ]+).*/\1/' <<<"$score")
      printf '%-6s %8.2f %9d %9.0f %8s %9s\n' "$name" "$secs" "$unknown" "$((kb / 1024))" "$sad" "$mse"
      echo "$secs" >> "$out/times"; echo "$((kb / 1024))" >> "$out/mem"
    done
    printf 'median %8s %9s %9s\n' "$(median < "$out/times")" "" "$(median < "$out/mem")"
  done
done
