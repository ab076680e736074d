#!/usr/bin/env bash
# Ceph releases other than the host's, for the zorv plugin's tests: each runs
# in a Debian root of its own (Debian 13 "trixie" has Ceph 18.2, sid Ceph 20.2),
# prepared once per package version and kept outside the clone. Run as root.
#
#   ceph-release.sh version SUITE         the Ceph package version SUITE ships (host: the installed one)
#   ceph-release.sh prepare SUITE         build SUITE's root if it is not cached (or broken); print its image
#   ceph-release.sh run SUITE CMD [ARG]   run CMD inside SUITE's root, the repository at its own path
#   ceph-release.sh dwarf SUITE           print a file with the DWARF of SUITE's Ceph jerasure plugin
#                                         (from ceph-base-dbg; fetched once per version)
#   ceph-release.sh arm64 SUITE           print a folder with SUITE's arm64 ceph-erasure-code-tool
#                                         and its libraries, unpacked, for qemu-aarch64 -L
#   ceph-release.sh clean                 remove the cache
#
# SUITE is trixie, sid, or host (dwarf and arm64 only: the release installed
# here, fetched through the host's own package lists, which are only read).
# The cache is ZORV_CEPH_CACHE (default /var/cache/zorv-ceph); trixie's and
# sid's package lists live there too, refreshed once a day, so nothing here
# changes the host's apt sources or lists. Every mount (proc, sys, dev, the repository) is made in a private
# mount and PID namespace and vanishes with it, together with any daemon left
# running; the unpacked root is removed when the command ends.
# Inside, ZORV_CEPH_DIR is /var/tmp/zorv-cluster and ZORV_CEPH_PORT the
# suite's own (trixie 46790, sid 46791) unless the caller sets them; other
# ZORV_* variables pass through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/scripts/$(basename "$0")
cache=${ZORV_CEPH_CACHE:-/var/cache/zorv-ceph}
mirror=${ZORV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# What a root holds: the daemons, the CLI (ceph, rados, rbd), the tool
# (ceph-osd) and what the tests call besides (nm, ldd, awk, python3).
packages=ceph-mon,ceph-osd,ceph-mgr,ceph-common,binutils,mawk,procps,python3

die() { echo "ceph-release: $*" >&2; exit 1; }
# A work folder to remove however the script ends.
scratch=""
trap 'if [ -n "$scratch" ]; then rm -rf --one-file-system "$scratch"; fi' EXIT
log() { echo "ceph-release: $*" >&2; }

# What building roots needs from the host's packages, installed when missing.
host_tools() {
  local missing=() p
  for p in mmdebstrap zstd debian-archive-keyring; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  apt-get update -q > /dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" > /dev/null
}

check_suite() {
  case "$1" in
    trixie | sid) ;;
    host) [ "${2:-}" = host-ok ] || die "host needs no root: its Ceph is installed (scripts/ceph-cluster.sh install)" ;;
    *) die "unknown suite '$1' (trixie, sid, host)" ;;
  esac
}

# apt for one suite through its own configuration under the cache: its lists,
# its downloads, an empty dpkg status. Sid's Release files outlive their
# Valid-Until date on a machine whose clock runs ahead of the archive's
# snapshot, so that date is not checked (signatures still are).
suite_apt() {
  local suite=$1 tool=$2 dir=$cache/apt/$1
  shift 2
  # One apt at a time on a suite's lists (an update rewrites them).
  mkdir -p "$dir"
  flock "$dir/.lock" "$tool" -o Dir::Etc::sourcelist="$dir/sources.list" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o Dir::State::status="$dir/status" \
    -o APT::Architecture=amd64 -o APT::Architectures::=amd64 -o APT::Architectures::=arm64 \
    -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root -q "$@"
}

# Refreshes a suite's lists when they are missing or a day old.
suite_lists() {
  local suite=$1 dir=$cache/apt/$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  : >> "$dir/status"
  echo "deb [signed-by=$keyring] $mirror $suite main" > "$dir/sources.list"
  if [ -z "$(find "$dir/lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 2>/dev/null)" ]; then
    log "$suite: updating its package lists"
    suite_apt "$suite" apt-get update > "$dir/update.log" 2>&1 || { cat "$dir/update.log" >&2; die "$suite: apt-get update failed"; }
  fi
}

version() {
  local suite=$1 v
  if [ "$suite" = host ]; then
    v=$(dpkg-query -W -f='${Version}' ceph-osd 2>/dev/null) || die "Ceph is not installed on the host"
  else
    suite_lists "$suite"
    v=$(suite_apt "$suite" apt-cache show ceph-osd:amd64 | awk '/^Version:/ {print $2; exit}')
  fi
  [ -n "$v" ] || die "$suite: no ceph-osd in its package lists"
  echo "$v"
}

image_of() { echo "$cache/roots/$1-$2-amd64.tar.zst"; }

# An image is whole when its checksum, written after it was packed, holds.
image_ok() {
  [ -f "$1" ] && [ -f "$1.sha256" ] && (cd "$(dirname "$1")" && sha256sum --status -c "$1.sha256")
}

prepare() {
  local suite=$1 v image tmp start
  v=$(version "$suite")
  image=$(image_of "$suite" "$v")
  if image_ok "$image"; then
    echo "$image"
    return 0
  fi
  log "$suite: building a root with Ceph $v (a few minutes, once per version)"
  host_tools
  start=$(date +%s)
  mkdir -p "$cache/roots"
  tmp=$(mktemp "$cache/roots/.build.XXXXXX.tar.zst")
  # mmdebstrap makes its own mounts inside the target while it installs (and
  # keeps the packages' services from starting); the namespace keeps them
  # from ever reaching the host's mount table.
  if ! unshare --mount --propagation private -- mmdebstrap --mode=root --variant=apt \
      --keyring="$keyring" --aptopt='Acquire::Check-Valid-Until "false"' \
      --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
      --dpkgopt='path-exclude=/usr/share/locale/*' \
      --include="$packages" "$suite" "$tmp" "$mirror" > "$cache/roots/$suite.build.log" 2>&1; then
    tail -n 30 "$cache/roots/$suite.build.log" >&2
    rm -f "$tmp"
    die "$suite: mmdebstrap failed (log: $cache/roots/$suite.build.log)"
  fi
  mv "$tmp" "$image"
  (cd "$cache/roots" && sha256sum "$(basename "$image")" > "$image.sha256")
  # Roots of this suite's older versions are not used again.
  find "$cache/roots" -maxdepth 1 -name "$suite-*-amd64.tar.zst*" ! -name "$(basename "$image")*" -delete
  log "$suite: root of Ceph $v ready in $(($(date +%s) - start)) s"
  echo "$image"
}

# The pieces of a suite's (or the host's) packages: apt-get download into DIR.
download() {
  local suite=$1 dir=$2
  shift 2
  if [ "$suite" = host ]; then
    (cd "$dir" && apt-get -q download "$@")
  else
    (cd "$dir" && suite_apt "$suite" apt-get download "$@")
  fi
}

# The DWARF of Ceph's jerasure plugin (its codec class, through ErasureCode,
# declares the whole interface): the one .debug file of ceph-base-dbg whose
# build id is the installed libec_jerasure.so's, taken from the package once.
dwarf() {
  local suite=$1 v out work jerasure id member
  check_suite "$suite" host-ok
  v=$(version "$suite")
  out=$cache/dwarf/$suite-$v/libec_jerasure.debug
  if [ -s "$out" ]; then
    echo "$out"
    return 0
  fi
  mkdir -p "$cache/dwarf"
  work=$(mktemp -d "$cache/dwarf/.work.XXXXXX")
  scratch=$work
  log "$suite: fetching ceph-base and ceph-base-dbg $v for the plugin interface's DWARF"
  download "$suite" "$work" "ceph-base:amd64=$v" "ceph-base-dbg:amd64=$v" > "$work/download.log" 2>&1 ||
    { cat "$work/download.log" >&2; die "$suite: ceph-base-dbg $v could not be fetched"; }
  dpkg-deb --fsys-tarfile "$work"/ceph-base_*.deb | tar -x -C "$work" --wildcards '*/libec_jerasure.so'
  jerasure=$(find "$work" -name libec_jerasure.so | head -n 1)
  id=$(readelf -n "$jerasure" | awk '/Build ID:/ {print $3}')
  [ -n "$id" ] || die "$suite: libec_jerasure.so has no build id"
  member=./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  dpkg-deb --fsys-tarfile "$work"/ceph-base-dbg_*.deb | tar -x -C "$work" "$member" ||
    die "$suite: ceph-base-dbg has no $member"
  mkdir -p "$(dirname "$out")"
  mv "$work/$member" "$out"
  echo "$out"
}

# NAME:ARCH=VERSION of each package an `apt-get -s install` would unpack
# ("Inst NAME (VERSION ORIGIN [ARCH])").
inst_names() {
  sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*\[\([a-z0-9]*\)\]).*/\1:\3=\2/p'
}

# Debian's arm64 ceph-erasure-code-tool with every library it loads, unpacked
# (nothing installed, nothing of it run on the host but under qemu-aarch64).
arm64() {
  local suite=$1 v out work
  check_suite "$suite" host-ok
  v=$(version "$suite")
  out=$cache/arm64/$suite-$v
  if [ -f "$out/.complete" ]; then
    echo "$out"
    return 0
  fi
  rm -rf "$out"
  mkdir -p "$cache/arm64"
  work=$(mktemp -d "$cache/arm64/.work.XXXXXX")
  scratch=$work
  log "$suite: fetching arm64 ceph-osd $v and its libraries"
  mkdir -p "$work/debs" "$work/root"
  # The tool (in ceph-osd, taken alone) needs only libceph-common, which
  # librados2 ships: librados2's dependency closure for arm64, as apt would
  # install it on an empty system, holds every library it loads.
  local names
  if [ "$suite" = host ]; then
    names=$(apt-get -q -s -o Dir::State::status=/dev/null -o APT::Architecture=arm64 install "librados2:arm64=$v" |
            inst_names)
  else
    names=$(suite_apt "$suite" apt-get -s -o Dir::State::status=/dev/null -o APT::Architecture=arm64 install "librados2:arm64=$v" |
            inst_names)
  fi
  [ -n "$names" ] || die "$suite: no arm64 librados2 $v"
  names="$names ceph-osd:arm64=$v"
  # shellcheck disable=SC2086
  download "$suite" "$work/debs" $names > "$work/download.log" 2>&1 ||
    { cat "$work/download.log" >&2; die "$suite: arm64 packages could not be fetched"; }
  local deb
  for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
  done
  # A merged-/usr system has /lib and /bin as links into /usr; packages that
  # ship only /usr need them made here (the loader is /lib/ld-linux-aarch64.so.1).
  local d
  for d in lib bin sbin; do
    if [ ! -e "$work/root/$d" ] && [ -d "$work/root/usr/$d" ]; then
      ln -s "usr/$d" "$work/root/$d"
    fi
  done
  readelf -h "$work/root/usr/bin/ceph-erasure-code-tool" 2>/dev/null | grep -q AArch64 ||
    die "$suite: no arm64 ceph-erasure-code-tool in what was fetched"
  mv "$work/root" "$out"
  touch "$out/.complete"
  echo "$out"
}

# A run killed outright (SIGKILL, a lost machine) leaves its unpacked root in
# /var/tmp; its mounts went with its namespace. The next run removes such a
# folder when the process that made it is gone (or, without an owner file,
# when it is over a day old), on its own file system only.
remove_stale_scratch() {
  local dir pid
  for dir in /var/tmp/zorv-ceph-*.??????; do
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] || continue
    if [ -f "$dir/owner" ]; then
      pid=$(cat "$dir/owner")
      [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && continue
    elif [ -z "$(find "$dir" -maxdepth 0 -mmin +1440)" ]; then
      continue
    fi
    rm -rf --one-file-system "$dir"
  done
}

# Runs CMD in SUITE's root: unpacks its image into a scratch folder, then
# (in a new mount and PID namespace) mounts what a cluster needs and chroots.
run() {
  local suite=$1 image status=0
  shift
  [ $# -gt 0 ] || die "run $suite: no command"
  image=$(prepare "$suite")
  remove_stale_scratch
  scratch=$(mktemp -d /var/tmp/zorv-ceph-"$suite".XXXXXX)
  echo $$ > "$scratch/owner"
  mkdir "$scratch/root"
  tar -C "$scratch/root" --zstd -xf "$image"
  # --fork --pid: the command runs under PID 1 of a new namespace; when that
  # ends, the kernel ends every process left in it (daemons included), and
  # the mounts go with the namespace.
  unshare --mount --propagation private --pid --fork --mount-proc -- \
    "$self" _inside "$suite" "$scratch/root" "$@" || status=$?
  # Nothing is mounted there any more (the namespace is gone); one file
  # system only, all the same.
  rm -rf --one-file-system "$scratch"
  return $status
}

inside() {
  local suite=$1 r=$2 port
  shift 2
  mount -t proc proc "$r/proc"
  mount -t sysfs sysfs "$r/sys"
  mount --rbind /dev "$r/dev"
  mkdir -p "$r$root" "$r$cache"
  mount --bind "$root" "$r$root"
  mount --bind -o ro "$cache" "$r$cache" 2>/dev/null || mount --bind "$cache" "$r$cache"
  case "$suite" in trixie) port=46790 ;; *) port=46791 ;; esac
  local -a env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
                ZORV_CEPH_DIR=/var/tmp/zorv-cluster ZORV_CEPH_PORT=$port ZORV_CEPH_SUITE=$suite)
  local var
  while IFS= read -r var; do
    env+=("$var")
  done < <(env | grep '^ZORV_' || true)
  # The caller's folder when it is in the repository (relative paths work).
  local cwd=/
  case "$PWD/" in "$root"/*) cwd=$PWD ;; esac
  chroot "$r" /usr/bin/env -i -C "$cwd" "${env[@]}" "$@"
}

cmd=${1:-}
shift || true
case "$cmd" in
  version) check_suite "${1:?suite}" host-ok; version "$1" ;;
  prepare) check_suite "${1:?suite}"; prepare "$1" ;;
  run) check_suite "${1:?suite}"; run "$@" ;;
  dwarf) dwarf "${1:?suite}" ;;
  arm64) arm64 "${1:?suite}" ;;
  clean) rm -rf --one-file-system "$cache" ;;
  _inside) inside "$@" ;;
  *) sed -n '2,26p' "$0" >&2; exit 2 ;;
esac
