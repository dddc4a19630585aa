#!/bin/sh
# SPDX-License-Identifier: MIT
# Peak memory of an image upload for two image sizes (default 64 MiB and 2048 MiB), each in a
# fresh process, inside the private network namespace. The two peaks should be about equal.
#
#   bench/upload_memory.sh [SMALL_MIB [LARGE_MIB]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
small=${1:-64}
large=${2:-2048}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVONET_BUILD_BENCH=ON \
  -DTAVONET_BUILD_TESTS=OFF -DTAVONET_BUILD_TOOLS=OFF >/dev/null
cmake --build "$top/build-bench" --target upload_memory -j "$jobs" >/dev/null
for size in "$small" "$large"; do
  "$top/scripts/netns-run" "$top/build-bench/bench/upload_memory" "$size"
done
