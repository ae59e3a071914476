#!/bin/bash
# Saves that cannot happen the usual way, in a real window under Xvfb: the PC is typed into "X="
# (an edit the project must keep), then the program ends, and the files are checked afterwards.
#   1. The pattern's folder takes no new file, the project may be written: it is rewritten in
#      place at Exit, without a box and without leftovers.
#   2. The project is write-protected (0444): Exit asks, "No" leaves the file exactly as it was.
#   3. The disk is full (a small tmpfs, root only): Exit asks, "Yes" opens the file chooser (a
#      stand-in for zenity on PATH answers with a path elsewhere) and the project is saved there;
#      the full disk keeps the old project whole.
#   4. SIGHUP (the terminal closed) saves everything as the close box does.
#
# usage: save_failures_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 170 xvfb-run xdotool xwininfo iconv md5sum -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-save.XXXXXX)
mnt=
locked=
cleanup() {
  [ -n "$locked" ] && { chattr -i "$locked" 2>/dev/null; chmod 755 "$locked" 2>/dev/null; }
  [ -n "$mnt" ] && umount "$mnt" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The "X=" field of the PC group (at (W / 800 - 0.985, H / 800 - 0.19)): click, clear, type, Return.
type_pc_x() {
  local gx gy x y
  gx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.985 }')
  gy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.19 }')
  x=$(px "$gx + 0.06")
  y=$(px "$gy + 0.0415")
  # The window takes its events in the order they were sent; the caret shows that the typing has
  # been taken, and goes with Return (a SIGHUP comes outside that order).
  xdotool mousemove --window "$W" "$x" "$y" click 1
  for _ in 1 2 3 4 5 6 7; do xdotool key --window "$W" Right; done
  for _ in 1 2 3 4 5 6 7; do xdotool key --window "$W" BackSpace; done
  xdotool type --window "$W" --delay 40 -- "$1"
  e2e_wait_caret "$x" "$y" 36 up
  xdotool key --window "$W" Return
  e2e_wait_caret "$x" "$y" 36 gone
}

box() { xwininfo -root -children | awk '/"Varnex": \(\)/ { print $1; exit }'; }

# Presses "Exit"; KEY answers the box that must come up (empty: no box may come up). The program
# must end with status 0.
exit_answering() {
  local key=$1 fx fy b=
  fx=$(awk -v w="$cw" 'BEGIN { print w / 800 - 0.15 + 0.045 }')
  fy=$(awk -v h="$ch" 'BEGIN { print h / 800 - 0.12 + 0.05 + 0.019 }')
  xdotool mousemove --window "$W" "$(px "$fx")" "$(px "$fy")" click 1
  for _ in $(seq 1 100); do
    b=$(box)
    [ -n "$b" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$key" ]; then
    [ -n "$b" ] || { cat varnex.out; fail "no box came up at Exit"; }
    xdotool windowfocus --sync "$b" key "$key" 2>/dev/null
  elif [ -n "$b" ]; then
    fail "a box came up at Exit"
  fi
  await_end "Exit"
}

# await_end WHAT: the program must end with status 0 within ten seconds of WHAT.
await_end() {
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after $1"
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" -eq 0 ] || { cat varnex.out; fail "after $1 varnex exited with $rc"; }
}

pc_x() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' | grep '^Proj_center_x='; }

# 1. A folder that takes no new file (immutable for root, 0555 for others).
mkdir ro
cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" ro/
chmod 666 ro/si_in.gpd
locked="$work/ro"
if [ "$(id -u)" -eq 0 ]; then chattr +i ro || fail "cannot make a folder immutable"; else chmod 555 ro; fi
touch ro/probe 2>/dev/null && fail "the folder still takes new files"
e2e_start '^Varnex of: si_in \(480x480\)' ro/si_in.tif
type_pc_x 0.444
exit_answering ""
[ "$(pc_x ro/si_in.gpd)" = "Proj_center_x=0.444000" ] || fail "in place: $(pc_x ro/si_in.gpd)"
[ "$(ls -A ro | tr '\n' ' ')" = "si_in.gpd si_in.tif " ] || fail "left in the folder: $(ls -A ro)"
if [ "$(id -u)" -eq 0 ]; then chattr -i ro; else chmod 755 ro; fi
locked=

# 2. A write-protected project: asked at Exit, "No" keeps it.
mkdir wp
cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" wp/
chmod 444 wp/si_in.gpd
before=$(md5sum <wp/si_in.gpd)
e2e_start '^Varnex of: si_in \(480x480\)' wp/si_in.tif
type_pc_x 0.333
exit_answering Escape
[ "$(md5sum <wp/si_in.gpd)" = "$before" ] || fail "the write-protected project was changed"
[ "$(stat -c %a wp/si_in.gpd)" = "444" ] || fail "its mode changed to $(stat -c %a wp/si_in.gpd)"

# 3. A full disk; the project is saved where the chooser says.
if [ "$(id -u)" -eq 0 ] && mkdir full && mount -t tmpfs -o size=512k tmpfs full 2>/dev/null; then
  mnt="$work/full"
  cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" full/
  before=$(md5sum <full/si_in.gpd)
  dd if=/dev/zero of=full/filler bs=4k 2>/dev/null
  mkdir bin
  printf '#!/bin/sh\necho "%s/elsewhere.gpd"\n' "$work" >bin/zenity
  chmod 755 bin/zenity
  PATH="$work/bin:$PATH" e2e_start '^Varnex of: si_in \(480x480\)' full/si_in.tif
  type_pc_x 0.222
  exit_answering Return
  [ "$(md5sum <full/si_in.gpd)" = "$before" ] || fail "the project on the full disk was changed"
  [ -f elsewhere.gpd ] || { cat varnex.out; fail "the project was not saved elsewhere"; }
  [ "$(pc_x elsewhere.gpd)" = "Proj_center_x=0.222000" ] || fail "elsewhere: $(pc_x elsewhere.gpd)"
  grep -q '^Nbr_of_lines=7$' <(iconv -f UTF-16LE -t UTF-8 elsewhere.gpd | tr -d '\r') ||
    fail "elsewhere.gpd lacks the traces"
  ls -A full | grep -q '\.tmp-' && fail "temporary files left on the full disk: $(ls -A full)"
  umount full
  mnt=
else
  echo "note: the full-disk case needs root and tmpfs; skipped"
fi

# 4. SIGHUP.
mkdir hup
cp "$src/examples/si_in.tif" "$src/examples/si_in.gpd" hup/
e2e_start '^Varnex of: si_in \(480x480\)' hup/si_in.tif
type_pc_x 0.111
kill -HUP "$pid"
await_end SIGHUP
[ "$(pc_x hup/si_in.gpd)" = "Proj_center_x=0.111000" ] || fail "after SIGHUP: $(pc_x hup/si_in.gpd)"
echo "PASS"
