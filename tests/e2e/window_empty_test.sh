#!/bin/bash
# A first start: no settings files and no pattern. The window shows the caption "Varnex of:  (0x0)",
# the "Exit" panel button ends it, and both settings files are written with an empty pattern.
#
# usage: window_empty_test.sh VARNEX_BINARY SOURCE_DIR
set -u
varnex=$(readlink -f "$1")

. "$(dirname "$0")/lib/common.bash"
e2e_under_xvfb 120 xvfb-run xdotool iconv -- "$@"

work=$(mktemp -d /tmp/varnex-e2e-empty.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

e2e_start '^Varnex of:  \(0x0\)$'
e2e_press_exit

[ -f Gui_default.ini ] || fail "Gui_default.ini was not written"
setup=$(iconv -f UTF-16LE -t UTF-8 Setup.ini | tr -d '\r') || fail "Setup.ini was not written"
grep -q '^LAST_FILE=$' <<<"$setup" || fail "$(grep LAST_FILE <<<"$setup")"
grep -q '^WINDOW_MAXIMIZED=0' <<<"$setup" || fail "$(grep WINDOW_MAXIMIZED <<<"$setup")"
ls ./*.gpd >/dev/null 2>&1 && fail "a project was written without a pattern"
echo "PASS"
