#!/usr/bin/env bash
# Builds Varnex and runs every test: the engine tests, the GL tests on Mesa's software renderer
# and the whole-program tests under Xvfb. Then an address/undefined-behaviour sanitizer build of
# the engine tests, and each fuzz target for 60 seconds on its seed corpus (clang, libFuzzer).
# Usage: scripts/test.sh [--quick] (--quick skips the sanitizer build and the fuzzing).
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

  # Each fuzz target for a minute on its seed corpus; new inputs go to a scratch folder so the
  # repository's corpus stays as it is. A finding fails the run (the input is kept in build-fuzz).
  if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVARNEX_FUZZ=ON -DVARNEX_GUI=OFF -DVARNEX_TESTS=OFF -DVARNEX_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzz_pattern_image fuzz_project fuzz_key_value
    for target in image:fuzz_pattern_image project:fuzz_project key_value:fuzz_key_value; do
      corpus=${target%%:*}
      binary=${target##*:}
      scratch=$(mktemp -d)
      rm -f build-fuzz/"$binary"-crash-* build-fuzz/"$binary"-oom-* build-fuzz/"$binary"-timeout-*
      ./build-fuzz/fuzz/"$binary" -max_total_time=60 -timeout=30 -rss_limit_mb=2560 \
        -artifact_prefix="build-fuzz/$binary-" -print_final_stats=1 "$scratch" "fuzz/corpus/$corpus" \
        2>&1 | grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==|SUMMARY)' || true
      rm -rf "$scratch"
      if ls build-fuzz/"$binary"-crash-* build-fuzz/"$binary"-oom-* build-fuzz/"$binary"-timeout-* \
          >/dev/null 2>&1; then
        echo "fuzz: $binary found an input that fails: $(ls build-fuzz/"$binary"-*)"
        exit 1
      fi
    done
  fi
fi
