# shellcheck shell=bash
# Sourced (bash): a private wine prefix inside the Windows build tree and one wineserver that
# stays up for the whole run. Wine's background processes inherit the standard streams of
# whoever starts the server, so it is started with all three on /dev/null.
export WINEPREFIX=${windows:?}/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The display wine opens windows on: the test command's virtual display
# (ZENDRA_WINE_DISPLAY), never the caller's own; without one, no window may open.
if [ -n "${ZENDRA_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$ZENDRA_WINE_DISPLAY
else
  unset DISPLAY
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# A server left behind by an interrupted run on this prefix would make the new one refuse
# to start; end it first.
wineserver -k >/dev/null 2>&1 || true
# Its server and the helper processes, started as a test's own are.
# shellcheck source=scripts/own-wine-prefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/own-wine-prefix.sh"
start_wine_server
