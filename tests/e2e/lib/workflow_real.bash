#!/bin/bash
# The README's walk-through on a fresh real pattern (si_out5mm: the silicon spot with the detector
# 5 mm further out), driven as a user does it, on the screen VARNEX_E2E_SCREEN: four base traces
# dragged along bands, the PC typed, "Band profile" ticked and a width stored with S on each of the
# seven traces (answering the question of each band the fit does not call good), " HV=" ticked, a row of "Lattice solutions" double-clicked, Ctrl+S, "Exit". The
# saved project must hold the traces, the construction, the PC and the widths, and Results/ the
# exported images. Run by workflow_real_*_test.sh, one screen each.
#
# usage: workflow_real.bash VARNEX_BINARY SOURCE_DIR   (from a test script in the folder above)
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")
: "${VARNEX_E2E_SCREEN:?the screen, WIDTHxHEIGHT}"

. "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_under_xvfb 170 xvfb-run xdotool xwininfo iconv import -- "$varnex" "$src"
echo "screen $VARNEX_E2E_SCREEN"

work=$(mktemp -d /tmp/varnex-e2e-real.XXXXXX)
[ -z "${VARNEX_E2E_KEEP:-}" ] && trap 'rm -rf "$work"' EXIT
cp "$src/tests/data/bands/si_out5mm.tif" "$work/"
cd "$work"

e2e_start '^Varnex of: si_out5mm \(480x480\)' si_out5mm.tif
alive() { kill -0 "$pid" 2>/dev/null || { cat varnex.out; fail "varnex ended during: $1"; }; }
# The window takes its events in the order they were sent: a click needs no pause after it.
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; }
key() { xdotool key --window "$W" "$@"; sleep 0.15; }
boxes() { xwininfo -root -children | grep -c '"Varnex": ()'; }
answer_boxes() {
  local b
  for _ in 1 2 3 4 5; do
    b=$(e2e_box)
    [ -n "$b" ] || break
    e2e_answer "$b" Return
  done
  xdotool windowfocus --sync "$W" 2>/dev/null || true
}

eval "$(xdotool getwindowgeometry --shell "$W")"
sw=${VARNEX_E2E_SCREEN%x*}
sh=${VARNEX_E2E_SCREEN#*x}
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$sw" ] && [ $((Y + HEIGHT)) -le "$sh" ] ||
  fail "the window lies off the screen: ${WIDTH}x$HEIGHT at $X,$Y"

# 1. Four base traces (the gnomonic panel shows the pattern at 800 / 480 pixels a pixel, content
# from y = 20): the band through the [0 -1 1] and [1 0 1] zones, the two diagonal bands through
# [1 -1 1], and the lower band through [1 -2 1] and [2 -1 1].
e2e_drag 134 258 704 277
e2e_drag 134 258 608 613
e2e_drag 704 277 207 597
e2e_drag 207 597 608 613
alive "the four base traces"

# 2. The PC: "X=", "Y=", "Z=" of the PC group at (W / 800 - 0.985, H / 800 - 0.19).
gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.0415") 0.520
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.0815") 0.154
e2e_type_field $(px "$gx + 0.06") $(px "$gy + 0.1215") 0.597
alive "the PC fields"

# 3. "Band profile", then Shift+click each trace (a point on it clear of the others) and S. A band
# the fit does not call good asks first; Return answers Yes (store it anyway).
click $(px "1.013 + 0.03") $(px "0.58")
e2e_wait_profile
asked=0
for t in "419 267" "250 345" "9 725" "408 605" "237 732" "561 471" "675 378"; do
  set -- $t
  # After a box SDL may drop the next press: pick again when the selection is not drawn.
  for _ in 1 2; do
    e2e_shift_click "$1" "$2"
    missed=$(e2e_wait_selected "$1" "$2")
    xdotool keyup shift
    [ -z "$missed" ] && break
    echo "$missed"
  done
  edges=$(e2e_count "$1" "$2" 40 "$e2e_green")
  xdotool key --window "$W" s
  # The key is handled when the question comes up or, for a good band, when the stored width is
  # drawn (slow on a loaded software renderer: up to 40 s).
  handled=$(e2e_await_width "$1" "$2" "$edges" 40)
  echo "S at $1,$2: ${handled:-neither a question nor edges}"
  [ -n "$handled" ] || late=1
  if [ "$(boxes)" -gt 0 ]; then
    asked=$((asked + 1))
    answer_boxes
    # Yes stores the width: its frame is drawn before the next pick.
    [ "$(e2e_await_width "$1" "$2" "$edges" 20)" = stored ] || echo "note: no width drawn at $1,$2"
  fi
done
# A box that came up after a wait that saw nothing.
[ -n "${late:-}" ] && sleep 2
[ "$(boxes)" -gt 0 ] && asked=$((asked + 1))
answer_boxes
alive "the band widths"

# 4. " HV=" of the "Lattice solution" group opens "Lattice solutions" (fresh settings: at (0, 100),
# 800 pixels tall); its bar dragged to the canvas top puts the content at y = 20, with the 14 rows
# (800 / 14 pixels apart, shrunk with the texts on a canvas less than 820 pixels tall) all on the
# canvas. A double-click on the last row chooses "Triclinic, aP", the one lattice these widths
# give.
click $(px "$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.491 }')") $(px "$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.146 }')")
e2e_wait_solutions
e2e_drag 60 110 60 5
pitch=$(awk -v h="$ch" 'BEGIN { s = (h - 20) / 800; if (s > 1) s = 1; if (s < 0.5) s = 0.5; print 800 * s / 14 }')
row_y=$(awk -v p="$pitch" 'BEGIN { printf "%d", 20 + 13.5 * p }')
[ "$row_y" -lt "$ch" ] || fail "the last row of \"Lattice solutions\" lies below the canvas ($row_y)"
[ -n "${VARNEX_E2E_SHOT:-}" ] && import -window root "$VARNEX_E2E_SHOT.$VARNEX_E2E_SCREEN.png"
xdotool mousemove --window "$W" 50 "$row_y" click --repeat 2 --delay 80 1
for _ in $(seq 1 30); do
  [ "$(boxes)" -gt 0 ] && break
  sleep 0.1
done
answer_boxes
click 600 5
alive "choosing a lattice solution"

# 5. Ctrl+S (the views' images appear in Results/, up to 10 s), then "Exit".
key ctrl+s
for _ in $(seq 1 100); do
  [ "$(find Results -name 'si_out5mm*.png' 2>/dev/null | wc -l)" -ge 3 ] && break
  sleep 0.1
done
alive "Ctrl+S"
[ "$(boxes)" -eq 0 ] || fail "Ctrl+S showed a box"
e2e_press_exit

project=$(iconv -f UTF-16LE -t UTF-8 si_out5mm.gpd | tr -d '\r')
grep -q '^Nbr_of_lines=7$' <<<"$project" || fail "$(grep Nbr_of_lines <<<"$project")"
grep -q '^Nbr_of_connections=12$' <<<"$project" || fail "$(grep Nbr_of_connections= <<<"$project")"
grep -q '^Proj_center_x=0.520000$' <<<"$project" || fail "$(grep Proj_center_x <<<"$project")"
grep -q '^Proj_center_y=0.154000$' <<<"$project" || fail "$(grep Proj_center_y <<<"$project")"
grep -q '^Proj_center_z=0.597000$' <<<"$project" || fail "$(grep Proj_center_z <<<"$project")"
# Every good band, and every other one that had a width to offer, holds a width now; each band
# the fit does not call good asked first (the same fit on the saved traces; the project keeps six
# decimals of each trace, so one band near a verdict's limit may flip).
notgood=$("$varnex" measure si_out5mm.tif --json | python3 -c 'import json, sys
print(sum(t["verdict"] != "good" for t in json.load(sys.stdin)["traces"]))') ||
  fail "varnex measure failed"
[ "$asked" -ge $((notgood - 1)) ] && [ "$asked" -le $((notgood + 1)) ] ||
  fail "$asked questions for $notgood bands not called good"
widths=$(awk -F= '/^theta\[[0-9]+\]=/ && $2 > 0.005 && $2 < 0.1 { n++ } END { print n + 0 }' <<<"$project")
[ "$widths" -ge $((7 - notgood)) ] && [ "$widths" -ge 4 ] ||
  fail "$widths traces with a band width: $(grep '^theta' <<<"$project" | tr '\n' ' ')"
# The lattice chosen: the project keeps the lattice parameters of the row.
n=$(find Results -name 'si_out5mm*.png' | wc -l)
[ "$n" -ge 3 ] || fail "Results/ holds $n images: $(find Results 2>&1)"
# The row was chosen: the exported profile of the selected trace is named by its (hkl), which
# only an indexing lattice gives, and the aP cell is what these measurements give.
ls Results/si_out5mm | grep -q '^si_out5mm_profile_(-\?[0-9]\+ -\?[0-9]\+ -\?[0-9]\+)_filter=5\.png$' ||
  fail "no indexed band profile: $(ls Results/si_out5mm | tr '\n' ' ')"
solved=$("$varnex" solve si_out5mm.tif --select 13 2>&1) || fail "varnex solve: $solved"
grep -q '^13  Triclinic, aP  a=' <<<"$solved" || fail "no triclinic cell: $solved"
echo "PASS"
