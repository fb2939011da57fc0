#!/usr/bin/env bash
# Runs a Windows test program as with-own-display.sh does, on a screen of DPI dots per inch:
# the setting is written to the own prefix's registry while its wineserver runs, and every
# program started on that server afterwards sees it.
#
#   with-own-display-at-dpi.sh DPI PROGRAM.exe [ARGS...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dpi=${1:?DPI}
shift
# shellcheck source=scripts/own-wine-prefix.sh
source "$top/scripts/own-wine-prefix.sh"
own_wine_prefix "${WINEPREFIX:?}"
# The registry tool is the first program under the server: wine's helper processes, its
# desktop among them, start with it on the virtual display.
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  dpi=$1
  shift
  wineserver -p </dev/null >/dev/null 2>&1
  wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  wine "$@"' sh "$dpi" "$@"
