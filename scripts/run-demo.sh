#!/usr/bin/env bash
# Builds Varnex and opens its window on the shipped silicon pattern. The demo works on a copy in
# build/demo/ (its project and the settings files are written there), so examples/ stays as
# shipped. Without a display it prints `varnex info` of the pattern instead.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target varnex
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: showing 'varnex info' (run under xvfb-run, or with DISPLAY set, for the window)."
  exec ./build/app/varnex info examples/si_in.tif "$@"
fi
mkdir -p build/demo
for f in si_in.tif si_in.gpd; do
  [ -e "build/demo/$f" ] || cp "examples/$f" "build/demo/$f"
done
cd build/demo
exec ../app/varnex si_in.tif "$@"
