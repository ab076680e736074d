#!/usr/bin/env bash
# cluster_bench.sh [SECONDS] [PLUGIN_DIR]: rados bench on a single-machine
# cluster (scripts/ceph-cluster.sh, 14 memstore OSDs): write, then
# sequential read, of 4 MiB objects with 16 in flight, for plugin=zorv and
# plugin=isa at 4+2 and 10+4 (each pool alone, one after the other, in the
# order ZORV_CEPH_BENCH_PLUGINS gives, default "zorv isa"), as root.
# Prints a Markdown table. Not a test: a one-machine cluster measures the
# store and the messenger far more than the codec.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-15}
export ZORV_CEPH_PLUGINS=${2:-${ZORV_CEPH_PLUGINS:-$root/build/native/ceph}}
export ZORV_CEPH_DIR=${ZORV_CEPH_DIR:-$root/build/ceph-cluster-bench}
cluster=$root/scripts/ceph-cluster.sh
export CEPH_CONF=$ZORV_CEPH_DIR/ceph.conf
trap '"$cluster" stop' EXIT
"$cluster" start 14 > /dev/null 2>&1

# bandwidth_iops FILE: "MB/s IOPS" from rados bench's summary.
bandwidth_iops() {
  awk -F: '/^Bandwidth \(MB\/sec\)/ {bw = $2} /^Average IOPS/ {iops = $2} END {printf "%.1f %.0f", bw, iops}' "$1"
}

echo "| plugin | k+m | write MB/s | write IOPS | seq read MB/s | seq read IOPS |"
echo "|---|---|---:|---:|---:|---:|"
for geometry in "4 2" "10 4"; do
  read -r k m <<< "$geometry"
  for plugin in ${ZORV_CEPH_BENCH_PLUGINS:-zorv isa}; do
    pool=bench-$plugin-$k-$m
    ceph osd erasure-code-profile set "$pool" plugin=$plugin k=$k m=$m crush-failure-domain=osd
    ceph osd pool create "$pool" 16 16 erasure "$pool" > /dev/null 2>&1
    for ((i = 0; i < 240; i++)); do
      ceph pg ls-by-pool "$pool" 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]/ && $10 != "active+clean" {bad = 1} END {exit bad}' && break
      sleep 0.5
    done
    rados bench -p "$pool" "$seconds" write -b 4194304 -t 16 --no-cleanup > "$ZORV_CEPH_DIR/write.out" 2>&1
    rados bench -p "$pool" "$seconds" seq -t 16 > "$ZORV_CEPH_DIR/seq.out" 2>&1
    read -r wbw wiops <<< "$(bandwidth_iops "$ZORV_CEPH_DIR/write.out")"
    read -r rbw riops <<< "$(bandwidth_iops "$ZORV_CEPH_DIR/seq.out")"
    echo "| $plugin | $k+$m | $wbw | $wiops | $rbw | $riops |"
    ceph osd pool rm "$pool" "$pool" --yes-i-really-really-mean-it > /dev/null 2>&1
  done
done
