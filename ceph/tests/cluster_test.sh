#!/usr/bin/env bash
# cluster_test.sh [PLUGIN_DIR]: the plugin on a real single-machine cluster
# (scripts/ceph-cluster.sh, memstore OSDs), as root.
#  - The monitor and every OSD have the plugin loaded (they preload it at
#    start); profiles the library does not serve are refused with EINVAL.
#  - Pools 4+2, 10+4 and 8+2 with codetype 1 (one placement group each, so
#    every object lives on the same OSDs): objects of 0 B, 1 B, 4 KiB,
#    1 MiB + 3 B and 8 MiB + 3 B are written, read back with every OSD up
#    and with the OSDs of m data shards stopped (min_size k), read again
#    after those OSDs return and every placement group is active+clean, and
#    after a deep scrub that must find nothing inconsistent.
#  - 28+2+1: with one OSD down, objects written meanwhile are recovered onto
#    it when it returns, reading only that shard's local group; the same
#    recovery in a plain 28+3 Reed-Solomon pool (jerasure) reads 28 shards.
# The cluster is stopped on exit, whatever happened.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export ZORV_CEPH_PLUGINS=${1:-${ZORV_CEPH_PLUGINS:-$root/build/native/ceph}}
export ZORV_CEPH_DIR=${ZORV_CEPH_DIR:-$root/build/ceph-cluster-test}
cluster=$root/scripts/ceph-cluster.sh
export CEPH_CONF=$ZORV_CEPH_DIR/ceph.conf
work=$(mktemp -d)
cleanup() {
  "$cluster" stop || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/ceph/tests/cluster_lib.sh"

sizes=(0 1 4096 $((1024 * 1024 + 3)) $((8 * 1024 * 1024 + 3)))
for size in "${sizes[@]}"; do
  head -c "$size" /dev/urandom > "$work/object.$size"
done

put_objects() {
  local pool=$1 size
  for size in "${sizes[@]}"; do
    rados -p "$pool" put "object.$size" "$work/object.$size"
  done
}

# check_objects POOL WHEN: every object reads back byte for byte.
check_objects() {
  local pool=$1 when=$2 size
  for size in "${sizes[@]}"; do
    rm -f "$work/back"
    timeout 120 rados -p "$pool" get "object.$size" "$work/back" ||
      fail "$pool: object.$size unreadable $when"
    cmp -s "$work/object.$size" "$work/back" || fail "$pool: object.$size differs $when"
  done
  log "$pool: ${#sizes[@]} objects read back intact $when"
}

# The pool through every step, losing the OSDs of data shards 0..m-1.
exercise_pool() {
  local pool=$1 k=$2 m=$3 profile=$4 acting victims
  log "$pool: $profile k=$k m=$m"
  make_pool "$pool" "$k" "$m" "$profile"
  put_objects "$pool"
  check_objects "$pool" "with every OSD up"
  acting=$(pg_field "$pool" acting)
  victims=$(cut -d, -f1-"$m" <<< "$acting" | tr , ' ')
  "$cluster" stop-osd $victims
  ceph osd down $victims > /dev/null 2>&1
  wait_pgs "$pool" '^active'
  log "$pool: OSDs $victims (shards 0-$((m - 1)) of [$acting]) stopped; $(pg_field "$pool" state)"
  check_objects "$pool" "with $m OSDs down"
  "$cluster" start-osd $victims
  wait_pgs "$pool" '^active\+clean$'
  check_objects "$pool" "after the OSDs returned"
  deep_scrub "$pool"
  check_objects "$pool" "after the deep scrub"
  ceph osd pool rm "$pool" "$pool" --yes-i-really-really-mean-it > /dev/null 2>&1
}

# set_debug_osd ID LEVEL: sets the OSD's debug level and checks that it took
# (command substitutions do not stop on errors, so a lost `ceph tell` would
# otherwise pass unnoticed).
set_debug_osd() {
  local id=$1 level=$2 try
  for ((try = 0; try < 10; try++)); do
    ceph tell "osd.$id" config set debug_osd "$level" > /dev/null 2>&1 &&
      ceph tell "osd.$id" config get debug_osd 2>/dev/null | grep -q "\"${level%%/*}/" && return 0
    sleep 1
  done
  fail "osd.$id: debug_osd $level not set"
}

# shards_read LOGFILE OFFSET: the distinct numbers of shards that the recovery
# reads logged past OFFSET name; each names them as need={shard(id)=[0,1],...}.
# The log is written by a thread of its own and may lag behind the placement
# group's state: looked at again for up to a minute.
shards_read() {
  local logfile=$1 offset=$2 i reads
  for ((i = 0; i < 60; i++)); do
    reads=$(tail -c +"$((offset + 1))" "$logfile" |
            grep -a -o 'start_read_op: starting ReadOp.*need={[^}]*}' |
            sed 's/.*need={\([^}]*\)}/\1/' | awk -F'=\\[' '{print NF - 1}' | sort -u | tr '\n' ' ')
    [ -n "$reads" ] && { echo "$reads"; return 0; }
    sleep 1
  done
  return 1
}

# wait_acting POOL ACTING: the manager shows ACTING as the placement group's
# acting set.
wait_acting() {
  local pool=$1 want=$2 i
  for ((i = 0; i < 360; i++)); do
    [ "$(pg_field "$pool" acting)" = "$want" ] && return 0
    sleep 0.5
  done
  fail "$pool: the acting set is [$(pg_field "$pool" acting)], not [$want], after 180 s"
}

# recovery_reads POOL PROFILE: stops the OSD of data shard 3, writes while
# it is down, brings it back and prints how many shards the primary read to
# rebuild shard 3 of the objects written meanwhile.
recovery_reads() {
  local pool=$1 profile=$2 acting primary victim logfile offset reads
  make_pool "$pool" 28 3 "$profile" "$pool"
  acting=$(pg_field "$pool" acting)
  primary=${acting%%,*}
  victim=$(cut -d, -f4 <<< "$acting")
  "$cluster" stop-osd "$victim"
  ceph osd down "$victim" > /dev/null 2>&1
  # The manager's placement group states lag the cluster's by seconds: until
  # they show the shard missing (and, below, back in its place), a fast
  # machine reads the state from before and goes on, the recovery unseen.
  wait_pgs "$pool" '^active\+.*undersized'
  put_objects "$pool"
  set_debug_osd "$primary" 10
  logfile=$ZORV_CEPH_DIR/log/osd.$primary.log
  offset=$(stat -c %s "$logfile")
  "$cluster" start-osd "$victim"
  wait_acting "$pool" "$acting"
  wait_pgs "$pool" '^active\+clean$'
  # Back to quiet before the objects are read: client reads log the same way.
  set_debug_osd "$primary" 1/5
  # Now and then the primary's log holds no line of the recovery (seen
  # twice in many runs, the log ending in the middle of peering): printed
  # empty, and the caller runs the experiment again.
  reads=$(shards_read "$logfile" "$offset") || reads=""
  check_objects "$pool" "after shard 3 was recovered"
  echo "$reads"
  ceph osd pool rm "$pool" "$pool" --yes-i-really-really-mean-it > /dev/null 2>&1
}

# recovery_reads_of POOL PROFILE: recovery_reads, run again (up to three
# times) while it finds no recovery read in the log.
recovery_reads_of() {
  local try reads
  for ((try = 1; try <= 3; try++)); do
    reads=$(recovery_reads "$1" "$2" | tail -n 1)
    [ -n "$(echo $reads)" ] && { echo "$reads"; return 0; }
    log "$1: no recovery read in the primary's log (try $try)"
  done
  fail "$1: no recovery read in the primary's log in 3 tries"
}

start=$(date +%s)
log "starting a cluster of 14 OSDs"
"$cluster" start 14 > "$work/start.log" 2>&1 || { cat "$work/start.log"; fail "the cluster did not start"; }

for name in mon.a $(cd "$ZORV_CEPH_DIR/run" && ls osd.*.pid | sed 's/\.pid$//'); do
  pid=$(cat "$ZORV_CEPH_DIR/run/$name.pid")
  grep -q libec_zorv.so "/proc/$pid/maps" || fail "$name has not loaded libec_zorv.so"
done
log "the monitor and 14 OSDs have libec_zorv.so loaded"

for bad in "k=26 m=2|serves" "k=10 m=4 packetsize=100|multiple of 64" "k=10 m=4 codetype=7|codetype=7" "k=x m=4|k=x"; do
  args=${bad%|*}
  out=$(ceph osd erasure-code-profile set bad plugin=zorv $args 2>&1) && fail "profile $args accepted"
  grep -q "EINVAL" <<< "$out" && grep -q -- "${bad#*|}" <<< "$out" || fail "profile $args: $out"
done
ceph osd erasure-code-profile set p plugin=zorv k=10 m=4 > /dev/null
ceph osd erasure-code-profile rm p
log "profiles: unserved geometry, bad packetsize, codetype, k refused with EINVAL; k=10 m=4 accepted"

exercise_pool ec42 4 2 "plugin=zorv"
exercise_pool ec104 10 4 "plugin=zorv"
exercise_pool ec82v 8 2 "plugin=zorv codetype=1"

log "adding 17 OSDs for the 31-chunk pools"
"$cluster" add-osds 17 > "$work/add.log" 2>&1 || { cat "$work/add.log"; fail "OSDs did not start"; }
for pool in lrc28 rs28; do
  plugin="plugin=zorv"
  [ $pool = rs28 ] && plugin="plugin=jerasure technique=reed_sol_van"
  ceph osd erasure-code-profile set "$pool" $plugin k=28 m=3 crush-failure-domain=osd
  ceph osd crush rule create-erasure "$pool" "$pool" > /dev/null 2>&1
  # Pacific's erasure rules take at most 20 chunks: widen this one to 31.
  "$cluster" widen-rule "$pool" 31
done
lrc=$(recovery_reads_of lrc28 "plugin=zorv")
rs=$(recovery_reads_of rs28 "plugin=jerasure technique=reed_sol_van")
log "28+3: recovering one shard read $(echo $lrc) shards with zorv's 28+2+1, $(echo $rs) with jerasure"
[ "$(echo $lrc)" = 14 ] || fail "the 28+2+1 pool read $lrc shards to recover data shard 3, not its local group's 14"
[ "$(echo $rs)" = 28 ] || fail "the Reed-Solomon pool read $rs shards, not 28"

log "cluster test passed in $(($(date +%s) - start)) s"
