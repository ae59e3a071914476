#!/bin/bash
# The core workflow as a crystallographer goes through it on a fresh pattern (no project yet), in
# a real window under Xvfb with real input from xdotool: four base traces dragged along bands of
# the gnomonic panel (the construction completes them to 7 traces and 9 poles), the PC typed into
# "X=", "Y=", "Z=", "Band profile" ticked and a width stored with key S on each trace, " HV="
# ticked, the "Triclinic, aP" row of "Lattice solutions" double-clicked, "Exit". The saved
# project must hold the traces, the construction log, the PC and the widths, and `varnex solve`
# on it must find a lattice from them.
#
# usage: workflow_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 170 xvfb-run xdotool xwininfo iconv import -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-workflow.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/si_in.tif" "$work/"
cd "$work"

e2e_start '^Varnex of: si_in \(480x480\)' si_in.tif

alive() { kill -0 "$pid" 2>/dev/null || { cat varnex.out; fail "varnex ended during: $1"; }; }

# The window takes its events in the order they were sent: a click needs no pause after it.
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; }
# A message box is a window of its own: answer it with Return, then the keys go back to the
# canvas. Prints how many boxes were answered.
answer_boxes() {
  local n=0 b last=
  # Until no box is left (at most 10 s): a box that missed the key (not focused yet on a loaded
  # machine) gets it again; each box counts once.
  for _ in 1 2 3 4; do
    b=$(e2e_box)
    [ -n "$b" ] || break
    [ "$b" != "$last" ] && n=$((n + 1))
    last=$b
    e2e_answer "$b" Return
  done
  xdotool windowfocus --sync "$W" 2>/dev/null || true
  echo $n
}

# 1. Four base traces along bands of the example pattern (the gnomonic panel's content lies at
# (0, 20) with 800 x 800 pixels): the band through the two upper <110> zones, the two diagonal
# bands through the [1 -1 1] zone, and the lower nearly horizontal band.
e2e_drag 180 237 650 252
e2e_drag 160 570 650 250
e2e_drag 180 235 650 580
e2e_drag 150 500 690 520
alive "the four base traces"

# 2. The PC of the example ("X=", "Y=", "Z=" of the PC group at (W / 800 - 0.985, H / 800 -
# 0.19), fields 0.04 apart): click into the field, clear it, type the value, Return.
gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.0415") 0.519
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.0815") 0.154
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.1215") 0.486
alive "the PC fields"

# 3. "Band profile" (tool column right of the gnomonic panel), then Shift+click each of the
# seven traces and store the width the profile measured on it with S. A band the fit does not
# call good asks first; Return answers Yes (store it anyway).
click $(px "1.013 + 0.03") $(px "0.58")
asked=0
e2e_wait_profile
for t in "560 249" "300 479" "300 323" "300 506" "674 164" "100 395" "314 691"; do
  set -- $t
  e2e_shift_click "$1" "$2"
  e2e_wait_selected "$1" "$2"
  xdotool keyup shift
  edges=$(e2e_count "$1" "$2" 40 "$e2e_green")
  xdotool key --window "$W" s
  # The key is handled, after the frame in progress (slow on a software renderer, far slower on a
  # loaded machine: up to 40 s), when a question comes up or, for a good band, when the stored
  # width is drawn: the band's green edges beside the trace near the pick.
  handled=$(e2e_await_width "$1" "$2" "$edges" 40)
  echo "S at $1,$2: ${handled:-neither a question nor edges}"
  [ -n "$handled" ] || late=1
  n=$(answer_boxes)
  asked=$((asked + n))
  # Yes stores the width: its frame is drawn before the next pick.
  [ "$n" -eq 0 ] || [ "$(e2e_await_width "$1" "$2" "$edges" 20)" = stored ] ||
    echo "note: no width drawn at $1,$2"
  # After a box SDL may still hold a key or a button down and drop the next press: a click on
  # empty canvas below the gnomonic panel settles that. It is sent after every S, so that a box
  # that comes up late (answered in the next round, the events queued behind it keep their
  # order) is settled too.
  click 600 960
done
# A box that came up after a wait that saw nothing.
[ -n "${late:-}" ] && sleep 2
asked=$((asked + $(answer_boxes)))
alive "the band widths"

# 4. " HV=" of the "Lattice solution" group opens "Lattice solutions" (fresh settings: at (0, 100),
# 110 x 800); a double-click on its last row (v > 13 / 14) chooses "Triclinic, aP".
hx=$(awk -v w="$cw" 'BEGIN { printf "%d", (w / 800 - 0.491) * 800 }')
hy=$(awk -v h="$ch" 'BEGIN { printf "%d", (h / 800 - 0.146) * 800 }')
click "$hx" "$hy"
e2e_wait_solutions
xdotool mousemove --window "$W" 50 895 click --repeat 2 --delay 80 1
# The band check reports the bands the solution does not explain in a box; wait for it (the
# next frames are slow on a software renderer) and answer it.
for _ in $(seq 1 100); do
  xwininfo -root -children | grep -q '"Varnex": ()' && break
  sleep 0.1
done
answer_boxes >/dev/null
# When the box came up before the double click's second release reached the window, SDL still
# holds the button down and drops the next press: one click on empty canvas below the gnomonic
# panel settles that before "Exit".
click 600 960
alive "choosing a lattice solution"

[ -n "${VARNEX_E2E_SHOT:-}" ] && import -window root "$VARNEX_E2E_SHOT"
# 5. "Exit".
e2e_press_exit

[ -f si_in.gpd ] || fail "no project was written"
project=$(iconv -f UTF-16LE -t UTF-8 si_in.gpd | tr -d '\r')
grep -q '^Nbr_of_lines=7$' <<<"$project" || fail "$(grep Nbr_of_lines <<<"$project")"
grep -q '^Nbr_of_connections=12$' <<<"$project" || fail "$(grep Nbr_of_connections= <<<"$project")"
seeded="2,0,1 2,0,2 2,0,3 2,1,2 2,1,3 2,2,3 1,0,5 1,2,3 1,1,4 2,4,5 2,5,6 2,4,6"
i=0
for c in $seeded; do
  grep -q "^Connection\[$i\]=$c\$" <<<"$project" || fail "Connection[$i]: $(grep "^Connection\[$i\]" <<<"$project")"
  i=$((i + 1))
done
# The base traces were drawn where the drags went: trace 0 from (180, 237) towards (650, 252),
# that is nearly along x at y = 0.27 of the pattern width.
awk -F= '/^y0\[0\]=/ { y = $2 } /^b\[0\]=/ { b = $2 }
  END { exit !(y > 0.25 && y < 0.30 && b > -0.1 && b < 0.1) }' <<<"$project" ||
  fail "trace 0: $(grep -E '^(x0|y0|a|b)\[0\]=' <<<"$project" | tr '\n' ' ')"
grep -q '^Proj_center_x=0.519000$' <<<"$project" || fail "$(grep Proj_center_x <<<"$project")"
grep -q '^Proj_center_y=0.154000$' <<<"$project" || fail "$(grep Proj_center_y <<<"$project")"
grep -q '^Proj_center_z=0.486000$' <<<"$project" || fail "$(grep Proj_center_z <<<"$project")"

# One question for each band the fit does not call good: the same fit on the saved traces (the
# project keeps six decimals of each trace, so one band near a verdict's limit may flip).
notgood=$("$varnex" measure si_in.tif --json | python3 -c 'import json, sys
print(sum(t["verdict"] != "good" for t in json.load(sys.stdin)["traces"]))') ||
  fail "varnex measure failed"
[ "$asked" -ge $((notgood - 1)) ] && [ "$asked" -le $((notgood + 1)) ] && [ "$asked" -ge 1 ] ||
  fail "$asked questions for $notgood bands not called good"
# Every good band, and every other one that had a width to offer, holds a width now.
widths=$(awk -F= '/^theta\[[0-9]+\]=/ && $2 > 0.005 && $2 < 0.1 { n++ } END { print n + 0 }' <<<"$project")
[ "$widths" -ge $((7 - notgood)) ] && [ "$widths" -ge 4 ] ||
  fail "$widths traces with a band width: $(grep '^theta' <<<"$project" | tr '\n' ' ')"

# The program's own measurements give a lattice: the search finds the triclinic cell at least,
# and choosing it indexes the traces.
solved=$("$varnex" solve si_in.tif --select 13 2>&1) || fail "varnex solve: $solved"
grep -q '^13  Triclinic, aP  a=' <<<"$solved" ||
  fail "no triclinic cell ($asked questions; $(grep '^theta' <<<"$project" | tr '\n' ' ')): $solved"
grep -q '^Selected row 13' <<<"$solved" || fail "row 13 not chosen: $solved"
echo "PASS"
