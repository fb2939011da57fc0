#!/usr/bin/env bash
# Runs a command in a network namespace of its own with loopback up, so that tests binding
# the service's fixed ports (1301, 1302, 1888, 1889) never collide with each other or with
# anything else on the machine.
#
# The command also gets a process namespace of its own (with its own /proc), whose first
# process is the shell below: when the command ends, crashes or is killed, and when this
# wrapper is killed (ctest kills a test that runs out of time with SIGKILL; unshare itself
# holds SIGINT and SIGTERM back for the command), the kernel ends every process started
# inside, so a failed test leaves no service, edge or server running behind it. The shell
# stays as that first process instead of handing it to the command, so that orphaned
# grandchildren are still collected.
#
# Making namespaces needs root. Without it the command does not run: the wrapper says why
# and ends with status 77, which the test definitions count as "skipped".
set -euo pipefail
namespaces=(--net --pid --fork --kill-child --mount-proc)
if ! why=$(unshare "${namespaces[@]}" -- true 2>&1); then
    echo "skipped: no network namespace of its own for this test (needs root): ${why}" >&2
    exit 77
fi
exec unshare "${namespaces[@]}" -- sh -c 'ip link set lo up && "$@"' sh "$@"
