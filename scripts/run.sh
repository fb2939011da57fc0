#!/usr/bin/env bash
# Builds zendra (native, release, in build/release) and shows its main job on this machine:
# two computers join one virtual network and reach each other through it.
#
# Everything stays on this machine, in network namespaces of its own:
#   hub       10.77.0.1  the outside world: fake public-address echo server (port 8080),
#                        fake registration server (port 8081), n2n supernode (UDP 1888)
#   member A  10.77.0.2  its own zensrv, program folder and data folder
#   member B  10.77.0.3  the same
# Each member's program folder holds zensrv, an "edge2.exe" that runs Debian's n2n edge,
# and a "nicswitch.exe" that does nothing (there are no other adapters to switch). Each
# data folder holds the network "demo" as the current network. The script plays the client
# program: "command|connect" to each service, then a ping between the two virtual
# addresses and a "query alive" answered across the virtual network. It cleans up after
# itself (processes, namespaces, temporary folders), also on failure or Ctrl-C; a second
# Ctrl-C during the clean-up does not cut it short. A failed run keeps its logs in a
# folder of their own and shows their last lines.
#
# Needs root (network namespaces, TAP devices) and Debian's n2n, iproute2, iputils-ping and
# python3 (see .ci/setup).
#
# ZENDRA_DEMO_PROGRAMS=<folder>: take zensrv from that folder as it is instead of building
# it (the demo's own test does so). Temporary folders go to $TMPDIR (default /tmp).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/release"
programs="${ZENDRA_DEMO_PROGRAMS:-$build/bin}"
temp="${TMPDIR:-/tmp}"

step() { printf '\n==> %s\n' "$*"; }
fail() { printf '\nFAILED: %s\n' "$*" >&2; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
    echo "run.sh needs root: it creates network namespaces and TAP devices for the demonstration." >&2
    echo "Run it again as root (for example: sudo bash scripts/run.sh)." >&2
    exit 1
fi
for tool in cmake ninja ip ping python3 /usr/sbin/edge /usr/bin/supernode; do
    command -v "$tool" >/dev/null || fail "$tool is missing; .ci/setup installs everything needed"
done
[[ -c /dev/net/tun ]] || fail "/dev/net/tun is missing: the edge cannot create its TAP device"

if [[ -z ${ZENDRA_DEMO_PROGRAMS:-} ]]; then
    step "Building zensrv and mkgroup (release, no sanitizers) in build/release"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENDRA_SANITIZE=OFF >/dev/null
    ninja -C "$build" zensrv mkgroup
fi
programs="$(cd "$programs" && pwd)"

# --- the stage, and its removal however the script ends ---------------------------------
# Everything the demo makes carries its tag: the namespaces by name, the work folder by its
# name's beginning. So the clean-up finds all of it even when a Ctrl-C came between making
# a thing and noting it.
tag="zdemo$$"
hub="$tag-hub"
members=(a b)
namespaces=("$tag-a" "$tag-b" "$hub")
work=""

# The logs of a failed run go to a folder that stays; their last lines are shown.
keep_logs() {
    local kept log
    kept="$(mktemp -d "$temp/zendra-demo-logs-XXXXXX")" || return
    (cd "$work" && find . -name '*.log' -exec cp --parents {} "$kept" \;)
    echo "the logs of this run stay in $kept:"
    while IFS= read -r log; do
        [[ -s $log ]] || continue
        printf -- '--- %s (last lines)\n' "${log#"$kept"/}"
        tail -n 15 "$log"
    done < <(find "$kept" -name '*.log' | sort)
}

cleanup() {
    local status=$? job pid
    # Nothing may cut the clean-up short: further Ctrl-Cs and TERMs are ignored, by this
    # shell and by the programs it starts from here on.
    trap '' INT TERM
    trap - EXIT
    set +e
    cd /
    step "Cleaning up"
    # The services first (each stops its edge on the way out), and every other program
    # started in the background.
    local jobs_running=($(jobs -p))
    for job in "${jobs_running[@]}"; do kill -TERM "$job" 2>/dev/null; done
    for job in "${jobs_running[@]}"; do
        for _ in $(seq 50); do kill -0 "$job" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$job" 2>/dev/null
        wait "$job" 2>/dev/null
    done
    # Whatever still runs in a namespace (an edge whose service had to be killed) goes with it.
    for ns in "${namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    if [[ $status -ne 0 && $status -ne 130 && $status -ne 143 && -n $work ]]; then
        keep_logs
    fi
    rm -rf "$temp/zendra-demo-$tag-"*
    echo "removed the namespaces, processes and the work folder"
    exit "$status"
}
# A Ctrl-C or TERM ends the demo through the clean-up; one that arrives while the clean-up
# runs (even before it has set the signals aside) is ignored.
on_signal() {
    local caller
    for caller in "${FUNCNAME[@]}"; do [[ $caller == cleanup ]] && return; done
    exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

work="$(mktemp -d "$temp/zendra-demo-$tag-XXXXXX")"
# The programs started below work here; the clean-up leaves it before removing it.
cd "$work"

in_ns() { local ns="$1"; shift; ip netns exec "$ns" "$@"; }
start_in_ns() {  # starts a program in a namespace in the background
    local ns="$1" log="$2"; shift 2
    ip netns exec "$ns" "$@" >"$log" 2>&1 &
}

step "Network namespaces: hub $hub (10.77.0.1) with a bridge, members $tag-a (10.77.0.2) and $tag-b (10.77.0.3)"
ip netns add "$hub"
ip -n "$hub" link set lo up
ip -n "$hub" link add br0 type bridge
ip -n "$hub" addr add 10.77.0.1/24 dev br0
ip -n "$hub" link set br0 up
number=2
for m in "${members[@]}"; do
    ns="$tag-$m"
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$hub" link add "veth-$m" type veth peer name eth0 netns "$ns"
    ip -n "$hub" link set "veth-$m" master br0 up
    ip -n "$ns" addr add "10.77.0.$number/24" dev eth0
    ip -n "$ns" link set eth0 up
    number=$((number + 1))
done

step "The outside world in the hub: echo server, registration server, supernode"
mkdir -p "$work/hub"
# The echo server tells each member its public address; the registration server hands out
# 10.150.3.7 and then 10.150.3.8 in the network 10.150.3.0/24, with the supernode at
# 10.77.0.1 (172818433 in the 32-bit form).
cat >"$work/hub/echo.json" <<'JSON'
{"/": [{"body": "10.77.0.2\r\n"}, {"body": "10.77.0.3\r\n"}]}
JSON
sess_a=$(python3 -c 'import uuid; print(uuid.uuid4().hex)')
sess_b=$(python3 -c 'import uuid; print(uuid.uuid4().hex)')
cat >"$work/hub/registration.json" <<JSON
{"/dhcp.php": [
  {"headers": ["ERROR: 0", "SESS: $sess_a", "IPADDR: 177603335", "NETMASK: 255.255.255.0", "SN: 172818433"]},
  {"headers": ["ERROR: 0", "SESS: $sess_b", "IPADDR: 177603336", "NETMASK: 255.255.255.0", "SN: 172818433"]}
]}
JSON
start_in_ns "$hub" "$work/hub/echo.log" \
    python3 "$repo/tests/fakes/http_server.py" --config "$work/hub/echo.json" --host 10.77.0.1 --port 8080
start_in_ns "$hub" "$work/hub/registration.log" \
    python3 "$repo/tests/fakes/http_server.py" --config "$work/hub/registration.json" \
    --record "$work/hub" --host 10.77.0.1 --port 8081
start_in_ns "$hub" "$work/hub/supernode.log" /usr/bin/supernode -l 1888
echo "echo server 10.77.0.1:8080, registration server 10.77.0.1:8081, supernode 10.77.0.1:1888 (UDP)"

step "Two members, each with its own program folder and data folder"
# The network "demo" with the password "let-me-in", recorded as the tool records it: the
# password digest only, and "demo" as the current network.
digest=$(python3 - <<'PY'
import hashlib
md5 = lambda text: hashlib.md5(text.encode("utf-8")).hexdigest()
print(md5("demo" + md5("let-me-in")))
PY
)
for m in "${members[@]}"; do
    dir="$work/$m"
    mkdir -p "$dir/program" "$dir/appdata/zendra"
    cp "$programs/zensrv" "$dir/program/zensrv"
    install -m 755 "$repo/tests/fakes/n2n_edge_wrapper.py" "$dir/program/n2n_edge_wrapper.py"
    # The service keeps the edge's output in edge.log only once a minute: the demo's
    # edge2.exe also copies it to edge-output.log at once, for the logs of a failed run.
    printf '#!/bin/sh\n./n2n_edge_wrapper.py "$@" 2>&1 | tee -a edge-output.log\n' >"$dir/program/edge2.exe"
    chmod 755 "$dir/program/edge2.exe"
    install -m 755 "$repo/tests/fakes/nicswitch_noop.sh" "$dir/program/nicswitch.exe"
    : >"$dir/appdata/zendra/adapters.ini"
    printf '[common]\r\ncurrentnet=demo\r\nautostart=0\r\n' >"$dir/appdata/zendra/setting.ini"
    printf '[demo]\r\nautoconnect=1\r\nnetip=177603328\r\nmask=4294967040\r\npasswd=%s\r\n' "$digest" \
        >"$dir/appdata/zendra/nets.ini"
    echo "member $m: program folder $dir/program, data folder $dir/appdata/zendra"
done

connect_member() {
    local m="$1" dir="$work/$1" ns="$tag-$1"
    step "Member $m: starting zensrv and sending \"command|connect\""
    start_in_ns "$ns" "$dir/zensrv.log" env ZENDRA_COMMON_APPDATA="$dir/appdata" \
        ZENDRA_ECHO_SERVER=10.77.0.1:8080 ZENDRA_REGISTRATION_SERVER=10.77.0.1:8081 \
        "$dir/program/zensrv"
    # Ready once it answers a status request.
    local ready=""
    for _ in $(seq 50); do
        if in_ns "$ns" python3 "$repo/scripts/zendra_client.py" status --timeout 0.2 >/dev/null; then
            ready=1
            break
        fi
    done
    [[ -n $ready ]] || fail "member $m's zensrv does not answer"
    # The client names each of the service's (Chinese) status texts in English after it.
    in_ns "$ns" python3 "$repo/scripts/zendra_client.py" connect --timeout 60 ||
        fail "member $m did not connect"
}
connect_member a
connect_member b

step "The virtual network: member A (10.150.3.7) pings member B (10.150.3.8)"
in_ns "$tag-a" ip -4 -brief addr show edge0
in_ns "$tag-b" ip -4 -brief addr show edge0
in_ns "$tag-a" ping -c 3 -W 5 10.150.3.8 || fail "no answer to the ping across the virtual network"

step "Member A asks member B's service \"query alive\" across the virtual network (its reply: \"alive!\" and B's computer name)"
in_ns "$tag-a" python3 "$repo/scripts/zendra_client.py" query 10.150.3.8 --timeout 10 ||
    fail "member B's service did not answer"

step "Done: both members joined the network \"demo\" and reached each other through it"
