#!/usr/bin/env bash
# check_symbols.sh PLUGIN: the plugin fits the installed Ceph.
#  1. It exports the loader's two entry points and nothing else.
#  2. Every symbol it leaves undefined (the C and C++ runtimes' aside) is
#     defined by each host that loads it, ceph-osd, ceph-mon and
#     ceph-erasure-code-tool, together with libceph-common where the host
#     links it (Debian's ceph-osd carries its own copy of that code).
#  3. Each host starts with the plugin bound immediately (LD_BIND_NOW, as
#     dlopen's RTLD_NOW), and the tool loads it through Ceph's own loader.
# Exits 77 (skipped) where Ceph is not installed.
set -euo pipefail
plugin=$(readlink -f "$1")
command -v ceph-osd > /dev/null && command -v ceph-mon > /dev/null || { echo "Ceph not installed"; exit 77; }

exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "__erasure_code_init __erasure_code_version " ]; then
  echo "FAIL: the plugin exports: $exports"; exit 1
fi

# Undefined symbols that are not versioned by glibc, libstdc++ or libgcc.
needed=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | grep -vE '@(GLIBC|GLIBCXX|CXXABI|GCC)_' | sort -u)
echo "$needed" | grep -q '_ZN4ceph25ErasureCodePluginRegistry9singletonE' ||
  { echo "FAIL: the plugin does not take the registry from its host"; exit 1; }
echo "the plugin needs $(echo "$needed" | wc -l) symbols from its host"

status=0
for host in ceph-osd ceph-mon ceph-erasure-code-tool; do
  exe=$(command -v "$host")
  common=$(ldd "$exe" | awk '/libceph-common/ {print $3}')
  defined=$(nm -D --defined-only "$exe" $common | awk 'NF == 3 {sub(/@.*/, "", $3); print $3}' | sort -u)
  missing=$(comm -23 <(echo "$needed") <(echo "$defined"))
  if [ -n "$missing" ]; then
    echo "FAIL: $host lacks:"; echo "$missing" | c++filt | sed 's/^/  /'; status=1
  else
    echo "ok: $host${common:+ with $(basename "$common")} defines every symbol the plugin needs"
  fi
done

for host in ceph-osd ceph-mon; do
  if out=$(LD_BIND_NOW=1 LD_PRELOAD="$plugin" "$host" --version 2>&1); then
    echo "ok: $host starts with the plugin bound now: $out"
  else
    echo "FAIL: $host with the plugin: $out"; status=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CEPH_ARGS="--no-mon-config --erasure_code_dir=$(dirname "$plugin") --crash_dir=$work --log_file=/dev/null"
if out=$(ceph-erasure-code-tool -c /dev/null test-plugin-exists zorv 2>&1); then
  echo "ok: ceph-erasure-code-tool loads the plugin"
else
  echo "FAIL: ceph-erasure-code-tool test-plugin-exists zorv: $out"; status=1
fi
exit $status
