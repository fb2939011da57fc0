#!/usr/bin/env python3
"""The edge for ack_report_bench, started as "edge2.exe" by the service's edge runner (and
by the benchmark's own floor measurement).

Prints a new MAC address at every start, as Debian's n2n edge does (a random one each time),
then "REGISTER_SUPER_ACK" at once, noting the CLOCK_MONOTONIC time of that second print.
It then rests, as a real edge goes back to waiting on its sockets, before it writes that
time, in nanoseconds, to the file "printed" in its working folder: its own file work must
not compete for a processor with the path being measured. Then it waits to be stopped, and
ends at the latest with the thread that started it.
"""
import ctypes
import os
import random
import signal
import time

PR_SET_PDEATHSIG = 1
ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
if os.getppid() == 1:  # the starter was gone before the line above
    raise SystemExit(0)

mac = ":".join("%02X" % random.randrange(256) for _ in range(6))
print("[mac=%s]" % mac, flush=True)
printed = time.monotonic_ns()
print("REGISTER_SUPER_ACK", flush=True)
time.sleep(0.05)
with open("printed.tmp", "w") as f:
    f.write("%d\n" % printed)
os.replace("printed.tmp", "printed")
while True:
    signal.pause()
