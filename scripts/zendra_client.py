#!/usr/bin/env python3
"""The client program's side of zensrv's control channel, for the demonstration in run.sh.

    zendra_client.py connect [--timeout S]     "command|connect"; prints the status reports
                                                until the service says connected (state 1)
    zendra_client.py disconnect                 "command|disconnect"
    zendra_client.py status                     "command|getstatus"; prints the report
    zendra_client.py query ADDRESS [--timeout S]
                                                "query alive" to ADDRESS:1301; prints the reply

Commands go from 127.0.0.1 to the service on the same computer (run it in the member's
network namespace); status reports arrive on 127.0.0.1:1302. Texts are UTF-16LE, as the
service speaks them. Exit status 0 on success, 1 when the service did not answer in time.
"""

import argparse
import socket
import sys
import time

CONTROL_PORT = 1301
STATUS_PORT = 1302
STATES = {"0": "not connected", "1": "connected", "2": "connecting"}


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
        text += ", status %r" % status
    if error:
        text += ", error %r" % error
    return text


def status_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", STATUS_PORT))
    return sock


def wait_for_reports(sock, until_state, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data = sock.recv(9000)
        except socket.timeout:
            break
        report = data.decode("utf-16-le", errors="replace")
        print("    report: " + describe(report), flush=True)
        if until_state is None or report.split("|")[1:2] == [until_state]:
            return True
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
        print("    reply from %s:%d: %r" % (peer[0], peer[1], data.decode("utf-16-le", errors="replace")))
        return 0

    sock = status_socket()
    if args.action == "connect":
        send(sock, "command|connect")
        return 0 if wait_for_reports(sock, "1", args.timeout) else 1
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
