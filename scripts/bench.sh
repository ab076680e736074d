#!/usr/bin/env bash
# The benchmark, in one command: installs what it needs (ISA-L, gnuplot, and
# the arm64 ISA-L unpacked into the build tree), builds both targets and the
# instruction-count plugin, times every workload natively, counts aarch64
# instructions per call under qemu, and writes docs/performance.md and
# docs/performance.svg.
#
#   scripts/bench.sh            everything (about 15 minutes on 2 cores)
#   BENCH_JOBS=N                counted runs in parallel (default: nproc)
#   BENCH_FILTER=TEXT           only the workloads whose arguments contain TEXT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The shared tools sit beside the project folder (one level further up from a
# worktree under wt/); INSN_COUNT_TOOLS names them elsewhere.
tools=${INSN_COUNT_TOOLS:-}
for d in "$root/../shared/tools/insn-count" "$root/../../shared/tools/insn-count"; do
  [ -z "$tools" ] && [ -x "$d/insns.sh" ] && tools=$(cd "$d" && pwd)
done
[ -n "$tools" ] || { echo "bench.sh: ../shared/tools/insn-count not found (set INSN_COUNT_TOOLS)" >&2; exit 1; }
results=$root/build/bench-results
jobs=${BENCH_JOBS:-$(nproc)}
filter=${BENCH_FILTER:-}

"$root/scripts/setup.sh"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in libisal-dev gnuplot-nox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# arm64 ISA-L cannot be installed beside the amd64 one: unpack it.
isal=$root/build/isal-arm64
if [ ! -e "$isal/root/usr/include/isa-l/erasure_code.h" ]; then
  mkdir -p "$isal" && rm -rf "$isal/root"
  (cd "$isal" && apt-get download libisal2:arm64 libisal-dev:arm64)
  for deb in "$isal"/*.deb; do dpkg -x "$deb" "$isal/root"; done
fi

"$root/scripts/build.sh" native
"$root/scripts/build.sh" aarch64 -DZORV_ISAL_ROOT="$isal/root"
"$tools/build.sh"
native=$root/build/native/bench/zorv_bench
cross=$root/build/aarch64/bench/zorv_bench
[ -x "$native" ] && [ -x "$cross" ] || { echo "bench.sh: zorv_bench was not built (ISA-L missing?)" >&2; exit 1; }

rm -rf "$results"
mkdir -p "$results/counts"

echo "=== x86-64: timing every workload"
"$native" native "$filter" > "$results/native.tsv"
"$native" tables > "$results/tables-native.tsv"

echo "=== aarch64: counting instructions per call (insns.sh -d, qemu -cpu neoverse-n1)"
prefix=/usr/aarch64-linux-gnu
qemu-aarch64 -cpu neoverse-n1 -L "$prefix" -E LD_LIBRARY_PATH=/lib "$cross" tables > "$results/tables-aarch64.tsv"
# One counted workload: "N<TAB>args" -> counts/<line>: "args<TAB>status<TAB>insns per call".
count_one() {
  local line=$1 n=$2 args=$3 out status count
  out=$results/counts/$line.out
  # shellcheck disable=SC2086
  if count=$("$tools/insns.sh" -d -o "$out" "$n" "$cross" $args @N 2>"$results/counts/$line.err"); then
    status=$(tail -n 1 "$out")
  else
    status=mismatch count=0
    echo "FAILED: $args ($(tail -n 1 "$results/counts/$line.err"))" >&2
  fi
  [ "$status" = ok ] || count=0
  printf '%s\t%s\t%s\n' "$args" "$status" "$count" > "$results/counts/$line.tsv"
  printf '%-40s %s %s\n' "$args" "$status" "$count" >&2
}
export -f count_one
export results tools cross
"$native" list | grep -F -- "$filter" | awk -F '\t' '{ printf "%05d\t%s\t%s\n", NR, $1, $2 }' > "$results/counted.list"
tr '\t' '\n' < "$results/counted.list" | tr '\n' '\0' |
  xargs -0 -n 3 -P "$jobs" bash -c 'count_one "$@"' _
cat "$results"/counts/*.tsv > "$results/counted.tsv"

{
  echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git -C "$root" rev-parse --short HEAD)."
  echo "x86-64: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, shared with"
  echo "other work, so the GB/s are indicative only; $(c++ --version | head -1)."
  echo "aarch64: $(aarch64-linux-gnu-g++ --version | head -1), $(qemu-aarch64 --version | head -1),"
  echo "\`-cpu neoverse-n1\`, ISA-L $(dpkg-query -W -f='${Version}' libisal-dev) (Debian, arm64 unpacked)."
  echo
  echo "Each figure is checked in the same run: libzorv's parity is recomputed by its decode (all parities lost) and the worst pattern"
  echo "is rebuilt byte for byte; ISA-L's stripes are rebuilt by its own decode; both checksums are compared"
  echo "with a table-driven model; copies are compared with their source; all before the measured calls and"
  echo "again after them. ISA-L encodes with \`gf_gen_cauchy1_matrix\` + \`ec_init_tables\` (set-up once);"
  echo "its decode is what a user writes, counted per call: \`gf_invert_matrix\` of the surviving rows,"
  echo "\`ec_init_tables\`, \`ec_encode_data\`. The worst pattern is m lost data blocks spread over the stripe"
  echo "(with m > k: all data and the last parities). All stripes use 4,096-byte packets."
  echo
  echo "Counted iterations: N = 10 (and 2N = 20) for 4 KiB stripes and buffers, N = 1 (and 2) for 1 MiB ones"
  echo "and the load; the count is exact, so N only has to keep the argument's length equal. Under the"
  echo "counter every geometry runs at 4 KiB; 1 MiB stripes run for the geometries the goals name (their"
  echo "emulation costs 256 times more and, for encode, gives the same instructions per byte)."
  echo "Table bytes: heap growth across \`dlopen\` (\`mallinfo2\`, includes the loader's own few KiB) and the"
  echo "memory size of the library's loaded segments (\`dl_iterate_phdr\`)."
  echo
} > "$results/notes.md"

mkdir -p "$root/docs"
"$native" report "$results" "$root/docs"
gnuplot -e "data='$results/chart.dat'; out='$root/docs/performance.svg'" "$root/bench/performance.gp"
echo "wrote docs/performance.md and docs/performance.svg"
grep -E '^Met ' "$root/docs/performance.md"
