#!/usr/bin/env python3
"""The whole create road with the real mkgroup program on an X display (run it under
xvfb-run -a), driven as a user would: xdotool types into the fields and clicks the button.

    create_road_e2e.py MKGROUP HTTP_SERVER_PY [--screenshot PNG]

A fake registration server answers "0" (created) and records the request. The test then
checks that:
  - the request is a multipart POST whose body Python's own email package decodes back to
    the seven typed fields (quoted-printable: leading full stop, "=", trailing blank, a
    soft line break in a 70-character value);
  - nets.ini and setting.ini hold what the create action writes, "isnew" cleared in an
    older section;
  - the success window appears; once it is closed the program ends with exit code 0.
With --screenshot the success window is saved as a PNG picture.
"""

import argparse
import ctypes
import ctypes.util
import email.parser
import email.policy
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MAIN_CAPTION = "创建一个虚拟网络"
SUCCESS_CAPTION = "恭喜您,网络创建成功"

# Centres of the main window's controls, in client coordinates (group box offset added).
EDIT1 = (96 + 72, 38 + 16)
EDIT2 = (96 + 60, 75 + 16)
EDIT4 = (96 + 60, 149 + 16)
BUTTON1 = (104 + 80, 312 + 16)

NETNAME = ".Home=Net "
PASSWD = "pass word"
MNGPASSWD = "Adm1n" * 14  # 70 characters: one soft line break
OLD_SECTION = "[oldnet]\r\nautoconnect=1\r\nisnew=1\r\n"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def xdotool(*args, timeout=60):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.strip()


def wait_for_window(caption, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(caption)],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.2)
    fail("no window %r within %d s" % (caption, timeout))


def click(window, point):
    xdotool("mousemove", "--window", window, str(point[0]), str(point[1]))
    xdotool("click", "1")


def type_into(window, point, text):
    click(window, point)
    xdotool("type", "--delay", "20", text)


def window_geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def save_screenshot(window, path):
    """The window's pixels read from the X server (XGetImage) and written as a PNG."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    x, y, width, height = window_geometry(window)
    z_pixmap = 2
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, width, height, 0xFFFFFFFF, z_pixmap)
    if not image:
        fail("XGetImage failed")
    rows = []
    for row in range(height):
        line = bytearray(b"\x00")
        for col in range(width):
            pixel = x11.XGetPixel(image, col, row)
            line += bytes(((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF))
        rows.append(bytes(line))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def decode_request(raw):
    """Request line, header lines and the form fields decoded by the email package."""
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    content_type = next(line for line in lines if line.lower().startswith("content-type:"))
    message = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(
        content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        fail("body is not multipart")
    fields = []
    for part in message.get_payload():
        if part.get("Content-Transfer-Encoding") != "quoted-printable" or part.get_content_type() != "text/plain":
            fail("unexpected part headers: %s" % part.items())
        name = part.get_param("name", header="content-disposition")
        fields.append((name, part.get_payload(decode=True).decode("latin-1")))
    return lines, fields


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def ip_to_int(dotted):
    a, b, c, d = (int(p) for p in dotted.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def read_ini(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mkgroup")
    parser.add_argument("http_server")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("SKIP: no X display (run under xvfb-run -a)")
        return 0

    with tempfile.TemporaryDirectory() as tmp:
        replies = os.path.join(tmp, "replies.json")
        with open(replies, "w") as f:
            json.dump({"/Mkgroup.php": {"body": "0"}}, f)
        record = os.path.join(tmp, "requests")
        server = subprocess.Popen([sys.executable, args.http_server, "--config", replies, "--record", record,
                                   "--exit-on-stdin-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        port = int(server.stdout.readline())

        appdata = os.path.join(tmp, "appdata")
        data_dir = os.path.join(appdata, "zendra")
        os.makedirs(data_dir)
        with open(os.path.join(data_dir, "nets.ini"), "w", newline="") as f:
            f.write(OLD_SECTION)

        env = dict(os.environ, ZENDRA_COMMON_APPDATA=appdata, ZENDRA_REGISTRATION_SERVER="127.0.0.1:%d" % port)
        env.pop("QT_QPA_PLATFORM", None)
        tool = subprocess.Popen([args.mkgroup], env=env)
        try:
            return drive(tool, record, data_dir, args.screenshot)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
            server.stdin.close()
            server.wait(timeout=30)


def drive(tool, record, data_dir, screenshot):
    main_window = wait_for_window(MAIN_CAPTION)
    time.sleep(0.5)  # the window is mapped; let it take input
    xdotool("windowfocus", "--sync", main_window)
    type_into(main_window, EDIT1, NETNAME)
    type_into(main_window, EDIT2, PASSWD)
    type_into(main_window, EDIT4, MNGPASSWD)
    click(main_window, BUTTON1)

    success_window = wait_for_window(SUCCESS_CAPTION)
    time.sleep(1)  # let it paint before the picture is taken
    if screenshot:
        save_screenshot(success_window, screenshot)

    requests = sorted(os.listdir(record))
    if requests != ["request-1"]:
        fail("expected one request, got %s" % requests)
    with open(os.path.join(record, "request-1"), "rb") as f:
        lines, fields = decode_request(f.read())
    if lines[0] != "POST /Mkgroup.php?from=client HTTP/1.0":
        fail("request line %r" % lines[0])
    names = [name for name, _ in fields]
    if names != ["netname", "passwd", "email", "mngpasswd", "ip", "netmask", "authkey"]:
        fail("field names %s" % names)
    values = dict(fields)
    expected = {"netname": NETNAME, "passwd": PASSWD, "email": "", "mngpasswd": MNGPASSWD,
                "netmask": "255.255.255.0", "authkey": ""}
    for name, value in expected.items():
        if values[name] != value:
            fail("field %s is %r, expected %r" % (name, values[name], value))
    if not re.fullmatch(r"\d+\.\d+\.\d+\.0", values["ip"]):
        fail("proposed address %r" % values["ip"])

    section = NETNAME.strip().lower()
    digest = md5_hex(section + md5_hex(PASSWD.strip().lower()))
    nets = read_ini(os.path.join(data_dir, "nets.ini"))
    match = re.search(r"\[%s\]\r?\n(.*?)(?:\r?\n\[|\Z)" % re.escape(section), nets, re.S)
    if not match:
        fail("no section %r in nets.ini:\n%s" % (section, nets))
    keys = [line.split("=", 1) for line in match.group(1).splitlines() if line]
    if [k for k, _ in keys] != ["autoconnect", "jointime", "connecttime", "netip", "mask", "staticip",
                                 "staticmask", "mac", "isnew", "passwd"]:
        fail("keys of the new section: %s" % keys)
    got = dict(keys)
    want = {"autoconnect": "1", "netip": str(ip_to_int(values["ip"])), "mask": "4294967040",
            "staticip": "0", "staticmask": "0", "mac": "", "isnew": "0", "passwd": digest}
    for key, value in want.items():
        if got[key] != value:
            fail("nets.ini %s=%r, expected %r" % (key, got[key], value))
    if not got["jointime"]:
        fail("empty jointime")
    old = re.search(r"\[oldnet\]\r?\n(.*?)(?:\r?\n\[|\Z)", nets, re.S)
    if not old or "isnew=0" not in old.group(1).splitlines():
        fail("isnew not cleared in the older section:\n%s" % nets)
    settings = read_ini(os.path.join(data_dir, "setting.ini"))
    if not re.search(r"\[common\]\r?\ncurrentnet=%s\r?\n" % re.escape(section), settings):
        fail("setting.ini:\n%s" % settings)

    xdotool("windowfocus", "--sync", success_window)
    xdotool("key", "Escape")
    try:
        code = tool.wait(timeout=60)
    except subprocess.TimeoutExpired:
        fail("the program did not end after the success window was closed")
    if code != 0:
        fail("exit code %d" % code)
    print("create road passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
