#!/bin/bash
# The PC read-out line above the pattern-centre group, used as a user uses it in a real window
# under Xvfb: the button before the line steps from "Bruker" to "EDAX", a PC typed in EDAX's
# convention (y* from the bottom edge) and ended with Return becomes the PC, and the project saved
# at "Exit" holds it in pattern units.
#
# usage: pc_readout_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 120 xvfb-run xdotool xwininfo iconv -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-pcreadout.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Under a name of its own, so that no other whole-program test running at the same time finds
# this window by its caption.
cp "$src/examples/si_in.tif" "$work/pc_line.tif"
cp "$src/examples/si_in.gpd" "$work/pc_line.gpd"
cd "$work"

e2e_start '^Varnex of: pc_line \(480x480\)' pc_line.tif
alive() { kill -0 "$pid" 2>/dev/null || { cat varnex.out; fail "varnex ended during: $1"; }; }

# The PC group's origin is (W / 800 - 0.985, H / 800 - 0.19); the convention button lies at
# (0, -0.047), 0.065 x 0.027, the line at (0.07, -0.047), 0.2 x 0.027.
gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
xdotool mousemove --window "$W" "$(px "$gx + 0.0325")" "$(px "$gy - 0.0335")" click 1
sleep 0.3
alive "the convention button"
# The window takes its events in the order they were sent: the keys need no pause between them.
# The caret shows that the typing has been taken, and goes with Return.
lx=$(px "$gx + 0.17")
ly=$(px "$gy - 0.0335")
xdotool mousemove --window "$W" "$lx" "$ly" click 1
xdotool key --window "$W" $(for _ in $(seq 1 25); do printf 'Right '; done)
xdotool key --window "$W" $(for _ in $(seq 1 25); do printf 'BackSpace '; done)
xdotool type --window "$W" --delay 40 -- "0.5 0.8 0.45"
e2e_wait_caret "$lx" "$ly" 80 up
xdotool key --window "$W" Return
e2e_wait_caret "$lx" "$ly" 80 gone
alive "typing a PC"

e2e_press_exit
project=$(iconv -f UTF-16LE -t UTF-8 pc_line.gpd | tr -d '\r')
# EDAX (0.5, 0.8, 0.45) on a square pattern: 0.2 of the width down from the top edge.
grep -q '^Proj_center_x=0.500000$' <<<"$project" || fail "$(grep Proj_center_x <<<"$project")"
grep -q '^Proj_center_y=0.200000$' <<<"$project" || fail "$(grep Proj_center_y <<<"$project")"
grep -q '^Proj_center_z=0.450000$' <<<"$project" || fail "$(grep Proj_center_z <<<"$project")"
echo "PASS"
