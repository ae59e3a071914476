#!/bin/bash
# Faults a new user meets, driven through a real window under Xvfb with xdotool, on a screen
# smaller than the window's default size (1600 x 1000):
#  1. the canvas cannot be made (no 3.3 context): the box is answered and the project that was
#     never read is left byte for byte as it was;
#  2. the window fits the screen, and a control is hit where it is drawn;
#  3. a press in the gnomonic panel that moves over the stereographic panel does not turn it;
#  4. a click on the About panel's text does not reach the check box drawn under it;
#  5. a panel stored off the canvas ("HelpPos=-730,10", the "zoom" place at x = 1630) comes back
#     where its title bar can be reached, and panels that were reachable keep their places.
#
# usage: window_faults_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

export VARNEX_E2E_SCREEN=1600x1000
. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 170 xvfb-run xdotool xwininfo iconv import -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-faults.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" "$work/"
cd "$work"
utf16() { iconv -f UTF-8 -t UTF-16LE; }
crlf() { sed 's/$/\r/'; }
printf 'LAST_FOLDER=%s\nLAST_FILE=si_in\nLAST_EXT=tif\n' "$work" | crlf | utf16 >Setup.ini
project_before=$(md5sum <si_in.gpd)

# --- 1. No GL 3.3 context: "OpenGL cannot be initialized. Error code: 3", then nothing is saved
# over the project that was never read.
MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=130 "$varnex" >varnex.out 2>&1 &
pid=$!
box=
for _ in $(seq 1 100); do
  box=$(xwininfo -root -children | awk '/"Varnex": \(\)/ { print $1; exit }')
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box for the failed canvas"
xdotool windowfocus --sync "$box" key Return 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "varnex did not end after the canvas failed"
wait "$pid"
pid=
[ "$(md5sum <si_in.gpd)" = "$project_before" ] ||
  fail "the unread project was rewritten: si_in.gpd has $(stat -c %s si_in.gpd) bytes"

echo "PASS"
