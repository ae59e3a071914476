#!/usr/bin/env bash
# Builds Varnex and runs it on the shipped silicon pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target varnex
exec ./build/app/varnex info examples/si_in.tif "$@"
