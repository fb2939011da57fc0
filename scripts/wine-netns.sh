#!/usr/bin/env bash
# Runs a Windows test program under wine as a computer of its own would run it, for tests
# that bind the service's fixed ports:
# - a network namespace of its own with loopback up (scripts/in-netns.sh);
# - a time namespace in which the computer started UPTIME seconds ago (default 20);
# - a copy of the build's wine prefix with a wineserver of its own started inside the
#   namespace (a wineserver owns its processes' sockets: one started outside would bind
#   them in the outer namespace);
# - a fake HTTP server factory (scripts/with-http-factory.sh).
#
#   wine-netns.sh [--uptime SECONDS] [--system-env NAME=VALUE]... PROGRAM.exe [ARGS...]
#
# Without root (no namespaces) it exits with 77, which the tests take as skipped.
# --system-env sets a variable of the system's environment in the prefix's registry before
# wine starts, so services started by the service manager see it too (they do not inherit
# the environment of whoever started wine). WINEPREFIX must name the build's prefix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${ZENDRA_WINE_NETNS:-}" != inside ]; then
  uptime=20
  if [ "${1:-}" = --uptime ]; then
    uptime=$2
    shift 2
  fi
  offset=$((uptime - $(cut -d. -f1 /proc/uptime)))
  if ! unshare --net --time -- true 2>/dev/null; then
    echo "wine-netns.sh: network and time namespaces need root; skipped" >&2
    exit 77
  fi
  export ZENDRA_WINE_NETNS=inside
  # Windows the run opens (the service's message boxes) come up on a display of its own: on
  # the test run's shared display they would take the activation from the window tests that
  # type into the tool meanwhile. Its X server starts out here: one started inside a network
  # namespace finds no other server's socket there and takes over a display number in use.
  if [ -n "${DISPLAY:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" </dev/null >/dev/null 2>&1 &
    own_display=$!
    trap 'kill "$own_display" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -n 1 "$display_file")
    rm -f "$display_file"
  fi
  unshare --net --time --monotonic="$offset" --boottime="$offset" -- \
    sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
  exit
fi
unset ZENDRA_WINE_NETNS

system_env=()
while [ "${1:-}" = --system-env ]; do
  system_env+=("$2")
  shift 2
done

: "${WINEPREFIX:?names the wine prefix of the build}"
# shellcheck source=scripts/own-wine-prefix.sh
source "$top/scripts/own-wine-prefix.sh"
own_wine_prefix "$WINEPREFIX"
if [ ${#system_env[@]} -gt 0 ]; then
  python3 - "$WINEPREFIX/system.reg" "${system_env[@]}" <<'EOF'
import sys
path, settings = sys.argv[1], sys.argv[2:]
key = "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment]"
lines = open(path, encoding="utf-8").read().split("\n")
at = next(i for i, line in enumerate(lines) if line.startswith(key + " ")) + 1
while lines[at].startswith("#"):  # the key's own options come first
    at += 1
values = []
for setting in settings:
    name, value = setting.split("=", 1)
    escape = lambda text: text.replace("\\", "\\\\").replace('"', '\\"')
    values.append('"%s"="%s"' % (escape(name), escape(value)))
lines[at:at] = values
open(path, "w", encoding="utf-8").write("\n".join(lines))
EOF
fi

start_wine_server
"$top/scripts/with-http-factory.sh" wine "$@"
