#!/usr/bin/env bash
# Runs a Windows test program under wine with a small file system of its own (a 256 KiB
# tmpfs in a mount namespace), named to the program in ZENDRA_TEST_FULL_DISK. The
# wineserver opens the files for its programs, so it has to see the mount: the program runs
# on a copy of the build's wine prefix with a server of its own, started inside.
#
#   with-full-disk.sh PROGRAM.exe [ARGS...]
#
# Without root (no mount namespace) it exits with 77, which the tests take as skipped.
# WINEPREFIX must name the build's prefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)

if [ "${ZENDRA_FULL_DISK:-}" != inside ]; then
  if ! unshare --mount -- true 2>/dev/null; then
    echo "with-full-disk.sh: a mount namespace needs root; skipped" >&2
    exit 77
  fi
  export ZENDRA_FULL_DISK=inside
  exec unshare --mount --propagation private -- bash "$0" "$@"
fi
unset ZENDRA_FULL_DISK

: "${WINEPREFIX:?names the wine prefix of the build}"
small=$(mktemp -d "${TMPDIR:-/tmp}/zendra-full-XXXXXX")
mount -t tmpfs -o size=256k tmpfs "$small"
# shellcheck source=scripts/own-wine-prefix.sh
source "$top/scripts/own-wine-prefix.sh"
own_wine_prefix "$WINEPREFIX"
trap 'own_wine_prefix_remove; umount "$small"; rmdir "$small"' EXIT
start_wine_server
ZENDRA_TEST_FULL_DISK="Z:$small" wine "$@"
