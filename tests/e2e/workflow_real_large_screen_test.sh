#!/bin/bash
# The README walk-through on si_out5mm (lib/workflow_real.bash) on a 2560x1440 screen.
# usage: workflow_real_large_screen_test.sh VARNEX_BINARY SOURCE_DIR
VARNEX_E2E_SCREEN=2560x1440 exec bash "$(dirname "$0")/lib/workflow_real.bash" "$@"
