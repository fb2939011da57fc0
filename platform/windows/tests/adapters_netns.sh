#!/usr/bin/env bash
# Runs the adapter cases of adapter_query_tests.exe against the real GetAdaptersInfo, each
# in a network namespace of its own whose links it makes first:
#     adapters_netns.sh ADAPTER_QUERY_TESTS_EXE
# The wineserver answers a wine program's adapter query from its own namespace, so each
# case runs with a wineserver of its own, started inside, on a copy of the run's prefix.
set -euo pipefail
exe=$1
helper=$(cd "$(dirname "$0")/../../.." && pwd)/scripts/own-wine-prefix.sh
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi
: "${WINEPREFIX:?the wine prefix of the run}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_case NAME SETUP: SETUP (shell commands, add_taps among them) makes the links inside
# the namespace.
run_case() {
  local name=$1 setup=$2
  # shellcheck disable=SC2016
  if ! unshare --net -- bash -c '
      set -e
      source "$3"
      ip link set lo up
      eval "$2"
      own_wine_prefix "$WINEPREFIX"
      start_wine_server
      ZENDRA_ADAPTER_CASE=$1 wine "$4" --gtest_filter="AdapterCase.$1" </dev/null >"$5" 2>&1' \
      bash "$name" "$setup" "$helper" "$exe" "$work/$name.log"; then
    cat "$work/$name.log"
    echo "FAIL: $name"
    return 1
  fi
  # A case that skipped did not see its links.
  if ! grep -q '^\[  PASSED  \] 1 test\.' "$work/$name.log" || grep -q SKIPPED "$work/$name.log"; then
    cat "$work/$name.log"
    echo "FAIL: $name did not run"
    return 1
  fi
  echo "passed: $name"
}

failed=0
run_case LoopbackOnly ':' || failed=1
run_case TwoAdapters '
  ip link add va type veth peer name vb
  ip link set va address 00:1a:2b:3c:4d:5e
  ip addr add 192.168.7.1/24 dev va
  ip addr add 192.168.8.1/16 dev va
  ip addr add 10.9.0.1/8 dev va' || failed=1
run_case SevenAdaptersFit 'add_taps 7' || failed=1
run_case NineAdaptersOverflow 'add_taps 9' || failed=1
exit $failed
