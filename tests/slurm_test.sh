#!/usr/bin/env bash
# The Slurm job-array script for real: a one-node Slurm cluster (munge, the
# controller and the node daemon, with their own configuration, state and
# spool folders in a temporary folder, on ports of their own) runs
# scripts/slurm-sequence.sh over a generated data set with sbatch --wait;
# every matte must exist exactly once and equal the single-machine run's,
# byte for byte. The daemons are stopped at the end. Needs root (slurmd runs
# the jobs as their user) and Debian's slurm-wlm and munge.
# Usage: slurm_test.sh QUILLFEN SCENEGEN
set -euo pipefail
program=$1 scenegen=$2
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs slurm-wlm and munge)"; exit 1; }
done
[[ $(id -u) -eq 0 ]] || { echo "skipped: needs root to run a Slurm node"; echo "0 passed, 0 failed, 1 skipped"; exit 0; }
work=$(mktemp -d)
pids=()
cleanup() {
  SLURM_CONF=$work/slurm.conf scontrol shutdown >/dev/null 2>&1 || true
  sleep 1
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -f $work/munged.pid ]] && kill "$(cat "$work/munged.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{state,spool,log,munge,frames,trimaps}
chmod 755 "$work"
head -c 1024 /dev/urandom > "$work/munge.key"
chmod 400 "$work/munge.key"
munged --key-file="$work/munge.key" --socket="$work/munge/socket" --pid-file="$work/munged.pid" \
  --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" -f
host=$(hostname -s)
port=$((20000 + RANDOM % 20000))
cat > "$work/slurm.conf" <<CONF
ClusterName=quillfentest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CryptoType=crypto/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" >/dev/null 2>&1 & pids+=($!)
sleep 1
slurmd -D -f "$SLURM_CONF" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 1 60); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 0.5
done
sinfo -h -o %t | grep -q idle || { echo "the Slurm node did not come up"; tail -5 "$work"/log/*.log; exit 1; }

for i in $(seq 1 5); do
  "$scenegen" "$work/scene$i" 64 48 "$i" >/dev/null
  cp "$work/scene$i/image.png" "$work/frames/f$i.png"
  cp "$work/scene$i/trimap.png" "$work/trimaps/f$i.png"
done
"$program" --sequence "$work/frames" --trimaps "$work/trimaps" --out "$work/single" >/dev/null 2>&1

QUILLFEN=$program sbatch --wait --quiet --array=1-3 --output="$work/log/task-%a.out" \
  --error="$work/log/task-%a.err" "$here/scripts/slurm-sequence.sh" \
  "$work/frames" "$work/trimaps" "$work/cluster" >/dev/null ||
  { echo "the job array failed"; cat "$work"/log/task-*; exit 1; }
done=$(cat "$work"/log/task-*.out | awk '/^Sequence: / { sum += $2 } END { print sum }')
[[ $done == 5 ]] || { echo "the array tasks did $done items, not 5"; cat "$work"/log/task-*; exit 1; }
for i in $(seq 1 5); do
  cmp -s "$work/single/f$i.png" "$work/cluster/f$i.png" || { echo "f$i differs"; exit 1; }
done
[[ $(ls "$work/cluster" | wc -l) == 5 ]] || { echo "extra files in the output"; exit 1; }
echo "1 passed, 0 failed"
