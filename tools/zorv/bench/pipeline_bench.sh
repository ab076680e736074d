#!/usr/bin/env bash
# The zorv tool beside its floor, in the same run: for encode, decode with m
# shards lost and verify of a file of SIZE MiB (default 1024), warm caches,
# the median of RUNS runs (default 5) of each of:
#   encode   zorv encode 10+4                vs  max(cat FILE, dd of the shards' volume with fsync)
#   decode   zorv decode, 4 shards removed   vs  max(cat of the 10 shards read, dd of FILE's size with fsync)
#   verify   zorv verify                     vs  cat of the 14 shards
#   tools/zorv/bench/pipeline_bench.sh ZORV [DIR] [SIZE_MIB] [RUNS]
# DIR (default a folder under build/) must be on the disk being measured.
set -euo pipefail
zorv=$1
dir=${2:-$(cd "$(dirname "$0")/../../.." && pwd)/build/zorv-pipeline-bench}
size=${3:-1024}
runs=${4:-5}
mkdir -p "$dir"
cd "$dir"
rm -rf set out in
head -c $((size << 20)) /dev/urandom > in

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
max() { echo "if ($1 > $2) $1 else $2" | bc; }
warm() { cat "$@" > /dev/null; }

encode_once() { rm -rf set; zorv_run encode in -o set; }
zorv_run() { "$zorv" "$@"; }
declare -a enc enc_floor dec dec_floor ver ver_floor
for ((r = 0; r < runs; r++)); do
  warm in
  enc+=("$(seconds encode_once)")
  shard_bytes=$(cat set/shard.* | wc -c)
  read_in=$(seconds cat in)
  write_shards=$(seconds dd if=/dev/zero of=floor.out bs=1M count=$((shard_bytes >> 20)) conv=fsync)
  enc_floor+=("$(max "$read_in" "$write_shards")")
  rm -f floor.out

  warm set/shard.*
  ver+=("$(seconds zorv_run verify set)")
  ver_floor+=("$(seconds cat set/shard.*)")

  mkdir -p lost && mv set/shard.00 set/shard.03 set/shard.07 set/shard.11 lost/
  warm set/shard.*
  rm -f out
  dec+=("$(seconds zorv_run decode set -o out)")
  cmp -s out in || { echo "decode gave other bytes" >&2; exit 1; }
  read_shards=$(seconds cat set/shard.*)
  write_file=$(seconds dd if=/dev/zero of=floor.out bs=1M count="$size" conv=fsync)
  dec_floor+=("$(max "$read_shards" "$write_file")")
  rm -f floor.out out
  mv lost/* set/
done
report() {  # report NAME TIMES... -- FLOORS...
  local name=$1 t f
  shift
  t=$(printf '%s\n' "${@:1:$runs}" | median)
  f=$(printf '%s\n' "${@:$((runs + 1))}" | median)
  printf '%-8s %8.2f s %8.2f s %6.2fx   (runs: %s)\n' "$name" "$t" "$f" "$(echo "$t / $f" | bc -l)" "$(printf '%s ' "${@:1:$runs}")"
}
echo "file: $size MiB in $dir; $runs runs each; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %10s %10s %7s\n' command zorv floor ratio
report encode "${enc[@]}" "${enc_floor[@]}"
report decode "${dec[@]}" "${dec_floor[@]}"
report verify "${ver[@]}" "${ver_floor[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf set out in lost
