#!/usr/bin/env bash
# crc32c_cycles.sh OUT: cycles per byte of the aarch64 CRC-32C hot loop by
# llvm-mca-19's Neoverse models. Compiles the kernel for the NEON floor to
# assembly, takes the loop (label to backward branch) with the most CRC32CX
# instructions, and writes "model<TAB>cycles per byte" lines to OUT; the
# loop's bytes are 8 per CRC32CX.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aarch64-linux-gnu-g++ -DZORV_TARGET_NEON -I"$root/include" -I"$root/src" -I"$root" -march=armv8-a+crc+crypto \
  -O3 -DNDEBUG -fPIC -std=c++20 -fno-exceptions -fno-rtti -S -o "$work/crc.s" "$root/src/crc/crc32c_kernels.cpp"
# Every innermost loop (no label inside) as its lines; keep the one with the
# most CRC32CX.
awk '
  /^\.L[0-9]+:/ { label = substr($1, 1, length($1) - 1); start[label] = NR }
  { line[NR] = $0 }
  /^\tb(ne|\.ne|hi|\.hi|cs|\.cs|gt|\.gt)\t\.L[0-9]+$/ {
    target = $2
    if (target in start) {
      n = 0
      for (i = start[target] + 1; i <= NR; i++) {
        if (line[i] ~ /^\.L[0-9]+:/) { n = -1; break }
        if (line[i] ~ /crc32cx/) n++
      }
      if (n > best) { best = n; from = start[target] + 1; to = NR }
    }
  }
  END { for (i = from; i <= to; i++) if (line[i] !~ /^(#|\/\/|\t\.)/) print line[i] }
' "$work/crc.s" > "$work/loop.s"
crcs=$(grep -c crc32cx "$work/loop.s")
[ "$crcs" -gt 0 ] || { echo "crc32c_cycles.sh: no CRC32CX loop found" >&2; exit 1; }
: > "$out"
for model in neoverse-n1 neoverse-v1; do
  cycles=$(llvm-mca-19 -mtriple=aarch64 -mcpu=$model -iterations=200 "$work/loop.s" | awk '/Total Cycles/ { print $3 }')
  awk -v m=$model -v c="$cycles" -v b=$((8 * crcs)) 'BEGIN { printf "%s\t%.3f\n", m, c / 200 / b }' >> "$out"
done
