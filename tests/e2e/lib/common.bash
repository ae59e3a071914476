# Shared by the whole-program tests (sourced, not a test itself): the Xvfb session, starting the
# program on its window, and ending it with the "Exit" panel button.
# The sourcing script sets `varnex` (the binary) before calling these.
#
# The window takes its X events in the order they were sent, so input needs no pause before the
# next input. Where a step must see an effect first (a screen read, a box, a signal from outside
# the event order, a Shift held through a click), the tests wait for what the window shows: the
# first frame, a panel in front, a pick drawn, a width's band edges, a field's caret, a file
# written. Each wait has a generous bound for loaded machines and never sleeps for a thing that
# may not come.

# e2e_under_xvfb SECONDS TOOL... -- ARG...: the first time through, checks the tools and runs the
# calling script again inside a fresh Xvfb display, limited to SECONDS; inside it returns. The
# screen is VARNEX_E2E_SCREEN (WIDTHxHEIGHT, 1920x1080 when unset). ImageMagick's import, which
# the waits below read the screen with, is checked for every test.
e2e_under_xvfb() {
  [ -n "${VARNEX_E2E_INNER:-}" ] && return 0
  local limit=$1
  shift
  command -v import >/dev/null || { echo "SKIP: import is not installed"; exit 0; }
  while [ "$1" != "--" ]; do
    command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed"; exit 0; }
    shift
  done
  shift
  export VARNEX_E2E_INNER=1 SDL_VIDEODRIVER=x11 LANG=C.UTF-8
  exec timeout -k 10 "$limit" xvfb-run -a -s "-screen 0 ${VARNEX_E2E_SCREEN:-1920x1080}x24 -nolisten tcp" \
    bash "$0" "$@"
}

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# GUI units (client pixels / 800) to pixels.
px() { awk "BEGIN { printf \"%d\", ($1) * 800 + 0.5 }"; }

# e2e_start CAPTION ARG...: starts varnex with ARGs in the current folder and waits for its window,
# whose caption must match the regular expression CAPTION. Sets pid, W and the client size cw, ch.
e2e_start() {
  local caption=$1
  shift
  "$varnex" "$@" >varnex.out 2>&1 &
  pid=$!
  W=$(timeout 30 xdotool search --sync --name "$caption" | head -1)
  [ -n "$W" ] || fail "no window whose caption matches $caption"
  xdotool windowfocus --sync "$W" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$W")"
  cw=$WIDTH
  ch=$HEIGHT
  # The first frame is on the screen once the gnomonic panel's title bar shows its grey (up to
  # 30 s on a loaded machine).
  for _ in $(seq 1 150); do
    [ "$(e2e_count 400 8 6 'r > 66 && r < 86 && g > 66 && g < 86 && b > 66 && b < 86')" -gt 80 ] &&
      return 0
    sleep 0.2
  done
  echo "note: no first frame drawn"
}

# e2e_press_exit: presses "Exit" (files group at (W / 800 - 0.15, H / 800 - 0.12), the button at
# (0, 0.05), 0.09 x 0.038) and requires the program to end with status 0 within ten seconds.
e2e_press_exit() {
  local fx fy
  fx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.15 + 0.045 }')
  fy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.12 + 0.05 + 0.019 }')
  xdotool mousemove --window "$W" "$(px "$fx")" "$(px "$fy")" click 1
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null &&
    fail "\"Exit\" did not end the program; windows: $(xwininfo -root -children 2>/dev/null | grep Varnex)"
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 0 ] || { cat varnex.out; fail "varnex exited with $rc"; }
  pid=
}

# e2e_count_box X Y WIDTH HEIGHT COND: how many pixels the screen shows in the window's box with
# top-left corner (X, Y) whose colour passes COND (an awk condition on r, g, b, 0 to 255). A box
# reaching past the screen's top or left edge is cut there.
e2e_count_box() {
  local ox oy x0 y0 w=$3 h=$4
  eval "$(xdotool getwindowgeometry --shell "$W" | sed -n 's/^X=/ox=/p; s/^Y=/oy=/p')"
  x0=$(($1 + ox))
  y0=$(($2 + oy))
  [ "$x0" -ge 0 ] || { w=$((w + x0)); x0=0; }
  [ "$y0" -ge 0 ] || { h=$((h + y0)); y0=0; }
  import -window root -crop ${w}x$h+$x0+$y0 +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' "/^[0-9]/ { r = \$3; g = \$4; b = \$5; if ($5) n++ } END { print n + 0 }"
}

# e2e_count X Y HALF COND: the same for the square of half-side HALF round the point (X, Y).
e2e_count() { e2e_count_box $(($1 - $3)) $(($2 - $3)) $((2 * $3 + 1)) $((2 * $3 + 1)) "$4"; }

# e2e_wait_selected X Y: waits (up to 30 s) until the screen shows the selection's red within
# 20 pixels of the window point (X, Y) (the trace, or its band edges, near the pick): the frame
# that drew the selected trace has run, and with it the band profile of that trace. Slow software
# renderers under load need more than a fixed sleep.
e2e_wait_selected() {
  for _ in $(seq 1 150); do
    [ "$(e2e_count "$1" "$2" 20 'r > 180 && g < 110 && b < 110')" -gt 0 ] && return 0
    sleep 0.2
  done
  echo "note: no selection drawn at $1,$2"
}

# e2e_wait_front WHAT X Y WIDTH HEIGHT: waits (up to 30 s: a panel's first frame compiles its
# programs on a software renderer, and a loaded machine is slower still) until the panel WHAT is
# drawn in front of the others: its blue title bar shows in the window's box at (X, Y) (more than
# 100 pixels of it).
e2e_wait_front() {
  for _ in $(seq 1 150); do
    [ "$(e2e_count_box "$2" "$3" "$4" "$5" 'b > 180 && r < 100 && g < 100')" -gt 100 ] && return 0
    sleep 0.2
  done
  echo "note: \"$1\" was not drawn in front"
}

# e2e_wait_profile: after "Band profile" is ticked, waits until its panel is drawn (fresh settings
# place it at (0, 730); looked for anywhere below the gnomonic panel's bar).
e2e_wait_profile() { e2e_wait_front "Band profile" 195 21 11 $((ch - 21)); }

# e2e_wait_solutions: after " HV=" is ticked, waits until "Lattice solutions" is drawn (fresh
# settings place it at (0, 100)) with the rows of the search that the tick started.
e2e_wait_solutions() { e2e_wait_front "Lattice solutions" 30 102 40 16; }

# e2e_shift_click X Y: presses Shift and clicks at the window point (X, Y), leaving Shift down for
# the caller to release once the click's effect shows: a window busy drawing reads the press and
# the release of Shift in one go, and a click between them would find Shift up.
e2e_shift_click() {
  xdotool keydown shift
  xdotool mousemove --window "$W" "$1" "$2" click 1
}

# The stored band width of a trace shows as its two band edges, drawn green beside the trace.
e2e_green='g > 200 && r < 100 && b < 100'

# e2e_box: the window id of a message box on the screen, if one is up.
e2e_box() { xwininfo -root -children | awk '/"Varnex": \(\)/ { print $1; exit }'; }

# e2e_answer BOX KEY: presses KEY in the message box BOX and waits (up to 2.5 s) until the box is
# gone; fails when it is still up (a box not focused yet on a loaded machine misses the key).
e2e_answer() {
  xdotool windowfocus --sync "$1" key "$2" 2>/dev/null
  for _ in $(seq 1 25); do
    xwininfo -root -children | grep -q "^ *$1 " || return 0
    sleep 0.1
  done
  return 1
}

# e2e_await_width X Y EDGES SECONDS: after key S on the trace picked at (X, Y), or the answer to
# its question, where EDGES green pixels showed round the pick before the key: prints "asked"
# while a question is up, "stored" once the width is drawn (the band's green edges beside the
# trace near the pick), nothing when neither came within SECONDS.
e2e_await_width() {
  local end=$((SECONDS + $4))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -n "$(e2e_box)" ] && { echo asked; return; }
    [ "$(e2e_count "$1" "$2" 40 "$e2e_green")" -gt $(($3 + 5)) ] && { echo stored; return; }
    sleep 0.1
  done
}

# e2e_drag X0 Y0 X1 Y1: a left-button drag in the window, through the midpoint.
e2e_drag() {
  xdotool mousemove --window "$W" "$1" "$2" mousedown 1
  sleep 0.15
  xdotool mousemove --window "$W" $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.15
  xdotool mousemove --window "$W" "$3" "$4"
  sleep 0.15
  xdotool mouseup 1
  sleep 0.3
}

# e2e_wait_caret X Y HALF up|gone: waits (up to 30 s) until the field centred at the window point
# (X, Y), HALF pixels to each side, shows the magenta caret of its typing ("up") or shows it no
# more ("gone": Return has ended the typing, and with it every key sent before).
e2e_wait_caret() {
  local n end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    n=$(e2e_count_box $(($1 - $3)) $(($2 - 11)) $((2 * $3 + 1)) 23 'r > 200 && g < 60 && b > 200')
    if [ "$4" = up ]; then [ "$n" -gt 0 ] && return 0; else [ "$n" -eq 0 ] && return 0; fi
    sleep 0.1
  done
  echo "note: the caret of the field at $1,$2 is not $4"
}

# e2e_type_field X Y TEXT: clicks into a numeric field (0.09 wide, centred at (X, Y)), clears it,
# types TEXT and Return. The window takes its events in the order they were sent, so the keys
# need no pause between them; the caret shows when the typing has been taken and goes with Return.
e2e_type_field() {
  xdotool mousemove --window "$W" "$1" "$2" click 1
  xdotool key --window "$W" Right Right Right Right Right Right Right \
    BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --window "$W" --delay 40 -- "$3"
  e2e_wait_caret "$1" "$2" 36 up
  xdotool key --window "$W" Return
  e2e_wait_caret "$1" "$2" 36 gone
}
