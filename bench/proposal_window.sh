#!/usr/bin/env bash
# How long the creation window of mkgroup takes to appear, with one adapter address and
# with 65 addresses that block candidate ranges (61 /24 networks of 100.64.0.0/10 plus
# 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16: every candidate is rejected, the worst
# case of the range proposal). Each case runs in a network namespace of its own with a
# veth adapter holding the addresses and an X server of its own; the time runs from the
# start of the program until its window is visible (xdotool polls every 5 ms).
#
#   bench/proposal_window.sh build/release/bin/mkgroup [runs]
#
# Needs root (network namespace). Nothing is sent anywhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} == --inside ]]; then
  shift
  mkgroup=$1 addresses=$2 runs=$3
  ip link add va type veth peer name vb
  ip link set va up
  ip link set vb up
  if [[ $addresses == one ]]; then
    ip addr add 192.168.1.20/24 dev va
  else
    for i in $(seq 0 60); do ip addr add "100.64.$i.7/24" dev va; done
    ip addr add 10.0.0.5/8 dev va
    ip addr add 172.16.0.1/12 dev va
    ip addr add 192.168.1.20/16 dev va
  fi
  appdata=$(mktemp -d)
  trap 'rm -rf "$appdata"' EXIT
  export ZENDRA_COMMON_APPDATA=$appdata XDG_RUNTIME_DIR=$appdata
  exec xvfb-run -a -s "-screen 0 1024x768x24" python3 - "$mkgroup" "$runs" <<'EOF'
import subprocess, sys, time
mkgroup, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    start = time.monotonic()
    tool = subprocess.Popen([mkgroup])
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^创建一个虚拟网络$"],
                         capture_output=True).returncode != 0:
        time.sleep(0.005)
    times.append((time.monotonic() - start) * 1000)
    tool.terminate()
    tool.wait()
print("  " + ", ".join("%.0f ms" % t for t in times) + "; median %.0f ms" % sorted(times)[len(times) // 2])
EOF
fi

mkgroup=$(realpath "$1")
runs=${2:-11}
for addresses in one sixty-five; do
  echo "$addresses blocking address(es):"
  "$top/scripts/in-netns.sh" bash "$(realpath "$0")" --inside "$mkgroup" "$addresses" "$runs"
done
