#!/usr/bin/env bash
# An idle zensrv, watched from outside: how often its threads wake up and how much memory
# it holds. Starts the given zensrv in a network namespace of its own (it binds UDP 1301)
# with a fresh data folder and automatic start off, so that nothing but its own timers
# runs; lets it settle, then counts the context switches of every thread over the given
# number of seconds (60 by default) and reports its resident memory. With "connect" as a
# third argument it first makes one connect attempt against closed loopback ports (the
# echo request fails at once), so that the HTTP client has been set up.
#
#   bench/idle_service.sh build/release/bin/zensrv [seconds] [connect]
#
# Needs root (network namespace). Everything it creates is removed at the end.
set -euo pipefail
if [[ ${1:-} == --inside ]]; then
  shift
  zensrv=$1 seconds=$2 root=$3 connect=$4
  "$root/program/zensrv" >"$root/out" 2>&1 &
  pid=$!
  trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
  sleep 2
  if [[ $connect == connect ]]; then
    python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(
        "command|connect".encode("utf-16-le"), ("127.0.0.1", 1301))'
  fi
  sleep 1
  # Voluntary plus involuntary context switches per thread: every wake-up is one.
  switches() {
    for task in /proc/"$pid"/task/*; do
      local name v n
      name=$(cat "$task/comm")
      v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")
      n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status")
      echo "${task##*/} $name $((v + n))"
    done
  }
  before=$(switches)
  sleep "$seconds"
  after=$(switches)
  echo "threads of zensrv (pid $pid), wake-ups in $seconds s:"
  total=0
  while read -r tid name count; do
    was=$(awk -v t="$tid" '$1 == t {print $3}' <<<"$before")
    delta=$((count - ${was:-0}))
    total=$((total + delta))
    printf '  %-8s %-16s %6d\n' "$tid" "$name" "$delta"
  done <<<"$after"
  awk -v t="$total" -v s="$seconds" 'BEGIN {printf "  total %d, %.2f per second\n", t, t / s}'
  echo "memory:"
  grep -E '^(VmRSS|RssAnon|RssFile|RssShmem)' /proc/"$pid"/status | sed 's/^/  /'
  grep -E '^(Rss|Pss):' /proc/"$pid"/smaps_rollup | sed 's/^/  smaps_rollup /'
  echo "largest resident mappings (KiB):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = $6 == "" ? "[anon]" : $6} /^Rss:/ {rss[name] += $2}
       END {for (n in rss) if (rss[n] > 0) printf "%8d %s\n", rss[n], n}' /proc/"$pid"/smaps |
    sort -rn | head -60 | sed 's/^/  /'
  exit 0
fi

zensrv=$(realpath "$1")
seconds=${2:-60}
connect=${3:-}
top=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d /tmp/zensrv-idle-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/program" "$root/appdata/zendra"
cp "$zensrv" "$root/program/zensrv"
printf '[common]\r\nautostart=0\r\ncurrentnet=games\r\n' >"$root/appdata/zendra/setting.ini"
printf '[games]\r\npasswd=0123456789abcdef\r\n' >"$root/appdata/zendra/nets.ini"
export ZENDRA_COMMON_APPDATA=$root/appdata
# Closed ports on loopback: nothing leaves the namespace.
export ZENDRA_ECHO_SERVER=127.0.0.1:9 ZENDRA_REGISTRATION_SERVER=127.0.0.1:9
"$top/scripts/in-netns.sh" bash "$(realpath "$0")" --inside "$zensrv" "$seconds" "$root" "$connect"
