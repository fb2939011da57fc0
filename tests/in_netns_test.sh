#!/usr/bin/env bash
# scripts/in-netns.sh, the wrapper of the tests that bind the service's fixed ports: the
# status of the test comes through; a test that crashes, or a wrapper that is killed (as
# ctest does at a time-out), leaves none of the test's processes running; and without root
# the wrapper runs nothing and ends with 77, which ctest counts as skipped.
#
#   in_netns_test.sh <path of in-netns.sh>
set -euo pipefail
wrapper=$1
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: needs root"
    exit 77
fi
# The argument of the sleeps the "test" leaves behind, unique to this run.
marker="300.$$"
failures=0
check() {  # check <what> <command>...: counts a failure when the command fails
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
status_of() { local s=0; "$@" >/dev/null 2>&1 || s=$?; echo "$s"; }
sleeps() { pgrep -x -f "sleep $marker"; }
no_sleeps_soon() {
    local _
    for _ in $(seq 100); do sleeps >/dev/null || return 0; sleep 0.1; done
    echo "left running: $(sleeps | tr '\n' ' ')"
    kill $(sleeps) 2>/dev/null
    return 1
}
sleeps_soon() {
    local _
    for _ in $(seq 100); do sleeps >/dev/null && return 0; sleep 0.1; done
    return 1
}

check "a test's exit status comes through" [ "$(status_of "$wrapper" sh -c 'exit 3')" -eq 3 ]
check "loopback is up in the namespace" "$wrapper" sh -c 'ip -o link show lo | grep -q ,UP'

check "a crash comes through as the signal's status" \
    [ "$(status_of "$wrapper" bash -c "sleep $marker & sleep $marker & kill -SEGV \$\$")" -eq 139 ]
check "nothing the crashed test started runs on" no_sleeps_soon

"$wrapper" bash -c "sleep $marker & wait" &
wrapper_pid=$!
check "the test's process runs" sleeps_soon
kill -KILL "$wrapper_pid"
wait "$wrapper_pid" 2>/dev/null || true
check "killing the wrapper ends the test's processes" no_sleeps_soon

check "without root the test is skipped (77) and not run" \
    [ "$(status_of setpriv --reuid nobody --regid nogroup --clear-groups "$wrapper" touch "/tmp/in-netns-ran-$$")" -eq 77 ]
check "without root nothing ran" [ ! -e "/tmp/in-netns-ran-$$" ]

[[ $failures -eq 0 ]]
