#!/bin/bash
# `varnex IMAGE` while "Setup.ini" remembers another pattern: the window opens IMAGE, and the
# remembered pattern's project, never read in this run, is left exactly as it was.
#
# usage: window_image_arg_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")
src=$(readlink -f "$2")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 120 xvfb-run xdotool iconv -- "$varnex" "$src"

work=$(mktemp -d /tmp/varnex-e2e-image.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/examples/si_in.tif" remembered.tif
cp "$src/examples/si_in.gpd" remembered.gpd
cp "$src/examples/si_in.tif" chosen.tif
printf 'LAST_FOLDER=%s\r\nLAST_FILE=remembered\r\nLAST_EXT=tif\r\n' "$work" | iconv -t UTF-16LE >Setup.ini
before=$(md5sum remembered.gpd)

e2e_start '^Varnex of: chosen \(480x480\)$' chosen.tif
e2e_press_exit

[ "$(md5sum remembered.gpd)" = "$before" ] || fail "the remembered pattern's project was rewritten"
[ -f chosen.gpd ] || fail "the chosen pattern's project was not written"
setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r')
grep -q '^LAST_FILE=chosen$' <<<"$setup" || fail "$(grep LAST_FILE <<<"$setup")"
echo "PASS"
