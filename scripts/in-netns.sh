#!/usr/bin/env bash
# Runs a command in a network namespace of its own with loopback up, so that tests binding
# the service's fixed ports (1301, 1302, 1888, 1889) never collide with each other or with
# anything else on the machine.
set -euo pipefail
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
