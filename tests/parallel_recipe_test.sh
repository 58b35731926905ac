#!/usr/bin/env bash
# The README's GNU parallel recipe, on this machine: a generated data set
# split into three shards run side by side by parallel, each output exactly
# once and equal, byte for byte, to the single-machine run's.
# Usage: parallel_recipe_test.sh QUILLFEN SCENEGEN
set -euo pipefail
program=$1 scenegen=$2
command -v parallel >/dev/null || { echo "missing GNU parallel (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/frames" "$work/trimaps"
for i in $(seq 1 7); do
  "$scenegen" "$work/scene$i" 64 48 "$i" >/dev/null
  cp "$work/scene$i/image.png" "$work/frames/item$i.png"
  cp "$work/scene$i/trimap.png" "$work/trimaps/item$i.png"
done
"$program" --sequence "$work/frames" --trimaps "$work/trimaps" --out "$work/single" >/dev/null 2>&1

# The recipe (here without --sshlogin: the shards run on this machine).
parallel --will-cite -j 3 "$program" --sequence "$work/frames" --trimaps "$work/trimaps" \
  --out "$work/shared" --shard {}/3 --jobs 1 ::: 1 2 3 >"$work/lines" 2>/dev/null

[[ $(grep -c '^Sequence: ' "$work/lines") == 3 ]] || { echo "not three summaries"; cat "$work/lines"; exit 1; }
done=$(awk '/^Sequence: / { sum += $2 } END { print sum }' "$work/lines")
[[ $done == 7 ]] || { echo "the shards did $done items, not 7"; exit 1; }
for i in $(seq 1 7); do
  cmp -s "$work/single/item$i.png" "$work/shared/item$i.png" || { echo "item$i differs"; exit 1; }
done
echo "1 passed, 0 failed"
