#!/usr/bin/env python3
"""Stands in for the n2n edge "edge2.exe" in the service's end-to-end tests.

Copied into the service's program folder as "edge2.exe" and started by the service there.
It writes its arguments as JSON to "edge-args.json" and the line "edge" to "calls.log" in
its working folder (the service's program folder), then prints a line of chatter and a MAC
line, and "Supernode not responding!" when the file "silent-first" exists. The
acknowledgement "REGISTER_SUPER_ACK" follows at once when the file "ack-at-once" exists,
otherwise when the test creates "ack-now"; after it the file "acked" appears. The
program then waits until it is killed, and ends by itself when the service is gone.
"""

import json
import os
import sys
import time


def wait_for(name):
    while not os.path.exists(name):
        if os.getppid() == 1:
            sys.exit(0)
        time.sleep(0.05)


def main():
    with open("edge-args.tmp", "w", encoding="utf-8") as f:
        json.dump(sys.argv[1:], f)
    os.replace("edge-args.tmp", "edge-args.json")
    with open("calls.log", "a", encoding="utf-8") as f:
        f.write("edge\n")
    print("Edge stand-in starting", flush=True)
    print("Interface ready [mac=02:00:5E:10:20:30]", flush=True)
    if os.path.exists("silent-first"):
        print("Supernode not responding!", flush=True)
    if not os.path.exists("ack-at-once"):
        wait_for("ack-now")
    print("Received REGISTER_SUPER_ACK from supernode", flush=True)
    open("acked", "w").close()
    while os.getppid() != 1:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
