#!/usr/bin/env bash
# Runs a command (a Windows test program under wine) with a fake HTTP server factory
# (tests/fakes/http_server_factory.py) on loopback, its address in
# ZENDRA_FAKE_HTTP_FACTORY, and stops the factory when the command ends.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port_file=$(mktemp)
python3 "$top/tests/fakes/http_server_factory.py" </dev/null >"$port_file" &
factory=$!
trap 'kill "$factory" 2>/dev/null; wait "$factory" 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 1 500); do
  [ -s "$port_file" ] && break
  kill -0 "$factory" 2>/dev/null || { echo "the fake HTTP server factory did not start" >&2; exit 1; }
  sleep 0.01
done
ZENDRA_FAKE_HTTP_FACTORY=127.0.0.1:$(head -n 1 "$port_file") "$@"
