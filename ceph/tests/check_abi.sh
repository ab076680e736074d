#!/usr/bin/env bash
# check_abi.sh PROBE16_DIR PROBE20_DIR [SUITE...]: the plugin's hand-written
# declarations of Ceph's interface are the release's own. For each SUITE
# (default: host, the installed release; trixie: 18.2; sid: 20.2) the DWARF
# of that release's jerasure plugin (ceph-base-dbg, fetched once by
# scripts/ceph-release.sh dwarf) and of the plugin's declarations for the
# release's generation (PROBEnn_DIR: objects compiled with -g, see
# CMakeLists.txt) must give the same facts (abi_dwarf.py): every virtual
# method of ErasureCodeInterface and ErasureCodePlugin in its vtable slot
# with its mangled name (so each parameter type), and the size and member
# offsets of every class passed across (bufferlist, bufferptr; on 20.2
# shard_id_t, shard_id_set and the shard_id_maps). With more than one
# suite, the check must also tell the two generations apart.
# Exits 77 (skipped) for host where Ceph is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=$here/../../scripts/ceph-release.sh
probe16=$1 probe20=$2
shift 2
suites=("${@:-host}")
if [ "${suites[*]}" = host ] && ! command -v ceph-osd > /dev/null; then
  echo "Ceph not installed"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generation_of() {
  case "$1" in
    16.2.* | 18.2.*) echo 16 ;;
    20.2.*) echo 20 ;;
    *) echo "no declaration for Ceph $1" >&2; return 1 ;;
  esac
}
for g in 16 20; do
  dir=probe$g
  find "${!dir}" -name '*.o' -print0 | xargs -0 "$here/abi_dwarf.py" "$g" > "$work/ours$g"
  [ -s "$work/ours$g" ] || { echo "FAIL: no DWARF facts in ${!dir}"; exit 1; }
done

status=0
for suite in "${suites[@]}"; do
  version=$("$release" version "$suite")
  g=$(generation_of "${version%%+*}")
  dwarf=$("$release" dwarf "$suite")
  "$here/abi_dwarf.py" "$g" "$dwarf" > "$work/ceph-$suite"
  if diff -u "$work/ceph-$suite" "$work/ours$g" > "$work/diff"; then
    echo "ok: Ceph $version ($suite) and abi/ generation $g agree on $(grep -c '^vtable' "$work/ours$g") vtable slots and $(grep -vc '^vtable' "$work/ours$g") layout facts"
  else
    echo "FAIL: Ceph $version ($suite) and the plugin's generation $g declarations differ (- Ceph, + plugin):"
    sed -n '3,$p' "$work/diff" | grep '^[-+]' | head -40
    status=1
  fi
  # The other generation must not pass for this release: the check can fail.
  other=$((g == 16 ? 20 : 16))
  if [ ${#suites[@]} -gt 1 ] && diff -q "$work/ceph-$suite" "$work/ours$other" > /dev/null; then
    echo "FAIL: generation $other's declarations also match Ceph $version: the check tells nothing apart"
    status=1
  fi
done
exit $status
