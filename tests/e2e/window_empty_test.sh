#!/bin/bash
# A first start: no settings files and no pattern. The window shows the caption "Varnex of:  (0x0)",
# the "Exit" panel button ends it, and both settings files are written with an empty pattern.
#
# usage: window_empty_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")

if [ -z "${VARNEX_E2E_INNER:-}" ]; then
  for tool in xvfb-run xdotool iconv; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
  done
  export VARNEX_E2E_INNER=1 SDL_VIDEODRIVER=x11 LANG=C.UTF-8
  exec timeout -k 10 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    bash "$0" "$@"
fi

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

work=$(mktemp -d /tmp/varnex-e2e-empty.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$varnex" >varnex.out 2>&1 &
pid=$!
W=$(timeout 30 xdotool search --sync --name '^Varnex of:  \(0x0\)$' | head -1)
[ -n "$W" ] || fail "no window with the caption \"Varnex of:  (0x0)\""
xdotool windowfocus --sync "$W" 2>/dev/null || true
sleep 0.5

# "Exit": files group at (W / 800 - 0.15, H / 800 - 0.12), the button at (0, 0.05), 0.09 x 0.038.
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

[ -f Gui_default.ini ] || fail "Gui_default.ini was not written"
setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r') || fail "Setup.ini was not written"
grep -q '^LAST_FILE=$' <<<"$setup" || fail "$(grep LAST_FILE <<<"$setup")"
grep -q '^WINDOW_MAXIMIZED=0' <<<"$setup" || fail "$(grep WINDOW_MAXIMIZED <<<"$setup")"
ls ./*.gpd >/dev/null 2>&1 && fail "a project was written without a pattern"
echo "PASS"
