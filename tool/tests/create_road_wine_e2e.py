#!/usr/bin/env python3
"""The create road with the real mkgroup.exe under wine on the run's X display, driven from
outside as a user would: xdotool types into the fields and presses keys and buttons,
xclip reads the clipboard.

    create_road_wine_e2e.py MKGROUP_EXE HTTP_SERVER_PY

Needs DISPLAY (an X server wine draws on), WINEPREFIX with a running wineserver, xdotool
and xclip; without DISPLAY it skips (exit code 77). Cases:
  - created: a Chinese network name and the passwords typed, the create button pressed;
    the fake registration server answers "0" and records the request. The request's bytes
    (Chinese as "?", quoted-printable, the browser's user agent with ";"), nets.ini and
    setting.ini in the Chinese ANSI code page, the success window's name and password and
    the invitation on the clipboard after the copy button are checked; closing the success
    window ends the program with exit code 0;
  - refused: the server answers "1|..." and the tool shows the server's word, writes nothing
    and stays open;
  - server down: "网络错误", nothing written;
  - bad address field: a letter in the address field; the network is registered, the older
    sections lose "isnew", the conversion error is shown, nothing else is written;
  - typed while waiting: the server holds its refusal back until the test lets it go; a
    click into the name field and keys typed there meanwhile are dropped: the program takes
    them from its queue (wine's trace of the queue, WINEDEBUG trace+msg) while the request
    waits, and the next request sends the name as it was;
  - closed while waiting: the server holds its answer back; Alt+F4 closes the creation
    window once the server has the request. The window goes, and the program ends with exit
    code 0 once the request is over: a network the server created meanwhile is recorded
    whole (the server holds its name now), a refusal writes nothing and shows nothing, and
    when the created network cannot be recorded (the data folder has become a file) the
    error box is shown and answered before the end;
  - adapter list too long (as root): nine links in a network namespace of its own, with a
    wineserver of its own on a copy of the prefix: the window opens without a proposal and
    shows the system error 111.
The program runs on a copy of the run's prefix with a wineserver of its own, in which wine
draws and manages its windows itself (X11 Driver "Managed" = "N"): there is no window
manager on the test's display, and keyboard input only reaches unmanaged windows there.
X sees only a message box's caption: its text is read from wine's trace of the box
(WINEDEBUG trace+msgbox) in the program's standard error.
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import create_road_e2e as road  # noqa: E402  (shared request decoding, digests)

MAIN_CAPTION = "创建一个虚拟网络"
SUCCESS_CAPTION = "恭喜您,网络创建成功"
BOX_CAPTION = "mkgroup"

# Centres of the controls, in client coordinates (group box offsets added).
MAIN = {"Edit1": (96 + 60, 38 + 16), "Edit2": (96 + 50, 75 + 16), "Edit3": (96 + 72, 111 + 16),
        "Edit4": (96 + 50, 149 + 16), "Edit5": (96 + 52, 201 + 56 + 16), "Button1": (104 + 80, 312 + 16)}
MAIN_CLIENT = (404, 378)
SUCCESS = {"Edit1": (16 + 112 + 136, 8 + 24 + 12), "Edit2": (16 + 112 + 136, 8 + 64 + 12),
           "Button1": (144 + 72, 296 + 12)}
SUCCESS_CLIENT = (465, 336)

NETNAME = "我的网络 Home"
PASSWD = "pass word"
MNGPASSWD = "Adm1n" * 14  # 70 characters: one soft line break
OLD_SECTION = "[oldnet]\r\nautoconnect=1\r\nisnew=1\r\n"
# The Chinese ANSI code page the tool runs under, in which wine writes the settings files.
CHINESE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*args, timeout=60, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **kwargs)


def xdotool(*args):
    result = run("xdotool", *args)
    check(result.returncode == 0, "xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.strip()


def find_window(caption):
    """The visible window with this caption. Compared after xdotool has decoded the name: a
    program in the Chinese locale names its windows in that locale's encoding, which the
    name search of xdotool does not match."""
    found = run("xdotool", "search", "--onlyvisible", "--name", ".")
    for window in reversed(found.stdout.split()):
        name = run("xdotool", "getwindowname", window)
        if name.returncode == 0 and name.stdout.rstrip("\n") == caption:
            return window
    return None


def wait_for(what, predicate, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("no %s within %d s" % (what, timeout))


def wait_for_window(caption, timeout=60):
    return wait_for("window %r" % caption, lambda: find_window(caption), timeout)


def wait_gone(caption, timeout=30):
    wait_for("end of window %r" % caption, lambda: find_window(caption) is None, timeout)


def to_window(window, client, point):
    """A client point as a point of the X window, which also holds the frame wine draws."""
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines())
    width, height = int(values["WIDTH"]), int(values["HEIGHT"])
    border = (width - client[0]) // 2
    top = height - client[1] - border
    return point[0] + border, point[1] + top


def click(window, client, point):
    x, y = to_window(window, client, point)
    xdotool("mousemove", "--window", window, str(x), str(y))
    xdotool("click", "1")
    time.sleep(0.2)


def focus(window):
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)


def keys(*names):
    xdotool("key", "--delay", "50", *names)
    time.sleep(0.2)


def type_text(text):
    xdotool("type", "--delay", "120", text)
    time.sleep(0.2)


def set_clipboard(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode("utf-8"), check=True,
                   timeout=30)


def clipboard():
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=30)
    return result.stdout.decode("utf-8", "replace")


def copied_from(window, client, point):
    """The whole text of the edit at `point`, as Ctrl+C puts it on the clipboard."""
    set_clipboard("(nothing copied)")
    focus(window)
    click(window, client, point)
    keys("End", "shift+Home", "ctrl+c")
    return wait_for("copied text", lambda: (lambda t: t if t != "(nothing copied)" else None)(clipboard()), 10)


def decode_debugstr(text):
    """A text as wine's traces write it: \\xxxx for a character outside ASCII, \\r, \\n,
    \\t, \\" and \\\\ escaped."""
    simple = {"r": "\r", "n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    return re.sub(r'\\([0-9a-f]{4}|[rnt"\\])',
                  lambda m: simple.get(m.group(1)) or chr(int(m.group(1), 16)), text)


def box_text(road_run):
    """The text of the message box that opens next, closed then with Enter."""
    box = wait_for_window(BOX_CAPTION)

    def next_text():
        with open(road_run.log_path, "r", encoding="latin-1") as f:
            texts = re.findall(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"', f.read())
        return texts[road_run.boxes_seen] if len(texts) > road_run.boxes_seen else None

    text = decode_debugstr(wait_for("the box's trace", next_text, 10))
    road_run.boxes_seen += 1
    focus(box)
    keys("Return")
    wait_gone(BOX_CAPTION)
    return text


# Wine's own window management, for a display without a window manager.
UNMANAGED = ["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"]


# The shared set-up of a test's own prefix and wineserver.
OWN_WINE_PREFIX = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "own-wine-prefix.sh"))
# A script that sources it, then runs its arguments, the first of them a function of it.
WITH_OWN_WINE_PREFIX = 'source "$0" && "$@"'


class OwnWineserver:
    """A wineserver of the test's own on a copy of the run's prefix."""

    def __init__(self, tmp):
        self.prefix = os.path.join(tmp, "prefix")
        os.makedirs(self.prefix)
        self.env = dict(os.environ, WINEPREFIX=self.prefix)
        linked = run("bash", "-c", WITH_OWN_WINE_PREFIX, OWN_WINE_PREFIX, "link_wine_prefix",
                     os.environ["WINEPREFIX"], self.prefix)
        check(linked.returncode == 0, "the wine prefix could not be copied: %s" % linked.stderr.strip())
        run("bash", "-c", WITH_OWN_WINE_PREFIX, OWN_WINE_PREFIX, "start_wine_server", *UNMANAGED[1:],
            env=self.env, timeout=120, stdin=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def read_settings(data_dir, name):
    path = os.path.join(data_dir, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("gbk")


def section_lines(text, name):
    """The lines of the section [name] of a settings file's text; None without one."""
    match = re.search(r"\[%s\]\r?\n(.*?)(?:\r?\n\[|\Z)" % re.escape(name), text, re.S)
    return match.group(1).splitlines() if match else None


class Road:
    """One run of mkgroup.exe against a fake registration server, settings in a folder of
    its own."""

    def __init__(self, args, wine, tmp, name, reply):
        self.args = args
        self.wine = wine
        self.dir = os.path.join(tmp, name)
        os.makedirs(self.dir)
        self.record = os.path.join(self.dir, "requests")
        self.server = None
        # A reply with "hold" waits until the test lets it go (`release`).
        self.release_path = os.path.join(self.dir, "release")
        if isinstance(reply, dict) and reply.get("hold"):
            reply = dict(reply, hold=self.release_path)
        if reply is not None:
            replies = os.path.join(self.dir, "replies.json")
            with open(replies, "w") as f:
                json.dump({"/Mkgroup.php": reply if isinstance(reply, dict) else {"body": reply}}, f,
                          ensure_ascii=False)
            self.server = subprocess.Popen(
                [sys.executable, args.http_server, "--config", replies, "--record", self.record,
                 "--exit-on-stdin-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.port = int(self.server.stdout.readline())
        else:
            # A port nobody listens on: taken from the system and given back at once.
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.port = s.getsockname()[1]
        self.data_dir = os.path.join(self.dir, "appdata", "zendra")
        os.makedirs(self.data_dir)
        with open(os.path.join(self.data_dir, "nets.ini"), "w", newline="") as f:
            f.write(OLD_SECTION)
        self.env = dict(wine.env, **CHINESE,
                        ZENDRA_COMMON_APPDATA="Z:" + os.path.join(self.dir, "appdata").replace("/", "\\"),
                        ZENDRA_REGISTRATION_SERVER="127.0.0.1:%d" % self.port)
        # Wine writes each message box's text to the program's standard error.
        self.env["WINEDEBUG"] = "-all,trace+msgbox"
        self.log_path = os.path.join(self.dir, "tool.log")
        self.boxes_seen = 0
        self.tool = None

    def start(self, command=None):
        with open(self.log_path, "wb") as log:
            self.tool = subprocess.Popen(command or ["wine", self.args.mkgroup], env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.main = wait_for_window(MAIN_CAPTION)
        time.sleep(0.5)
        focus(self.main)

    def fill(self, fields):
        for name, text in fields:
            click(self.main, MAIN_CLIENT, MAIN[name])
            keys("End")  # the field has the keyboard before the first character comes
            type_text(text)

    def press_create(self):
        focus(self.main)
        click(self.main, MAIN_CLIENT, MAIN["Button1"])

    def requests(self):
        return sorted(os.listdir(self.record)) if os.path.isdir(self.record) else []

    def wait_for_request(self, count=1):
        wait_for("request %d" % count, lambda: len(self.requests()) == count, 30)

    def release(self):
        open(self.release_path, "w").close()

    def request_fields(self, number):
        with open(os.path.join(self.record, "request-%d" % number), "rb") as f:
            return dict(road.decode_request(f.read())[1])

    def expect_untouched_settings(self):
        check(read_settings(self.data_dir, "nets.ini") == OLD_SECTION,
              "nets.ini changed: %r" % read_settings(self.data_dir, "nets.ini"))
        check(read_settings(self.data_dir, "setting.ini") in (None, ""), "setting.ini written")

    def close_main_and_wait(self):
        # Back to the window as a user comes back to it, with a click into a field.
        focus(self.main)
        click(self.main, MAIN_CLIENT, MAIN["Edit3"])
        self.escape_and_wait("its window")

    # Escape closes the window in front; the program must then end, and end well.
    def escape_and_wait(self, closed):
        keys("Escape")
        try:
            code = self.tool.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after %s was closed" % closed)
        check(code == 0, "exit code %d" % code)

    def finish(self):
        if self.tool is not None and self.tool.poll() is None:
            self.tool.kill()
            self.tool.wait()
        if self.server is not None:
            self.server.stdin.close()
            self.server.wait(timeout=30)


def case_created(road_run):
    road_run.start()
    road_run.fill([("Edit1", NETNAME), ("Edit2", PASSWD), ("Edit4", MNGPASSWD)])
    road_run.press_create()
    success = wait_for_window(SUCCESS_CAPTION)
    time.sleep(0.5)

    check(road_run.requests() == ["request-1"], "requests: %s" % road_run.requests())
    with open(os.path.join(road_run.record, "request-1"), "rb") as f:
        lines, fields = road.decode_request(f.read())
    check(lines[0] == "POST /Mkgroup.php?from=client HTTP/1.0", "request line %r" % lines[0])
    agent = next((line for line in lines if line.startswith("User-Agent: ")), "")
    check(re.fullmatch(r"User-Agent: Mozilla/\S.*;", agent) is not None, "user agent %r" % agent)
    check([n for n, _ in fields] == ["netname", "passwd", "email", "mngpasswd", "ip", "netmask", "authkey"],
          "field names %s" % fields)
    values = dict(fields)
    expected = {"netname": "???? Home", "passwd": PASSWD, "email": "", "mngpasswd": MNGPASSWD,
                "netmask": "255.255.255.0", "authkey": ""}
    for name, value in expected.items():
        check(values[name] == value, "field %s is %r, expected %r" % (name, values[name], value))
    check(re.fullmatch(r"\d+\.\d+\.\d+\.0", values["ip"]) is not None, "proposed address %r" % values["ip"])

    section = NETNAME.strip().lower()
    digest = road.md5_hex(section + road.md5_hex(PASSWD.strip().lower()))
    nets = read_settings(road_run.data_dir, "nets.ini")
    lines = section_lines(nets, section)
    check(lines is not None, "no section %r in nets.ini:\n%s" % (section, nets))
    got = dict(line.split("=", 1) for line in lines if line)
    want = {"autoconnect": "1", "netip": str(road.ip_to_int(values["ip"])), "mask": "4294967040",
            "staticip": "0", "staticmask": "0", "mac": "", "isnew": "0", "passwd": digest}
    for key, value in want.items():
        check(got.get(key) == value, "nets.ini %s=%r, expected %r" % (key, got.get(key), value))
    check(got.get("jointime"), "empty jointime")
    old = section_lines(nets, "oldnet")
    check(old is not None and "isnew=0" in old, "isnew kept in oldnet:\n%s" % nets)
    settings = read_settings(road_run.data_dir, "setting.ini")
    check(re.search(r"\[common\]\r?\ncurrentnet=%s\r?\n" % re.escape(section), settings) is not None,
          "setting.ini:\n%s" % settings)

    # The success window shows name and password as typed.
    check(copied_from(success, SUCCESS_CLIENT, SUCCESS["Edit1"]) == NETNAME, "success window's name")
    check(copied_from(success, SUCCESS_CLIENT, SUCCESS["Edit2"]) == PASSWD, "success window's password")

    # The copy button: the invitation, its two paragraphs joined with CR LF.
    set_clipboard("(nothing copied)")
    focus(success)
    click(success, SUCCESS_CLIENT, SUCCESS["Button1"])
    check(box_text(road_run) == "邀请语已经复制到系统剪贴板!", "the copy button's message")
    # Wine hands the text to X with LF for CR LF (the in-process tests see the CR LF itself).
    invitation = clipboard()
    check(invitation.startswith("hi,我组了一个虚拟网,") and "远程桌面。\n加入方法很简单" in invitation,
          "clipboard %r" % invitation)
    check(invitation.endswith("网络名称是 %s ，密码 %s ， 就可以了，简单吧！" % (NETNAME, PASSWD)),
          "clipboard %r" % invitation)

    focus(success)
    road_run.escape_and_wait("the success window")


def case_refused(road_run):
    road_run.start()
    road_run.fill([("Edit1", "home"), ("Edit2", "secret"), ("Edit4", "admin")])
    road_run.press_create()
    check(box_text(road_run) == "名称已被使用", "refusal message")
    check(road_run.requests() == ["request-1"], "requests: %s" % road_run.requests())
    road_run.expect_untouched_settings()
    # The window stays for another attempt.
    road_run.press_create()
    check(box_text(road_run) == "名称已被使用", "second refusal message")
    check(road_run.requests() == ["request-1", "request-2"], "requests: %s" % road_run.requests())
    road_run.close_main_and_wait()
    road_run.expect_untouched_settings()


def case_server_down(road_run):
    road_run.start()
    road_run.fill([("Edit1", "home"), ("Edit2", "secret"), ("Edit4", "admin")])
    road_run.press_create()
    check(box_text(road_run) == "网络错误", "network error message")
    road_run.expect_untouched_settings()
    road_run.close_main_and_wait()


def case_bad_address(road_run):
    road_run.start()
    road_run.fill([("Edit1", "home"), ("Edit2", "secret"), ("Edit4", "admin")])
    focus(road_run.main)
    click(road_run.main, MAIN_CLIENT, MAIN["Edit5"])
    keys("End", "shift+Home", "BackSpace")
    type_text("10.1.x.0")
    road_run.press_create()
    text = box_text(road_run)
    check(text == "'x' is not a valid integer value.", "conversion error message %r" % text)
    check(road_run.requests() == ["request-1"], "requests: %s" % road_run.requests())
    nets = read_settings(road_run.data_dir, "nets.ini")
    check((section_lines(nets, "oldnet") or []).count("isnew=0") == 1,
          "isnew not cleared:\n%s" % nets)
    check("[home]" not in nets, "new section written:\n%s" % nets)
    check(read_settings(road_run.data_dir, "setting.ini") in (None, ""), "setting.ini written")
    check(find_window(SUCCESS_CAPTION) is None, "success window shown")
    road_run.close_main_and_wait()


# Wine's trace of a key-up message as the program takes it from its queue; wp is the key.
KEY_UP_TAKEN = r"trace:msg:peek_message got type \d+ msg 101 \(WM_KEYUP\) hwnd \S+ wp %x "


def case_typed_while_waiting(road_run):
    """A click into the name field and keys typed there while the request waits go nowhere."""
    road_run.env["WINEDEBUG"] += ",trace+msg"
    road_run.start()
    road_run.fill([("Edit1", "home"), ("Edit2", "secret"), ("Edit4", "admin")])
    road_run.press_create()
    road_run.wait_for_request()
    focus(road_run.main)
    click(road_run.main, MAIN_CLIENT, MAIN["Edit1"])
    type_text("xy")

    # The program has taken every key from its queue while the request still waits: a key
    # let through would reach the field, now or once the window takes input again.
    def last_key_taken():
        with open(road_run.log_path, "r", encoding="latin-1") as f:
            return re.search(KEY_UP_TAKEN % ord("Y"), f.read()) is not None

    wait_for("the program to take the last key", last_key_taken, 30)
    road_run.release()
    check(box_text(road_run) == "名称已被使用", "refusal message")
    road_run.press_create()
    check(box_text(road_run) == "名称已被使用", "second refusal message")
    check(road_run.requests() == ["request-1", "request-2"], "requests: %s" % road_run.requests())
    name = road_run.request_fields(2)["netname"]
    check(name == "home", "the next request's name is %r" % name)
    road_run.close_main_and_wait()


def closed_while_waiting(road_run, meanwhile=None):
    """Alt+F4 while the server holds the request back; then `meanwhile`, then the server
    answers. The program must end by itself, or once the box it shows then is answered."""
    road_run.start()
    road_run.fill([("Edit1", "home"), ("Edit2", "secret"), ("Edit4", "admin")])
    road_run.press_create()
    road_run.wait_for_request()
    focus(road_run.main)
    keys("alt+F4")
    wait_gone(MAIN_CAPTION)
    if meanwhile:
        meanwhile()
    road_run.release()


def ends_by_itself(road_run):
    try:
        code = road_run.tool.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after its window was closed while the request waited")
    check(code == 0, "exit code %d" % code)
    check(road_run.requests() == ["request-1"], "requests: %s" % road_run.requests())


def case_closed_while_created(road_run):
    closed_while_waiting(road_run)
    ends_by_itself(road_run)
    nets = read_settings(road_run.data_dir, "nets.ini")
    check((section_lines(nets, "oldnet") or []).count("isnew=0") == 1, "isnew not cleared:\n%s" % nets)
    keys_written = [line.split("=", 1)[0] for line in section_lines(nets, "home") or []]
    check(keys_written == ["autoconnect", "jointime", "connecttime", "netip", "mask", "staticip", "staticmask",
                           "mac", "isnew", "passwd"], "the new section:\n%s" % nets)
    settings = read_settings(road_run.data_dir, "setting.ini")
    check(re.search(r"\[common\]\r?\ncurrentnet=home\r?\n", settings or "") is not None,
          "setting.ini:\n%s" % settings)


def case_closed_while_refused(road_run):
    closed_while_waiting(road_run)
    ends_by_itself(road_run)
    check(road_run.boxes_seen == 0 and "MSGBOX_OnInit" not in open(road_run.log_path, encoding="latin-1").read(),
          "a box was shown")
    road_run.expect_untouched_settings()


def case_closed_while_created_unrecorded(road_run):
    """The network is created, but the data folder has become a file by then."""
    def lose_the_data_folder():
        shutil.rmtree(road_run.data_dir)
        open(road_run.data_dir, "w").close()

    closed_while_waiting(road_run, lose_the_data_folder)
    text = box_text(road_run)
    check(text.startswith("I/O error "), "the box says %r" % text)
    ends_by_itself(road_run)


def case_adapter_overflow(road_run):
    """Nine links in a namespace of their own, and a wineserver of its own inside it, on a
    copy of the test's prefix in the case's folder."""
    script = ('set -e; source "$0"; ip link set lo up; add_taps 9; TMPDIR=$2 own_wine_prefix "$WINEPREFIX"; '
              'start_wine_server "${@:3}"; wine "$1"')
    road_run.start(["unshare", "--net", "--", "bash", "-c", script, OWN_WINE_PREFIX, road_run.args.mkgroup,
                    road_run.dir, *UNMANAGED[1:]])
    text = box_text(road_run)
    # The system's own text follows, in the user's language (Chinese here).
    check(re.fullmatch(r"System Error\.  Code: 111\.\r\n\S.*", text, re.S) is not None, "overflow message %r" % text)
    # No proposal: one letter typed into the address field is all it holds.
    focus(road_run.main)
    click(road_run.main, MAIN_CLIENT, MAIN["Edit5"])
    type_text("x")
    check(copied_from(road_run.main, MAIN_CLIENT, MAIN["Edit5"]) == "x", "the address field held a proposal")
    road_run.close_main_and_wait()
    road_run.expect_untouched_settings()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mkgroup")
    parser.add_argument("http_server")
    parser.add_argument("--only", nargs="+", metavar="CASE", help="run these cases alone")
    parser.add_argument("--keep", action="store_true", help="keep the cases' folders, for their logs")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("SKIP: no X display")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp_dir:
        tmp = tempfile.mkdtemp(prefix="create-road-wine-") if args.keep else tmp_dir
        wine = OwnWineserver(tmp)
        try:
            cases = [("created", "0", case_created), ("refused", "1|名称已被使用 请换一个", case_refused),
                     ("server_down", None, case_server_down), ("bad_address", "0", case_bad_address),
                     ("typed_while_waiting", {"hold": True, "body": "1|名称已被使用"}, case_typed_while_waiting),
                     ("closed_while_created", {"hold": True, "body": "0"}, case_closed_while_created),
                     ("closed_while_refused", {"hold": True, "body": "1|名称已被使用"}, case_closed_while_refused),
                     ("closed_while_created_unrecorded", {"hold": True, "body": "0"},
                      case_closed_while_created_unrecorded)]
            if os.geteuid() == 0:
                cases.append(("adapter_overflow", "0", case_adapter_overflow))
            else:
                print("skipped: adapter_overflow (needs root for a network namespace)")
            for name, reply, body in cases:
                if args.only and name not in args.only:
                    continue
                road_run = Road(args, wine, tmp, name, reply)
                try:
                    body(road_run)
                    print("passed: %s" % name)
                except Failure as failure:
                    print("FAIL: %s: %s" % (name, failure), file=sys.stderr)
                    failures.append(name)
                finally:
                    road_run.finish()
        finally:
            wine.stop()
            if args.keep:
                print("cases' folders kept in %s" % tmp)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
