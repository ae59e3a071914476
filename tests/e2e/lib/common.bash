# Shared by the whole-program tests (sourced, not a test itself): the Xvfb session, starting the
# program on its window, and ending it with the "Exit" panel button.
# The sourcing script sets `varnex` (the binary) before calling these.

# e2e_under_xvfb SECONDS TOOL... -- ARG...: the first time through, checks the tools and runs the
# calling script again inside a fresh Xvfb display, limited to SECONDS; inside it returns. The
# screen is VARNEX_E2E_SCREEN (WIDTHxHEIGHT, 1920x1080 when unset).
e2e_under_xvfb() {
  [ -n "${VARNEX_E2E_INNER:-}" ] && return 0
  local limit=$1
  shift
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
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$W")"
  cw=$WIDTH
  ch=$HEIGHT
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

# e2e_wait_selected X Y: waits (up to 30 s) until the screen shows the selection's red within
# 20 pixels of the window point (X, Y) (the trace, or its band edges, near the pick): the frame
# that drew the selected trace has run, and with it the band profile of that trace. Slow software
# renderers under load need more than a fixed sleep.
e2e_wait_selected() {
  local ox oy
  eval "$(xdotool getwindowgeometry --shell "$W" | sed -n 's/^X=/ox=/p; s/^Y=/oy=/p')"
  for _ in $(seq 1 150); do
    import -window root -crop 41x41+$(($1 + ox - 20))+$(($2 + oy - 20)) +repage -depth 8 txt:- 2>/dev/null |
      awk -F'[(),]' '/^[0-9]/ { if ($3 > 180 && $4 < 110 && $5 < 110) n++ } END { exit !(n > 0) }' &&
      return 0
    sleep 0.2
  done
  echo "note: no selection drawn at $1,$2"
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

# e2e_type_field X Y TEXT: clicks into a numeric field, clears it, types TEXT and Return.
e2e_type_field() {
  xdotool mousemove --window "$W" "$1" "$2" click 1
  sleep 0.3
  for _ in 1 2 3 4 5 6 7; do xdotool key --window "$W" Right; sleep 0.15; done
  for _ in 1 2 3 4 5 6 7; do xdotool key --window "$W" BackSpace; sleep 0.15; done
  xdotool type --window "$W" --delay 40 -- "$3"
  sleep 0.15
  xdotool key --window "$W" Return
  sleep 0.15
}
