#!/usr/bin/env bash
# Builds Varnex and runs every test: the engine tests, the GL tests on Mesa's software renderer
# and the whole-program tests under Xvfb. Then an address/undefined-behaviour sanitizer build of
# the engine tests. Usage: scripts/test.sh [--quick] (--quick skips the sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
export MESA_SHADER_CACHE_DIR="$PWD/build/mesa-cache"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ "${1:-}" != "--quick" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_SANITIZE=ON \
    -DVARNEX_GUI=OFF -DVARNEX_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L engine --timeout 600
fi
