#!/usr/bin/env python3
"""The client program's side of zensrv's control channel, for the demonstration in run.sh.

    zendra_client.py connect [--timeout S]     "command|connect"; prints the status reports
                                                until the service says connected (state 1),
                                                or that the attempt failed (exit status 1)
    zendra_client.py disconnect                 "command|disconnect"
    zendra_client.py status                     "command|getstatus"; prints the report
    zendra_client.py query ADDRESS [--timeout S]
                                                "query alive" to ADDRESS:1301; prints the reply

Commands go from 127.0.0.1 to the service on the same computer (run it in the member's
network namespace); status reports arrive on 127.0.0.1:1302. Texts are UTF-16LE, as the
service speaks them. Exit status 0 on success, 1 when the service did not answer in time
or reported a failure.
"""

import argparse
import socket
import sys
import time

CONTROL_PORT = 1301
STATUS_PORT = 1302
STATES = {"0": "not connected", "1": "connected", "2": "connecting"}
CONNECTING = "正在连接虚拟网络.."
# The service's messages for the user, which it sends in Chinese, with their sense.
MEANINGS = {
    CONNECTING: "connecting to the virtual network",
    "虚拟网络已经连接成功!": "the virtual network is connected",
    "虚拟网络连接已经断开!": "the virtual network connection has ended",
    "没有可连接的网络": "there is no network to connect to",
    "网络错误,60秒后重试...": "network error, retrying in 60 s",
    "未知错误,请稍后重新连接...": "unknown error, connect again later",
    "服务器错误,请稍后重试...": "server error, try again later",
    "服务器错误,请稍后后重试...": "server error, try again later",
    "网络名或密码错误，请修改密码后再次尝试！": "wrong network name or password",
    "ip地址冲突，请修改您的ip地址后再次尝试！": "address conflict: change your address and try again",
    "错误！找不到虚拟网卡设备。": "error: no virtual network adapter found",
    "服务器无响应，请稍后再尝试。": "the supernode does not answer, try again later",
}


def send(sock, text, host="127.0.0.1"):
    sock.sendto(text.encode("utf-16-le"), (host, CONTROL_PORT))


def describe(report):
    fields = report.split("|")
    if len(fields) != 8 or fields[0] != "status":
        return "unexpected datagram: %r" % report
    _, state, ip, mask, mac, net, status, error = fields
    text = "state %s (%s), address %s/%s" % (state, STATES.get(state, "?"), ip, mask)
    if mac:
        text += ", MAC %s" % mac
    if net:
        text += ", network %r" % net
    if status:
        text += ", status %s" % with_meaning(status)
    if error:
        text += ", error %s" % with_meaning(error)
    return text


def with_meaning(message):
    meaning = MEANINGS.get(message)
    return "%r (%s)" % (message, meaning) if meaning else repr(message)


def attempt_failed(fields, attempt_seen):
    """Whether a report says that the connect attempt ended without a connection.

    The attempt shows itself with state 2; while it goes well every later report keeps the
    connecting text (also after the edge has started, with the virtual address set) until
    the edge registers (state 1). Any other text, or state 0 without an address, is the end
    of the attempt. Reports before the attempt (a running edge stopped first) do not count.
    """
    _, state, ip, _, _, _, status, _ = fields
    if not attempt_seen or state == "1":
        return False
    return status != CONNECTING or (state == "0" and ip == "0.0.0.0")


def status_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", STATUS_PORT))
    return sock


def wait_for_reports(sock, until_state, timeout, stop_on_failure=False):
    deadline = time.monotonic() + timeout
    attempt_seen = False
    while time.monotonic() < deadline:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data = sock.recv(9000)
        except socket.timeout:
            break
        report = data.decode("utf-16-le", errors="replace")
        print("    report: " + describe(report), flush=True)
        fields = report.split("|")
        if until_state is None or fields[1:2] == [until_state]:
            return True
        if stop_on_failure and len(fields) == 8:
            attempt_seen = attempt_seen or fields[1] == "2"
            if attempt_failed(fields, attempt_seen):
                print("    the connect attempt failed", flush=True)
                return False
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["connect", "disconnect", "status", "query"])
    parser.add_argument("address", nargs="?")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    if args.action == "query":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(args.timeout)
        send(sock, "query alive", args.address)
        try:
            data, peer = sock.recvfrom(9000)
        except socket.timeout:
            return 1
        print("    reply from %s:%d: %r (\"alive!\" and the name of the computer that answered)"
              % (peer[0], peer[1], data.decode("utf-16-le", errors="replace")))
        return 0

    sock = status_socket()
    if args.action == "connect":
        send(sock, "command|connect")
        return 0 if wait_for_reports(sock, "1", args.timeout, stop_on_failure=True) else 1
    if args.action == "status":
        send(sock, "command|getstatus")
        return 0 if wait_for_reports(sock, None, args.timeout) else 1
    send(sock, "command|disconnect")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
