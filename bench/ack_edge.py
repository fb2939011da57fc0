#!/usr/bin/env python3
"""The edge for ack_report_bench, started as "edge2.exe" by the service's edge runner.

Prints a new MAC address at every start, as Debian's n2n edge does (a random one each time),
then "REGISTER_SUPER_ACK" at once, and writes the CLOCK_MONOTONIC time of that print, in
nanoseconds, to the file "printed" in its working folder; then waits to be stopped.
"""
import os
import random
import time

mac = ":".join("%02X" % random.randrange(256) for _ in range(6))
print("[mac=%s]" % mac, flush=True)
printed = time.monotonic_ns()
print("REGISTER_SUPER_ACK", flush=True)
with open("printed.tmp", "w") as f:
    f.write("%d\n" % printed)
os.replace("printed.tmp", "printed")
while os.getppid() != 1:
    time.sleep(0.2)
