#!/bin/bash
# The whole program as a user drives it: a real window under Xvfb, real input from xdotool.
# Drags the "Stereographic projection" panel by its title bar, ticks "Band profile", types a new
# PC x into "X=", presses "Exit", and checks what "Gui_default.ini", "Setup.ini" and the project
# file hold afterwards.
#
# usage: window_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 150 xvfb-run xdotool iconv -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-window.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" "$work/"
cd "$work"
project_before=$(iconv -f UTF-16LE -t UTF-8 si_in.gpd)

e2e_start '^Varnex of: si_in \(480x480\)' si_in.tif

# The client area (cw, ch) fixes where the lower control groups sit (GUI units are pixels / 800).

# The window takes its events in the order they were sent: a click needs no pause after it.
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; }

# 1. Drag "Stereographic projection" (925, 0) by its title bar, 40 right and 30 down.
xdotool mousemove --window "$W" 1225 10 mousedown 1
sleep 0.2
xdotool mousemove --window "$W" 1245 25
sleep 0.2
xdotool mousemove --window "$W" 1265 40 mouseup 1
sleep 0.3

# 2. "Band profile" in the tool column right of the gnomonic panel: column origin
# ((0 + 800 + 4) / 800 + 0.008, 0), box at (0, 0.57), 0.02 high.
click $(px "1.013 + 0.03") $(px "0.58")

# 3. "X=" of the PC group, origin (W / 800 - 0.985, H / 800 - 0.19), field at (0.03, 0.028),
# 0.09 x 0.027: click into it, go to the end, replace the last three digits by 600.
gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
# The window takes its events in the order they were sent: the keys need no pause between them.
# The caret shows that the typing has been taken, and goes with Return.
fx=$(px "$gx + 0.03 + 0.03")
fy=$(px "$gy + 0.028 + 0.0135")
click "$fx" "$fy"
xdotool key --window "$W" Right Right Right Right Right Right Right BackSpace BackSpace BackSpace
xdotool key --window "$W" 6 0 0
e2e_wait_caret "$fx" "$fy" 36 up
xdotool key --window "$W" Return
e2e_wait_caret "$fx" "$fy" 36 gone

[ -n "${VARNEX_E2E_SHOT:-}" ] && import -window root "$VARNEX_E2E_SHOT"
# 4. "Exit".
e2e_press_exit

[ -f Gui_default.ini ] || fail "Gui_default.ini was not written"
[ -f Setup.ini ] || fail "Setup.ini was not written"
gui=$(iconv -f UTF-16LE -t UTF-8 Gui_default.ini | tr -d '\r')
setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r')
project=$(iconv -f UTF-16LE -t UTF-8 si_in.gpd | tr -d '\r')

grep -q '^StereoPos=965,30' <<<"$gui" || fail "StereoPos: $(grep StereoPos <<<"$gui")"
grep -q '^GnomonicPos=0,0' <<<"$gui" || fail "GnomonicPos: $(grep GnomonicPos <<<"$gui")"
grep -q '^PROFILE_VIEW_VISIBLE=1' <<<"$setup" || fail "$(grep PROFILE_VIEW <<<"$setup")"
grep -q '^LAST_FILE=si_in$' <<<"$setup" || fail "$(grep LAST_FILE <<<"$setup")"
grep -q "^LAST_FOLDER=$work\$" <<<"$setup" || fail "$(grep LAST_FOLDER <<<"$setup")"
grep -q '^WINDOW_MAXIMIZED=0' <<<"$setup" || fail "$(grep WINDOW_MAXIMIZED <<<"$setup")"
grep -q '^Proj_center_x=0.600000' <<<"$project" || fail "project: $(grep Proj_center_x <<<"$project")"
# The rest of the project survived the save.
grep -q '^Nbr_of_lines=7' <<<"$project" || fail "project lost its traces"
grep -q '^Nbr_of_connections=12' <<<"$project" || fail "project lost its construction"
[ "$project" != "$project_before" ] || fail "the project was not rewritten"
echo "PASS"
