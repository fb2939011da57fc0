#!/usr/bin/env python3
"""Starts fake HTTP servers (http_server.py) for test programs that cannot start them
themselves: a Windows test program under wine can start a Linux program, but it cannot
give it a pipe or learn its port, so it asks this factory over a loopback connection.

Start:
    python3 http_server_factory.py

It listens on 127.0.0.1 (a free port chosen by the system), prints the port number as the
first line on stdout and serves until killed.

Each connection gets one server. The client sends one line "PORT\\n" (0: any free port);
the factory makes a fresh folder, starts http_server.py on that port with
FOLDER/replies.json (holding "{}" at first) and FOLDER/requests as its recorded requests,
and answers with one line "PORT FOLDER\\n" (PORT 0: the server could not start). When the client closes the
connection (or its process ends), the server is stopped and the folder removed.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "http_server.py")


def serve_one(connection):
    folder = tempfile.mkdtemp(prefix="fake-http-")
    server = None
    try:
        wanted = connection.makefile("rb").readline().strip().decode() or "0"
        os.mkdir(os.path.join(folder, "requests"))
        with open(os.path.join(folder, "replies.json"), "w", encoding="utf-8") as f:
            f.write("{}")
        server = subprocess.Popen(
            [sys.executable, SERVER, "--config", os.path.join(folder, "replies.json"),
             "--record", os.path.join(folder, "requests"), "--port", wanted,
             "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        port = server.stdout.readline().strip().decode() or "0"
        connection.sendall(("%s %s\n" % (port, folder)).encode())
        # Nothing more comes; the end of the connection ends the server.
        while connection.recv(4096):
            pass
    except OSError:
        pass
    finally:
        connection.close()
        if server is not None:
            server.stdin.close()
            server.terminate()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve_one, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
