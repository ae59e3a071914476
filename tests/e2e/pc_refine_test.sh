#!/bin/bash
# The PC refined with the lattice, as a user meets it in a real window under Xvfb: the demo
# project opened with a wrong PC, "All with" and " HV=" ticked (the search ranks cubic F first),
# key F switches the refinement on, "Adopt" takes the refined PC, and the project saved at "Exit"
# holds the PC the demo's traces were drawn with, not the wrong one.
#
# usage: pc_refine_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 120 xvfb-run xdotool xwininfo iconv -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-pcrefine.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Under a name of its own, so that no other whole-program test finds this window by its caption.
cp "$src/examples/si_in.tif" "$work/pc_refine.tif"
cd "$work"
# The demo's PC (0.5192, 0.154, 0.4855) moved by (+0.0108, -0.009, +0.0095).
iconv -f UTF-16LE -t UTF-8 "$src/examples/si_in.gpd" |
  sed -e 's/^Proj_center_x=.*\r$/Proj_center_x=0.530000\r/' \
      -e 's/^Proj_center_y=.*\r$/Proj_center_y=0.145000\r/' \
      -e 's/^Proj_center_z=.*\r$/Proj_center_z=0.495000\r/' |
  iconv -f UTF-8 -t UTF-16LE >pc_refine.gpd
grep -q 'Proj_center_x=0.530000' <(iconv -f UTF-16LE -t UTF-8 pc_refine.gpd) || fail "the wrong PC was not written"

e2e_start '^Varnex of: pc_refine \(480x480\)' pc_refine.tif
alive() { kill -0 "$pid" 2>/dev/null || { cat varnex.out; fail "varnex ended during: $1"; }; }
# The window takes its events in the order they were sent: a click needs no pause after it.
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; }

# 1. "All with" in the tool column (origin (1.013, 0), radio at (0, 0.325), 0.02 high), which
# enables "Adopt".
click "$(px "1.013 + 0.01")" "$(px "0.335")"
# 2. " HV=" of the "Lattice solution" group, at (W / 800 - 0.491, H / 800 - 0.146).
click "$(awk -v w="$cw" 'BEGIN { printf "%d", (w / 800 - 0.491) * 800 }')" \
      "$(awk -v h="$ch" 'BEGIN { printf "%d", (h / 800 - 0.146) * 800 }')"
e2e_wait_solutions
alive "ticking All with and HV"
# 3. Key F: the PC refined with the lattice (the row ranked first: cubic F), in the frame that
# brings "PC determination" to the front (fresh settings: at (0, 0)); "Adopt" takes it only then.
xdotool key --window "$W" f
e2e_wait_front "PC determination" 100 4 40 12
alive "key F"
# 4. "Adopt" of the PC group (origin (W / 800 - 0.985, H / 800 - 0.19), button at (0.17, 0.099),
# 0.08 x 0.035).
gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
click "$(px "$gx + 0.21")" "$(px "$gy + 0.1165")"
alive "Adopt"

[ -n "${VARNEX_E2E_SHOT:-}" ] && import -window root "$VARNEX_E2E_SHOT"
e2e_press_exit

project=$(iconv -f UTF-16LE -t UTF-8 pc_refine.gpd | tr -d '\r')
# Adopted with three decimals, within 0.002 of the PC the traces were drawn with.
check() {
  awk -F= -v key="$1" -v want="$2" '$1 == key { found = 1; d = $2 - want; if (d < 0) d = -d; ok = d <= 0.002 }
    END { exit !(found && ok) }' <<<"$project" || fail "$(grep "^$1=" <<<"$project") (want $2)"
}
check Proj_center_x 0.5192
check Proj_center_y 0.154
check Proj_center_z 0.4855
echo "PASS"
