#!/usr/bin/env python3
"""Lets Debian's n2n edge (version 1.3.2, /usr/sbin/edge) serve as "edge2.exe".

Copied into the service's program folder as "edge2.exe". It runs the real edge with the
service's arguments, turning "-a static:IP" into "-a IP" (this edge takes no "static:"),
and passes the edge's output on line by line; after a line that tells what the service
listens for it adds that news in the words the service knows:
    "Received REGISTER_ACK ..."         -> "REGISTER_SUPER_ACK"
    "Interface edge0 has MAC xx:..:xx"  -> "[mac=xx:..:xx]"
Every line of the edge passes through unchanged. The arguments go to the edge as a list; no shell is
involved. The edge runs in this program's process group, so stopping the group stops both.
"""

import re
import subprocess
import sys

EDGE = "/usr/sbin/edge"
MAC_LINE = re.compile(r"Interface \S+ has MAC ([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})")


def edge_arguments(arguments):
    translated = list(arguments)
    for i in range(len(translated) - 1):
        if translated[i] == "-a" and translated[i + 1].startswith("static:"):
            translated[i + 1] = translated[i + 1][len("static:"):]
    return translated


def translation(line):
    if "Received REGISTER_ACK" in line:
        return "REGISTER_SUPER_ACK"
    mac = MAC_LINE.search(line)
    if mac:
        return "[mac=%s]" % mac.group(1)
    return None


def main():
    edge = subprocess.Popen([EDGE] + edge_arguments(sys.argv[1:]), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    for raw in edge.stdout:
        line = raw.decode("latin-1").rstrip("\r\n")
        print(line, flush=True)
        news = translation(line)
        if news:
            print(news, flush=True)
    return edge.wait()


if __name__ == "__main__":
    sys.exit(main())
