#!/usr/bin/python3
# Stands in for the client program "zendra.exe": records how it was started, then holds the
# client's mutex (an fcntl lock on the mutex file) and keeps running.
#
# Its settings come from "zendra_client.json" next to the program file, as the environment
# it is started with is the session user's, not the test's:
#   reports    folder in which each start leaves a file "start-PID" of KEY=VALUE lines
#   mutex      the mutex file to lock ("" or missing: hold none)
#   lock_delay seconds to wait before taking the mutex
#   lifetime   seconds to keep running (missing: until killed)
import fcntl
import json
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "zendra_client.json")) as f:
    settings = json.load(f)


def numbers(values):
    return " ".join(str(v) for v in sorted(values))


# The listing itself has one descriptor open besides the standard streams.
fds = [int(fd) for fd in os.listdir("/proc/self/fd")]
start = {
    "pid": os.getpid(),
    "ppid": os.getppid(),
    "sid": os.getsid(0),
    "uid": os.getuid(),
    "gid": os.getgid(),
    "groups": numbers(os.getgroups()),
    "cwd": os.getcwd(),
    "args": " ".join(sys.argv[1:]),
    "fds": numbers(fds),
    "blocked": numbers(int(s) for s in signal.pthread_sigmask(signal.SIG_BLOCK, [])),
}
start.update(("env." + name, value) for name, value in os.environ.items())
text = "".join("%s=%s\n" % (key, str(value).replace("\n", " ")) for key, value in start.items())
report = os.path.join(settings["reports"], "start-%d" % os.getpid())
with open(report + ".part", "w") as f:
    f.write(text)
os.rename(report + ".part", report)

mutex = settings.get("mutex", "")
if mutex:
    time.sleep(settings.get("lock_delay", 0))
    held = os.open(mutex, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit(0)  # another instance holds it

remaining = settings.get("lifetime")
while remaining is None or remaining > 0:
    time.sleep(0.1)
    if remaining is not None:
        remaining -= 0.1
