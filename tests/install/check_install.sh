#!/usr/bin/env bash
# Installs the native build into a scratch prefix and builds a small consumer
# with CMake's find_package(zorv) and with pkg-config, then runs both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

cmake -S "$here/consumer" -B "$prefix/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer-build" > /dev/null
LD_LIBRARY_PATH="$prefix/lib" "$prefix/consumer-build/consumer"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cc "$here/consumer/consumer.c" $(pkg-config --cflags --libs zorv) -o "$prefix/consumer-pc"
LD_LIBRARY_PATH="$prefix/lib" "$prefix/consumer-pc"
echo "find_package(zorv) and pkg-config --libs zorv both work"
