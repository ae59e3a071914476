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

# --- 2 to 5 on a normal start. "Gui_default.ini" holds a Help panel dragged far to the left;
# the "Funk zoom" keeps its default place (1630, 450), beyond a 1600-px canvas. Its size shows its
# text, so it is kept as stored.
printf 'HelpPos=-730,10,1\nHelpSize=560,630,1\n' | crlf | utf16 >Gui_default.ini
e2e_start '^Varnex of: si_in \(480x480\)'

# The window takes its events in the order they were sent: a click needs no pause after it.
click() { xdotool mousemove --window "$W" "$1" "$2" click 1; }
# The screen's colour at a window point, as "R,G,B".
shot() { import -window root shot.png; }
colour_at() {
  convert shot.png -format "%[fx:int(255*p{$(($1 + wx)),$(($2 + wy))}.r)],%[fx:int(255*p{$(($1 + wx)),$(($2 + wy))}.g)],%[fx:int(255*p{$(($1 + wx)),$(($2 + wy))}.b)]" info:
}

# near R,G,B R,G,B: within 8 in each component.
near() {
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, ","); split(b, q, ",");
    for (i = 1; i <= 3; i++) if (p[i] - q[i] > 8 || q[i] - p[i] > 8) exit 1 }'
}

# 2. The window lies on the screen, and a button is drawn where it is hit: "Exit" (files group
# at (W / 800 - 0.15, H / 800 - 0.12), the button at (0, 0.05), 0.09 x 0.038) shows its grey at
# both ends; e2e_press_exit at the end clicks it.
eval "$(xdotool getwindowgeometry --shell "$W")"
wx=$X
wy=$Y
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1600 ] && [ $((Y + HEIGHT)) -le 1000 ] ||
  fail "the window lies off the 1600 x 1000 screen: ${WIDTH}x$HEIGHT at $X,$Y"
shot
ex=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.15 }')
ey=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.12 + 0.05 + 0.019 }')
for f in 0.006 0.084; do
  c=$(colour_at "$(px "$ex + $f")" "$(px "$ey")")
  near "$c" 224,224,224 || fail "\"Exit\" is not drawn where it is hit: $c at $(px "$ex + $f"),$(px "$ey")"
done

# 3. A press in the gnomonic panel dragged over the stereographic panel (925, 0; content from
# y = 20) and released there turns nothing.
xdotool mousemove --window "$W" 400 400 mousedown 1
for p in "700 420" "1000 430" "1200 440" "1300 460"; do
  sleep 0.15
  xdotool mousemove --window "$W" $p
done
sleep 0.15
xdotool mouseup 1
sleep 0.4

# 4. "About" (0.1 left of "Exit") opens the About panel at (200, 200), over the tool column; a
# click on its text where the "Band profile" check box lies under it (column origin (1.013, 0),
# the box at (0, 0.57)) does not tick the box; its close box closes it.
click "$(px "$ex - 0.1 + 0.045")" "$(px "$ey")"
click "$(px "1.013 + 0.03")" "$(px "0.58")"
click $((200 + 860 - 10)) 210

# 5. F1 shows Help where its bar can be reached (brought back to x = 0): its close box at the
# right end of its bar closes it again.
xdotool key --window "$W" F1
for _ in $(seq 1 150); do
  shot
  c=$(colour_at 550 20)
  near "$c" 255,255,255 && break
  sleep 0.2
done
near "$c" 255,255,255 ||
  fail "no close cross of Help at its reachable place (550, 20): $c"
click 550 20

e2e_press_exit

setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r')
gui=$(iconv -f UTF-16LE -t UTF-8 Gui_default.ini | tr -d '\r')
project=$(iconv -f UTF-16LE -t UTF-8 si_in.gpd | tr -d '\r')
for i in 0 4 8; do
  grep -q "^rotMx\[$i\]=1.000000$" <<<"$project" || fail "the orientation turned: $(grep rotMx <<<"$project" | tr '\n' ' ')"
done
grep -q '^Nbr_of_lines=7$' <<<"$project" || fail "the project lost its traces"
grep -q '^PROFILE_VIEW_VISIBLE=0' <<<"$setup" || fail "the click on About reached \"Band profile\""
grep -q '^HelpPos=0,10,1$' <<<"$gui" || fail "Help was not brought back: $(grep HelpPos <<<"$gui")"
grep -q '^HelpSize=560,630,1$' <<<"$gui" || fail "Help's size that fits its text changed: $(grep HelpSize <<<"$gui")"
grep -q '^RadonZoomPos=1400,450,1$' <<<"$gui" || fail "the zoom is off the canvas: $(grep RadonZoomPos <<<"$gui")"
grep -q '^StereoPos=925,0,1$' <<<"$gui" || fail "a reachable panel moved: $(grep StereoPos <<<"$gui")"
grep -q '^GnomonicPos=0,0,1$' <<<"$gui" || fail "a reachable panel moved: $(grep GnomonicPos <<<"$gui")"
echo "PASS"
