#!/usr/bin/env bash
# cluster_bench.sh [SECONDS] [PLUGIN_DIR]: rados bench on a single-machine
# cluster (scripts/ceph-cluster.sh, 14 memstore OSDs): write, then
# sequential read, of 4 MiB objects with 16 in flight, for plugin=zorv and
# plugin=isa at 4+2 and 10+4 (each pool alone, one after the other, in the
# order ZORV_CEPH_BENCH_PLUGINS gives, default "zorv isa"), as root.
# Then rbd bench 4 KiB random writes (16 in flight) to an image whose data
# pool is a 4+2 pool of each plugin with allow_ec_overwrites (and, on Ceph
# 20.2, one with allow_ec_optimizations too). Prints Markdown tables. Not a
# test: a one-machine cluster measures the store and the messenger far more
# than the codec.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-15}
export ZORV_CEPH_PLUGINS=${2:-${ZORV_CEPH_PLUGINS:-$root/build/native/ceph}}
export ZORV_CEPH_DIR=${ZORV_CEPH_DIR:-$root/build/ceph-cluster-bench}
cluster=$root/scripts/ceph-cluster.sh
export CEPH_CONF=$ZORV_CEPH_DIR/ceph.conf
trap '"$cluster" stop' EXIT
"$cluster" start 14 > /dev/null 2>&1
ceph config set mon mon_debug_no_require_bluestore_for_ec_overwrites true
major=$(ceph --version | sed -n 's/^ceph version \([0-9]*\)\..*/\1/p')

# Until every placement group of the pool is active+clean (the JSON form:
# the columns of the plain one differ between releases).
wait_clean() {
  local i
  for ((i = 0; i < 240; i++)); do
    ceph pg ls-by-pool "$1" -f json 2>/dev/null | python3 -c '
import json, sys
data = json.load(sys.stdin)
pgs = data["pg_stats"] if isinstance(data, dict) else data
sys.exit(0 if pgs and all(pg["state"] == "active+clean" for pg in pgs) else 1)' && return 0
    sleep 0.5
  done
}

# bandwidth_iops FILE: "MB/s IOPS" from rados bench's summary.
bandwidth_iops() {
  awk -F: '/^Bandwidth \(MB\/sec\)/ {bw = $2} /^Average IOPS/ {iops = $2} END {printf "%.1f %.0f", bw, iops}' "$1"
}

run=0
echo "| plugin | k+m | write MB/s | write IOPS | seq read MB/s | seq read IOPS |"
echo "|---|---|---:|---:|---:|---:|"
for geometry in "4 2" "10 4"; do
  read -r k m <<< "$geometry"
  for plugin in ${ZORV_CEPH_BENCH_PLUGINS:-zorv isa}; do
    run=$((run + 1)) # a new pool each time: one being deleted is not reused
    pool=bench-$plugin-$k-$m-$run
    ceph osd erasure-code-profile set "$pool" plugin=$plugin k=$k m=$m crush-failure-domain=osd
    ceph osd pool create "$pool" 16 16 erasure "$pool" > /dev/null 2>&1
    wait_clean "$pool"
    rados bench -p "$pool" "$seconds" write -b 4194304 -t 16 --no-cleanup > "$ZORV_CEPH_DIR/write.out" 2>&1
    rados bench -p "$pool" "$seconds" seq -t 16 > "$ZORV_CEPH_DIR/seq.out" 2>&1
    read -r wbw wiops <<< "$(bandwidth_iops "$ZORV_CEPH_DIR/write.out")"
    read -r rbw riops <<< "$(bandwidth_iops "$ZORV_CEPH_DIR/seq.out")"
    echo "| $plugin | $k+$m | $wbw | $wiops | $rbw | $riops |"
    ceph osd pool rm "$pool" "$pool" --yes-i-really-really-mean-it > /dev/null 2>&1
  done
done

echo
echo "| plugin | 4+2 data pool | rbd 4 KiB random write IOPS | MB/s |"
echo "|---|---|---:|---:|"
ceph osd pool create rbdmeta 8 8 replicated > /dev/null 2>&1
rbd pool init rbdmeta
modes="overwrites"
[ "$major" -ge 20 ] && modes="overwrites optimized"
for mode in $modes; do
  for plugin in ${ZORV_CEPH_BENCH_PLUGINS:-zorv isa}; do
    run=$((run + 1))
    pool=rbd-$plugin-$mode-$run
    ceph osd erasure-code-profile set "$pool" plugin=$plugin k=4 m=2 crush-failure-domain=osd
    ceph osd pool create "$pool" 16 16 erasure "$pool" > /dev/null 2>&1
    ceph osd pool set "$pool" allow_ec_overwrites true > /dev/null 2>&1
    [ "$mode" = optimized ] && ceph osd pool set "$pool" allow_ec_optimizations true > /dev/null 2>&1
    ceph osd pool application enable "$pool" rbd > /dev/null 2>&1
    wait_clean "$pool"
    rbd create --size 1G --data-pool "$pool" "rbdmeta/$pool"
    rbd bench --io-type write --io-pattern rand --io-size 4096 --io-threads 16 \
      --io-total "${ZORV_CEPH_RBD_TOTAL:-48M}" "rbdmeta/$pool" > "$ZORV_CEPH_DIR/rbd.out" 2>&1
    # "elapsed: 12   ops: 12288   ops/sec: 1010.5   bytes/sec: ..." (4 KiB each)
    iops=$(awk '/^elapsed:/ {print $6}' "$ZORV_CEPH_DIR/rbd.out")
    echo "| $plugin | $mode | ${iops%.*} | $(awk -v i="$iops" 'BEGIN {printf "%.2f", i * 4096 / 1e6}') |"
    rbd rm "rbdmeta/$pool" > /dev/null 2>&1
    ceph osd pool rm "$pool" "$pool" --yes-i-really-really-mean-it > /dev/null 2>&1
  done
done
