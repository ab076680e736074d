# Functions the cluster tests share (sourced): waiting for placement groups,
# making single-placement-group pools, deep scrubs. The caller sets
# CEPH_CONF and defines nothing of these names.

log() { echo "[$(date +%T)] $*" >&2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# pg_field POOL FIELD: one line per placement group of POOL (the manager
# may answer with nothing while it catches up: asked again then).
pg_field() {
  local try
  for ((try = 0; try < 20; try++)); do
    ceph pg ls-by-pool "$1" -f json 2>/dev/null | python3 -c '
import json, sys
data = json.load(sys.stdin)
for pg in (data["pg_stats"] if isinstance(data, dict) else data):
    value = pg[sys.argv[1]]
    print(",".join(map(str, value)) if isinstance(value, list) else value)' "$2" 2>/dev/null && return 0
    sleep 0.5
  done
  fail "ceph pg ls-by-pool $1 gives no placement groups"
}

# wait_pgs POOL STATE-REGEX [SECONDS]: every placement group's state matches.
wait_pgs() {
  local pool=$1 want=$2 limit=${3:-180} i states
  for ((i = 0; i < limit * 2; i++)); do
    states=$(pg_field "$pool" state)
    if [ -n "$states" ] && ! grep -vqE "$want" <<< "$states"; then
      return 0
    fi
    sleep 0.5
  done
  fail "$pool: placement groups are '$states', not $want, after $limit s"
}

deep_scrub() {
  local pool=$1 pg before i
  pg=$(pg_field "$pool" pgid)
  before=$(pg_field "$pool" last_deep_scrub_stamp)
  ceph pg deep-scrub "$pg" > /dev/null 2>&1
  for ((i = 0; i < 240; i++)); do
    [ "$(pg_field "$pool" last_deep_scrub_stamp)" != "$before" ] && break
    sleep 0.5
  done
  [ "$(pg_field "$pool" last_deep_scrub_stamp)" != "$before" ] || fail "$pool: deep scrub of $pg did not run"
  pg_field "$pool" state | grep -q inconsistent && fail "$pool: deep scrub found $pg inconsistent"
  [ "$(rados list-inconsistent-pg "$pool")" = "[]" ] || fail "$pool: inconsistent: $(rados list-inconsistent-pg "$pool")"
  log "$pool: deep scrub of $pg found nothing inconsistent"
}

# make_pool POOL K M PROFILE [RULE]: a pool of one placement group.
make_pool() {
  local pool=$1 k=$2 m=$3 profile=$4 rule=${5:-}
  ceph osd erasure-code-profile set "$pool" $profile "k=$k" "m=$m" crush-failure-domain=osd
  ceph osd pool create "$pool" 1 1 erasure "$pool" $rule > /dev/null 2>&1 || fail "$pool: not created"
  ceph osd pool set "$pool" min_size "$k" > /dev/null 2>&1
  wait_pgs "$pool" '^active\+clean$'
}

