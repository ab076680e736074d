#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the demonstration:
# encode stripes, destroy blocks, rebuild them and check every byte, natively
# and on aarch64 (under qemu).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native
"$root/scripts/build.sh" aarch64
echo "--- x86-64"
"$root/build/native/examples/zorv_demo"
echo "--- aarch64 (qemu-aarch64 -cpu neoverse-n1)"
qemu-aarch64 -cpu neoverse-n1 "$root/build/aarch64/examples/zorv_demo"
