#!/usr/bin/env python3
"""From `cmake --install` to the first status report, as the README tells an administrator.

    install_e2e_test.py <cmake> <build folder> <source folder>

Installs this build into a temporary root, points the service at (fake) echo and
registration servers by the variables given to `zensrv -install`, and checks the unit it
writes (the program folder's zensrv, the carried settings, enabled but not started). Then
starts the service as systemd would from that unit (its environment only, from "/") and
asks it with the ready client (scripts/zendra_client.py): the first status report comes,
and a connect attempt reaches both servers, whose refusal the client reports at once.
Uninstalling needs the service stopped: while it runs, port 1301 is held.

Binds the service's ports: run it through scripts/in-netns.sh. The service manager is a
stand-in that notes its calls (ZENDRA_SYSTEMCTL) and the unit folder a temporary one
(ZENDRA_SYSTEMD_UNIT_DIR); where systemd-analyze exists, it checks the unit too.
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SYSTEMD_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
WRONG_PASSWORD = "网络名或密码错误，请修改密码后再次尝试！"


def unit_word(text):
    """One double-quoted word of a unit file, as systemd reads it (C escapes, "%%")."""
    assert text.startswith('"') and text.endswith('"'), text
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            n = body[i + 1]
            if n == "x":
                out.append(chr(int(body[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "t": "\t"}.get(n, n))
            i += 2
            continue
        if c == "%":
            assert body[i + 1] == "%", "an unescaped specifier in %r" % text
            i += 1
        out.append(c)
        i += 1
    return "".join(out)


def service_section(unit):
    """ExecStart's program and the Environment assignments of a unit's [Service] section."""
    program, environment, section = None, {}, None
    for line in unit.splitlines():
        if line.startswith("["):
            section = line
        elif section == "[Service]" and line.startswith("ExecStart="):
            program = unit_word(line[len("ExecStart="):])
        elif section == "[Service]" and line.startswith("Environment="):
            name, value = unit_word(line[len("Environment="):]).split("=", 1)
            environment[name] = value
    return program, environment


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, condition, what, detail=""):
        print("%s: %s" % ("ok" if condition else "FAILED", what), flush=True)
        if not condition:
            self.count += 1
            if detail:
                print("    " + str(detail).replace("\n", "\n    "), flush=True)
        return condition


def start_server(source, folder, name, replies):
    os.makedirs(os.path.join(folder, name))
    config = os.path.join(folder, name + ".json")
    with open(config, "w") as f:
        json.dump(replies, f)
    server = subprocess.Popen(
        [sys.executable, os.path.join(source, "tests", "fakes", "http_server.py"), "--config", config,
         "--record", os.path.join(folder, name), "--exit-on-stdin-eof"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    return server, "127.0.0.1:%d" % port


def requests_to(folder, name):
    found = []
    for entry in sorted(os.listdir(os.path.join(folder, name))):
        if entry.startswith("request-"):
            with open(os.path.join(folder, name, entry), "rb") as f:
                found.append(f.read().split(b"\r\n", 1)[0].decode("latin-1"))
    return found


def client(source, *arguments):
    return subprocess.run([sys.executable, os.path.join(source, "scripts", "zendra_client.py"), *arguments],
                          capture_output=True, text=True, timeout=120)


def main():
    cmake, build, source = sys.argv[1:4]
    top = tempfile.mkdtemp(prefix="zendra-install-")
    results = Failures()
    processes = []
    try:
        # Installed into a staging root, as a packager does.
        root = os.path.join(top, "root")
        install = subprocess.run([cmake, "--install", build, "--prefix", "/usr"],
                                 env=dict(os.environ, DESTDIR=root), capture_output=True, text=True)
        if not results.check(install.returncode == 0, "cmake --install into a temporary root",
                             install.stdout + install.stderr):
            return 1
        program_folder = os.path.join(root, "usr", "libexec", "zendra")
        for name in ("zensrv", "mkgroup", "edge2.exe", "nicswitch.exe"):
            results.check(os.access(os.path.join(program_folder, name), os.X_OK),
                          "%s in the program folder" % name)
        for link in ("usr/sbin/zensrv", "usr/bin/mkgroup"):
            path = os.path.join(root, link)
            results.check(os.path.islink(path) and not os.path.isabs(os.readlink(path)) and
                          os.path.realpath(path) == os.path.join(program_folder, os.path.basename(link)),
                          "%s links to the program folder, relatively" % link)

        # The servers, and the data folder holding the network "games" as the current one
        # ("autostart" off: the service neither starts a client nor connects by itself).
        servers = os.path.join(top, "servers")
        echo, echo_address = start_server(source, servers, "echo", {"/": {"body": "203.0.113.9\r\n"}})
        registration, registration_address = start_server(
            source, servers, "registration", {"/dhcp.php": {"headers": ["ERROR: 1"]}})
        processes += [echo, registration]
        appdata = os.path.join(top, "appdata")
        os.makedirs(os.path.join(appdata, "zendra"))
        with open(os.path.join(appdata, "zendra", "setting.ini"), "w", newline="") as f:
            f.write("[common]\r\ncurrentnet=games\r\nautostart=0\r\n")
        with open(os.path.join(appdata, "zendra", "nets.ini"), "w", newline="") as f:
            f.write("[games]\r\nnetip=177603328\r\nmask=4294967040\r\npasswd=%s\r\n"
                    % md5("games" + md5("secret")))

        # zensrv -install from the installed command, with the servers to use.
        units = os.path.join(top, "units")
        os.makedirs(units)
        systemctl = os.path.join(top, "systemctl")
        with open(systemctl, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> "%s.log"\n' % systemctl)
        os.chmod(systemctl, 0o755)
        settings = {"ZENDRA_COMMON_APPDATA": appdata, "ZENDRA_ECHO_SERVER": echo_address,
                    "ZENDRA_REGISTRATION_SERVER": registration_address}
        installing = dict(os.environ, ZENDRA_SYSTEMD_UNIT_DIR=units, ZENDRA_SYSTEMCTL=systemctl, **settings)
        zensrv = os.path.join(root, "usr", "sbin", "zensrv")
        run = subprocess.run([zensrv, "-install"], env=installing, capture_output=True, text=True, cwd=top)
        results.check(run.returncode == 0 and run.stdout == "Service installed successfully\n",
                      "zensrv -install", run.stdout + run.stderr)
        with open(os.path.join(units, "zenservice.service")) as f:
            unit = f.read()
        program, environment = service_section(unit)
        results.check(program == os.path.join(program_folder, "zensrv"),
                      "the unit starts the program folder's zensrv", unit)
        results.check(environment == settings, "the unit carries the settings given to -install", unit)
        with open(systemctl + ".log") as f:
            calls = f.read()
        results.check(calls == "daemon-reload\nenable zenservice.service\n",
                      "-install enables the unit and does not start it", calls)
        analyze = shutil.which("systemd-analyze")
        if analyze:
            verify = subprocess.run([analyze, "verify", os.path.join(units, "zenservice.service")],
                                    capture_output=True, text=True, timeout=120)
            results.check(verify.returncode == 0, "systemd-analyze verify accepts the unit",
                          verify.stdout + verify.stderr)

        # Started as systemd starts it, the service answers the ready client.
        with open(os.path.join(top, "service.log"), "w") as log:
            service = subprocess.Popen([program], env=dict(environment, PATH=SYSTEMD_PATH), cwd="/",
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        processes.append(service)
        first = None
        for _ in range(100):
            first = client(source, "status", "--timeout", "0.3")
            if first.returncode == 0:
                break
        results.check(first.returncode == 0 and "report: state 0 (not connected), address 0.0.0.0/0.0.0.0"
                      in first.stdout, "the first status report reaches the ready client",
                      first.stdout + first.stderr)
        connect = client(source, "connect", "--timeout", "60")
        results.check(connect.returncode == 1 and WRONG_PASSWORD in connect.stdout and
                      "the connect attempt failed" in connect.stdout,
                      "a connect attempt ends at the registration server's refusal", connect.stdout)
        results.check(requests_to(servers, "echo") == ["GET / HTTP/1.0"],
                      "the echo server given to -install was asked", requests_to(servers, "echo"))
        results.check([r.split("?")[0] for r in requests_to(servers, "registration")] == ["GET /dhcp.php"],
                      "the registration server given to -install was asked", requests_to(servers, "registration"))

        # Uninstalling needs the service stopped.
        run = subprocess.run([zensrv, "-uninstall"], env=installing, capture_output=True, text=True, cwd=top)
        results.check(run.returncode != 0 and os.path.exists(os.path.join(units, "zenservice.service")),
                      "-uninstall fails while the service holds port 1301", run.stdout + run.stderr)
        service.send_signal(signal.SIGTERM)
        results.check(service.wait(timeout=60) == 0, "the service ends at SIGTERM")
        run = subprocess.run([zensrv, "-uninstall"], env=installing, capture_output=True, text=True, cwd=top)
        results.check(run.returncode == 0 and not os.path.exists(os.path.join(units, "zenservice.service")),
                      "-uninstall once the service has stopped", run.stdout + run.stderr)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if results.count:
            log = os.path.join(top, "service.log")
            if os.path.exists(log):
                with open(log) as f:
                    print("service output:\n" + f.read())
        shutil.rmtree(top, ignore_errors=True)
    return 1 if results.count else 0


if __name__ == "__main__":
    sys.exit(main())
