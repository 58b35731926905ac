#!/usr/bin/env bash
#SBATCH --job-name=quillfen-sequence
#SBATCH --cpus-per-task=2
# A Slurm job array over a folder of images or shots: one array task per
# shard, each machine taking its share with no coordination.
#   sbatch --array=1-N scripts/slurm-sequence.sh FRAMES TRIMAPS OUT [quillfen options]
# Task K of N runs quillfen --sequence FRAMES --trimaps TRIMAPS --out OUT
# --shard K/N --resume (with the options given, such as --quality or
# --propagate difference), so a task that runs again does only what is
# missing. QUILLFEN names the program (default: quillfen on the PATH).
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: sbatch --array=1-N $0 FRAMES TRIMAPS OUT [options]" >&2; exit 1; }
: "${SLURM_ARRAY_TASK_ID:?submit as a job array: sbatch --array=1-N ...}"
first=${SLURM_ARRAY_TASK_MIN:-1}
count=${SLURM_ARRAY_TASK_COUNT:-1}
shard=$((SLURM_ARRAY_TASK_ID - first + 1))
exec "${QUILLFEN:-quillfen}" --sequence "$1" --trimaps "$2" --out "$3" "${@:4}" \
  --resume --shard "$shard/$count"
