#!/usr/bin/env python3
"""The demonstration (scripts/run.sh) leaves nothing behind, however a Ctrl-C meets it.

    demo_interrupt_test.py <repository> <folder holding a built zensrv>

Runs the demo once to its end, then again and again, each time pressing Ctrl-C (SIGINT to
the demo's process group, as a terminal does) the moment another of its steps shows, and
on every other run pressing it again as soon as the clean-up begins. After each run: no
network namespace of the run is left, no link was added to this namespace, the temporary
folder holds nothing, and no process works in or was started from it.

Needs root, Debian's n2n and /dev/net/tun, as the demo does; without them it says so and
ends with status 77 (skipped).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


def missing_prerequisite():
    if os.geteuid() != 0:
        return "the demo needs root"
    for program in ("/usr/sbin/edge", "/usr/bin/supernode"):
        if not os.access(program, os.X_OK):
            return "the demo needs Debian's n2n (%s)" % program
    if not os.path.exists("/dev/net/tun"):
        return "the demo needs /dev/net/tun"
    return None


def namespaces():
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, check=True)
    return {line.split()[0] for line in listing.stdout.splitlines() if line.strip()}


def links():
    listing = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True, check=True)
    return {line.split(":")[1].strip().split("@")[0] for line in listing.stdout.splitlines()}


def processes_using(folder):
    """Processes whose working folder, program or command line lies in `folder`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            places = [os.readlink("/proc/%s/cwd" % pid), os.readlink("/proc/%s/exe" % pid)]
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                places.append(f.read().decode("utf-8", "replace"))
        except OSError:
            continue  # gone meanwhile, a zombie, or a kernel thread
        if any(folder in place for place in places):
            found.append((int(pid), places[2].replace("\0", " ")))
    return found


def eventually(condition, limit=30):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


class Demo:
    def __init__(self, repository, programs, temp):
        environment = dict(os.environ, TMPDIR=temp, ZENDRA_DEMO_PROGRAMS=programs)
        # A session of its own: the demo and whatever runs in its foreground form one
        # process group, which a Ctrl-C in a terminal reaches as a whole.
        self.process = subprocess.Popen(
            ["bash", os.path.join(repository, "scripts", "run.sh")], env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.tag = "zdemo%d" % self.process.pid
        self.output = []

    def ctrl_c(self):
        try:
            os.killpg(self.process.pid, signal.SIGINT)
        except ProcessLookupError:
            pass  # already over

    def lines(self):
        """The demo's output lines, its tag (which holds its process number) written "TAG",
        so that lines of different runs compare equal."""
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n").replace(self.tag, "TAG")
            self.output.append(line)
            yield line

    def finish(self):
        for _ in self.lines():
            pass
        return self.process.wait(timeout=120)


def steps_of(output):
    """The lines at which a run is interrupted: each step's heading, the first status report
    (the client waits for the service) and the ping's first line (a program of the demo in
    the foreground)."""
    wanted = [line for line in output if line.startswith("==> ") and line != "==> Cleaning up"]
    for start in ("    report: ", "PING "):
        wanted += [line for line in output if line.startswith(start)][:1]
    return wanted


def check_nothing_left(demo, temp, links_before):
    problems = []
    left = sorted(name for name in namespaces() if name.startswith(demo.tag + "-"))
    if left:
        problems.append("namespaces left: %s" % ", ".join(left))
    added = sorted(links() - links_before)
    if added:
        problems.append("links added to this namespace: %s" % ", ".join(added))
    if not eventually(lambda: not processes_using(temp)):
        problems.append("processes left: %s" % processes_using(temp))
    if os.listdir(temp):
        problems.append("left in the temporary folder: %s" % ", ".join(sorted(os.listdir(temp))))
    return problems


def run_once(repository, programs, temp, interrupt_at, again_in_cleanup):
    links_before = links()
    demo = Demo(repository, programs, temp)
    interrupted = False
    for line in demo.lines():
        if line == interrupt_at and not interrupted:
            demo.ctrl_c()
            interrupted = True
        elif line == "==> Cleaning up" and again_in_cleanup:
            demo.ctrl_c()
    status = demo.finish()
    problems = check_nothing_left(demo, temp, links_before)
    # Interrupted while the clean-up after a completed demo runs, it still ends well.
    expected = {0} if interrupt_at in (None, "==> Cleaning up") else {130}
    if interrupt_at is not None and interrupt_at.startswith("==> Done"):
        expected = {0, 130}  # the last step: the Ctrl-C may come after the demo's end
    if status not in expected:
        problems.append("exit status %d, expected %s" % (status, " or ".join(map(str, sorted(expected)))))
    for path in os.listdir(temp):
        shutil.rmtree(os.path.join(temp, path), ignore_errors=True)
    return demo, problems


def main():
    repository, programs = sys.argv[1], sys.argv[2]
    missing = missing_prerequisite()
    if missing:
        print("skipped: %s" % missing)
        return SKIPPED
    temp = tempfile.mkdtemp(prefix="zendra-demo-interrupt-")
    failures = 0
    try:
        demo, problems = run_once(repository, programs, temp, None, False)
        print("complete run: %s" % ("; ".join(problems) or "nothing left"), flush=True)
        if problems or "==> Done" not in " ".join(demo.output):
            print("\n".join(demo.output))
            return 1
        cases = [(step, index % 2 == 1) for index, step in enumerate(steps_of(demo.output))]
        cases.append(("==> Cleaning up", False))
        for interrupt_at, again in cases:
            demo, problems = run_once(repository, programs, temp, interrupt_at, again)
            what = "Ctrl-C at %r%s" % (interrupt_at, " and again in the clean-up" if again else "")
            print("%s: %s" % (what, "; ".join(problems) or "nothing left"), flush=True)
            if problems:
                failures += 1
                print("\n".join("    | " + line for line in demo.output))
    finally:
        shutil.rmtree(temp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
