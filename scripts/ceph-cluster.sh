#!/usr/bin/env bash
# A single-machine Ceph cluster for the zorv plugin: 1 monitor, 1 manager and
# N OSDs (memstore) on 127.0.0.1, everything (data, logs, sockets, pid files,
# the plugin directory) under one scratch folder, no systemd. Run as root.
#
#   ceph-cluster.sh install          install Debian's ceph-mon, ceph-osd, ceph-mgr, ceph-common if missing
#   ceph-cluster.sh start [N]        install Ceph if missing, start the cluster (N OSDs, default 6)
#   ceph-cluster.sh stop             stop exactly the daemons this folder's pid files name
#   ceph-cluster.sh add-osds N       create and start N more OSDs
#   ceph-cluster.sh stop-osd ID...   stop OSDs (cleanly: memstore keeps its data)
#   ceph-cluster.sh start-osd ID...  start stopped OSDs again
#   ceph-cluster.sh widen-rule RULE SIZE
#                                    let crush rule RULE place SIZE chunks (Pacific's
#                                    erasure rules stop at 20: pools of 25+4 or 28+3)
#   ceph-cluster.sh env              the CEPH_CONF line for a shell: eval "$(ceph-cluster.sh env)"
#
# ZORV_CEPH_DIR (default build/ceph-cluster) is the folder, ZORV_CEPH_PLUGINS
# (default build/native/ceph) where libec_zorv.so is, ZORV_CEPH_PORT (default
# 46789) the monitor's port. The plugin directory the daemons use holds
# libec_zorv.so beside links to Ceph's own plugins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZORV_CEPH_DIR:-$root/build/ceph-cluster}
plugins=${ZORV_CEPH_PLUGINS:-$root/build/native/ceph}
port=${ZORV_CEPH_PORT:-46789}
conf=$dir/ceph.conf
export CEPH_CONF=$conf

die() { echo "ceph-cluster: $*" >&2; exit 1; }

install_ceph() {
  local missing=() p
  for p in ceph-mon ceph-osd ceph-mgr ceph-common; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The system's plugin directory, from the package that ships jerasure.
system_plugins() {
  dirname "$(dpkg -L ceph-base ceph-osd ceph-mon 2>/dev/null | grep -m1 '/erasure-code/libec_jerasure.so$')"
}

# The object classes' directory (RBD needs cls_rbd): Debian's 18.2 builds
# default to a relative path, which resolves against the daemon's folder.
system_classes() {
  dirname "$(dpkg -L ceph-base ceph-osd 2>/dev/null | grep -m1 '/rados-classes/libcls_rbd.so$')"
}

write_conf() {
  local fsid=$1
  cat > "$conf" <<EOF
[global]
fsid = $fsid
mon host = v1:127.0.0.1:$port
ms bind msgr2 = false
public network = 127.0.0.0/8
auth allow insecure global id reclaim = false
run dir = $dir/run
admin socket = $dir/run/\$name.asok
pid file = $dir/run/\$name.pid
log file = $dir/log/\$name.log
crash dir = $dir/crash
keyring = $dir/keyring
erasure code dir = $dir/plugins
osd class dir = $(system_classes)
osd erasure code plugins = jerasure lrc isa zorv
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool delete = true
mon data avail warn = 5
mon data avail crit = 1
mon warn on pool no redundancy = false
mon max pg per osd = 1000
[mon]
mon data = $dir/\$name
keyring = $dir/\$name/keyring
[mgr]
mgr data = $dir/\$name
keyring = $dir/\$name/keyring
[osd]
osd data = $dir/\$name
keyring = $dir/\$name/keyring
osd objectstore = memstore
memstore device bytes = 4294967296
osd fast shutdown = false
# The script places each OSD in the crush map itself; the OSD changes
# nothing there when it starts.
osd class update on start = false
osd crush update on start = false
osd max object size = 134217728
EOF
}

# The pid a pid file names, if that process is still one of this cluster's
# daemons (a pid the system gave to another program since is not ours).
live_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 1
  pid=$(cat "$file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$conf" || return 1
  echo "$pid"
}

# stop_daemons NAME...: TERM to each live one, then waits for them all (30 s,
# then KILL); their pid files go.
stop_daemons() {
  local name pid i pids=()
  for name in "$@"; do
    if pid=$(live_pid "$dir/run/$name.pid"); then
      kill -TERM "$pid" && pids+=("$pid")
    fi
  done
  for ((i = 0; i < 300 && ${#pids[@]} > 0; i++)); do
    local alive=()
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive+=("$pid")
    done
    pids=("${alive[@]}")
    [ ${#pids[@]} -gt 0 ] && sleep 0.1
  done
  for pid in "${pids[@]}"; do
    echo "ceph-cluster: pid $pid did not stop in 30 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  for name in "$@"; do
    rm -f "$dir/run/$name.pid"
  done
}

start_osd() {
  local id=$1
  live_pid "$dir/run/osd.$id.pid" > /dev/null && return 0
  ceph-osd -i "$id" -c "$conf" >> "$dir/log/osd.$id.out" 2>&1
}

add_osds() {
  local count=$1 i uuid id key
  for ((i = 0; i < count; i++)); do
    uuid=$(cat /proc/sys/kernel/random/uuid)
    key=$(ceph-authtool --gen-print-key)
    echo "{\"cephx_secret\": \"$key\"}" > "$dir/osd-secret.json"
    id=$(ceph osd new "$uuid" -i "$dir/osd-secret.json")
    rm -f "$dir/osd-secret.json"
    mkdir -p "$dir/osd.$id"
    ceph-authtool --create-keyring "$dir/osd.$id/keyring" --name "osd.$id" --add-key "$key" > /dev/null
    ceph-osd -i "$id" -c "$conf" --mkfs --osd-uuid "$uuid" > /dev/null 2>&1 ||
      die "osd.$id: mkfs failed (see $dir/log/osd.$id.log)"
    ceph osd crush add "osd.$id" 0.01 root=default host=localhost > /dev/null 2>&1
    start_osd "$id"
  done
}

# Waits until every OSD the map knows is up.
wait_osds_up() {
  local i total up
  for ((i = 0; i < 600; i++)); do
    read -r total up < <(ceph osd stat -f json | python3 -c 'import json,sys; s=json.load(sys.stdin); print(s["num_osds"], s["num_up_osds"])')
    [ "$total" -gt 0 ] && [ "$total" = "$up" ] && return 0
    sleep 0.5
  done
  die "only $up of $total OSDs came up"
}

start() {
  local osds=${1:-6} fsid
  install_ceph
  [ -f "$plugins/libec_zorv.so" ] || die "no libec_zorv.so in $plugins (build it: scripts/build.sh native)"
  if [ -f "$conf" ] && live_pid "$dir/run/mon.a.pid" > /dev/null; then
    die "a cluster is already running in $dir (stop it first)"
  fi
  rm -rf "$dir"
  mkdir -p "$dir/run" "$dir/log" "$dir/crash" "$dir/plugins" "$dir/mon.a" "$dir/mgr.x"
  local sys
  sys=$(system_plugins)
  ln -s "$sys"/libec_*.so "$dir/plugins/"
  ln -sf "$(readlink -f "$plugins/libec_zorv.so")" "$dir/plugins/libec_zorv.so"
  fsid=$(cat /proc/sys/kernel/random/uuid)
  write_conf "$fsid"
  # cephx: the monitor's key and the administrator's (the client's keyring);
  # the manager and each OSD get their own.
  ceph-authtool --create-keyring "$dir/mon-keys" --gen-key -n mon. --cap mon 'allow *' > /dev/null
  ceph-authtool --create-keyring "$dir/keyring" --gen-key -n client.admin --cap mon 'allow *' \
    --cap osd 'allow *' --cap mgr 'allow *' --cap mds 'allow *' > /dev/null
  ceph-authtool "$dir/mon-keys" --import-keyring "$dir/keyring" > /dev/null
  monmaptool --create --fsid "$fsid" --addv a "[v1:127.0.0.1:$port]" "$dir/monmap" > /dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" --keyring "$dir/mon-keys"
  ceph-mon -c "$conf" -i a >> "$dir/log/mon.a.out" 2>&1
  ceph auth get-or-create mgr.x mon 'allow profile mgr' osd 'allow *' mds 'allow *' > "$dir/mgr.x/keyring"
  ceph-mgr -c "$conf" -i x >> "$dir/log/mgr.x.out" 2>&1
  ceph osd set noout > /dev/null 2>&1 || true
  add_osds "$osds"
  wait_osds_up
  echo "cluster up in $dir: 1 mon, 1 mgr, $osds OSDs; export CEPH_CONF=$conf"
}

stop() {
  local kind file names
  [ -d "$dir/run" ] || return 0
  # The OSDs together, then the manager, the monitor last.
  for kind in osd mgr mon; do
    names=()
    for file in "$dir"/run/$kind.*.pid; do
      [ -e "$file" ] && names+=("$(basename "$file" .pid)")
    done
    [ ${#names[@]} -gt 0 ] && stop_daemons "${names[@]}"
  done
  return 0
}

# Rewrites one rule's max_size in the crush map (getcrushmap, crushtool,
# setcrushmap): the erasure rules Pacific makes stop at 20 chunks.
widen_rule() {
  local rule=$1 size=$2 work
  work=$(mktemp -d)
  # (getcrushmap and setcrushmap report the map's epoch on standard error.)
  ceph osd getcrushmap -o "$work/map" > "$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  crushtool -d "$work/map" -o "$work/map.txt"
  python3 - "$work/map.txt" "$rule" "$size" <<'EOF'
import re, sys
path, rule, size = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path).read()
match = re.search(r"rule " + re.escape(rule) + r" \{.*?\}", text, re.S)
if not match:
    sys.exit(f"no rule {rule} in the crush map")
body = re.sub(r"max_size \d+", "max_size " + size, match.group(0))
open(path, "w").write(text[:match.start()] + body + text[match.end():])
EOF
  crushtool -c "$work/map.txt" -o "$work/map.new"
  ceph osd setcrushmap -i "$work/map.new" > "$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  rm -rf "$work"
}

cmd=${1:-}
shift || true
case "$cmd" in
  install) install_ceph ;;
  start) start "$@" ;;
  stop) stop ;;
  add-osds) add_osds "${1:?count}"; wait_osds_up ;;
  stop-osd) stop_daemons $(printf 'osd.%s ' "$@") ;;
  start-osd) for id in "$@"; do start_osd "$id"; done ;;
  widen-rule) widen_rule "${1:?rule}" "${2:?size}" ;;
  env) echo "export CEPH_CONF=$conf" ;;
  *) sed -n '2,23p' "$0" >&2; exit 2 ;;
esac
