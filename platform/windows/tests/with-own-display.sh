#!/usr/bin/env bash
# Runs a Windows test program that opens windows under wine on a display and a wineserver
# of its own: a copy of the build's prefix, a wineserver started for it, and a virtual
# display. On the run's shared wineserver a program of another test that starts without a
# display (a GUI stand-in, a console window) leaves wine's desktop without one, and after
# that no window comes up there.
#
#   with-own-display.sh PROGRAM.exe [ARGS...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=scripts/own-wine-prefix.sh
source "$top/scripts/own-wine-prefix.sh"
own_wine_prefix "${WINEPREFIX:?}"
# Wine's helper processes, its desktop among them, start with the first program under the
# server: the test program, on the virtual display.
xvfb-run -a sh -c 'wineserver -p </dev/null >/dev/null 2>&1; wine "$@"' sh "$@"
