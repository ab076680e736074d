#!/usr/bin/env bash
# Builds every target and runs every test: native, native under the
# sanitizers, and aarch64 under qemu; then checks that an installed copy is
# found by CMake's find_package and by pkg-config.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

for build in native asan aarch64; do
  echo "=== $build: build"
  "$root/scripts/build.sh" "$build"
  echo "=== $build: test"
  (cd "$root/build/$build" && ctest --output-on-failure -j 2)
done

echo "=== install: find_package and pkg-config"
"$root/tests/install/check_install.sh" "$root/build/native"
