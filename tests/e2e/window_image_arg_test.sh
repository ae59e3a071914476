#!/bin/bash
# `varnex IMAGE` while "Setup.ini" remembers another pattern: the window opens IMAGE, and the
# remembered pattern's project, never read in this run, is left exactly as it was.
#
# usage: window_image_arg_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

if [ -z "${VARNEX_E2E_INNER:-}" ]; then
  for tool in xvfb-run xdotool iconv; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
  done
  export VARNEX_E2E_INNER=1 SDL_VIDEODRIVER=x11 LANG=C.UTF-8
  exec timeout -k 10 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    bash "$0" "$varnex" "$src"
fi

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

work=$(mktemp -d /tmp/varnex-e2e-image.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/examples/si_in.tif" remembered.tif
cp "$src/examples/si_in.gpd" remembered.gpd
cp "$src/examples/si_in.tif" chosen.tif
printf 'LAST_FOLDER=%s\r\nLAST_FILE=remembered\r\nLAST_EXT=tif\r\n' "$work" | iconv -t UTF-16LE >Setup.ini
before=$(md5sum remembered.gpd)

"$varnex" chosen.tif >varnex.out 2>&1 &
pid=$!
W=$(timeout 30 xdotool search --sync --name '^Varnex of: chosen \(480x480\)$' | head -1)
[ -n "$W" ] || fail "no window with the caption \"Varnex of: chosen (480x480)\""
xdotool windowfocus --sync "$W" 2>/dev/null || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$W")"
x=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", (w / 800 - 0.15 + 0.045) * 800 }')
y=$(awk -v h="$HEIGHT" 'BEGIN { printf "%d", (h / 800 - 0.12 + 0.069) * 800 }')
xdotool mousemove --window "$W" "$x" "$y" click 1
for i in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "\"Exit\" did not end the program"
wait "$pid" || fail "varnex exited with $?: $(cat varnex.out)"
pid=

[ "$(md5sum remembered.gpd)" = "$before" ] || fail "the remembered pattern's project was rewritten"
[ -f chosen.gpd ] || fail "the chosen pattern's project was not written"
setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r')
grep -q '^LAST_FILE=chosen$' <<<"$setup" || fail "$(grep LAST_FILE <<<"$setup")"
echo "PASS"
