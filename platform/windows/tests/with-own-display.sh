#!/usr/bin/env bash
# Runs a Windows test program that opens windows under wine on a display and a wineserver
# of its own: a copy of the build's prefix, a wineserver started for it, and a virtual
# display. On the run's shared wineserver a program of another test that starts without a
# display (a GUI stand-in, a console window) leaves wine's desktop without one, and after
# that no window comes up there.
#
#   with-own-display.sh PROGRAM.exe [ARGS...]
set -euo pipefail
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zendra-display-prefix.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
base=${WINEPREFIX:?}
# Linked, not copied, as scripts/wine-netns.sh does it: fast, and tests running meanwhile on
# the build's prefix may remove their temporary files while they are linked (such a file is
# simply not there). The registry files, which the wineserver rewrites, are real copies.
cp -al "$base/." "$prefix/" 2>/dev/null || true
[ -f "$base/system.reg" ] || { echo "with-own-display.sh: no wine prefix at $base" >&2; exit 1; }
for file in system.reg user.reg userdef.reg .update-timestamp; do
  if [ -e "$base/$file" ]; then cp --remove-destination -p "$base/$file" "$prefix/$file"; fi
done
export WINEPREFIX=$prefix
xvfb-run -a sh -c 'wineserver -p </dev/null >/dev/null 2>&1; wine "$@"' sh "$@"
