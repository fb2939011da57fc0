#!/usr/bin/env bash
# Runs the adapter cases of adapter_query_tests.exe against the real GetAdaptersInfo, each
# in a network namespace of its own whose links it makes first:
#     adapters_netns.sh ADAPTER_QUERY_TESTS_EXE
# The wineserver answers a wine program's adapter query from its own namespace, so each
# case runs with a wineserver of its own, started inside, on a copy of the run's prefix.
set -euo pipefail
exe=$1
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi
: "${WINEPREFIX:?the wine prefix of the run}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_case NAME SETUP: SETUP (shell commands) makes the links inside the namespace.
run_case() {
  local name=$1 setup=$2
  cp -a "$WINEPREFIX" "$work/$name"
  # shellcheck disable=SC2016
  if ! unshare --net -- bash -c '
      set -e
      ip link set lo up
      eval "$2"
      export WINEPREFIX=$3
      wineserver -p </dev/null >/dev/null 2>&1
      rc=0
      ZENDRA_ADAPTER_CASE=$1 wine "$4" --gtest_filter="AdapterCase.$1" </dev/null >"$5" 2>&1 || rc=$?
      wineserver -k </dev/null >/dev/null 2>&1 || true
      exit $rc' bash "$name" "$setup" "$work/$name" "$exe" "$work/$name.log"; then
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
  rm -rf "${work:?}/$name"
}

taps() {
  local count=$1 i
  for ((i = 0; i < count; i++)); do
    printf 'ip tuntap add dev t%d mode tap; ip addr add 10.20.%d.1/24 dev t%d\n' "$i" "$i" "$i"
  done
}

failed=0
run_case LoopbackOnly ':' || failed=1
run_case TwoAdapters '
  ip link add va type veth peer name vb
  ip link set va address 00:1a:2b:3c:4d:5e
  ip addr add 192.168.7.1/24 dev va
  ip addr add 192.168.8.1/16 dev va
  ip addr add 10.9.0.1/8 dev va' || failed=1
run_case SevenAdaptersFit "$(taps 7)" || failed=1
run_case NineAdaptersOverflow "$(taps 9)" || failed=1
exit $failed
