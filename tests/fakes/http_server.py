#!/usr/bin/env python3
"""A scriptable HTTP server for tests: answers each path with replies written verbatim,
and records every request exactly as its bytes arrived.

Start:
    python3 http_server.py --config replies.json [--record DIR] [--host 127.0.0.1]
                           [--port 0] [--exit-on-stdin-eof]

It binds (port 0: a free port chosen by the system), prints the port number as the first
line on stdout, then serves, one thread per connection, until killed. With
--exit-on-stdin-eof it also ends when its standard input closes, so a test that dies
leaves no server behind (start it with stdin on a pipe the test keeps open).

Replies (re-read from the file for every request, so a test may rewrite it between
requests):

    {
      "/dhcp.php": {"status": 200, "headers": ["ERROR : 2", "error:1", "SESS: ..."]},
      "/":         {"body": "203.0.113.9\\r\\n"},
      "/r1":       {"status": 302, "headers": ["Location: http://127.0.0.1:{port}/r2"]},
      "/seq":      [{"status": 500}, {"status": 200, "body": "second and later"}],
      "*":         {"status": 404, "reason": "Not Found"}
    }

A request is matched by its whole target ("/dhcp.php?hostname=X") first, then by its path
alone, then by "*"; without a match the reply is 404. A list gives one reply per request
to that key, in order, its last entry repeating. Fields of a reply, all optional:

    status    number, default 200         reason   text, default the usual phrase
    version   status line's protocol, default "HTTP/1.0"
    headers   list of header lines sent exactly as given, in order, duplicates kept
    body      text sent as UTF-8 (or "body_hex": bytes as hexadecimal)
    body_size number: a body of that many bytes "x", sent in pieces and never held whole
    filler    number: that many header lines "X-Filler: xx...", of 1000 bytes each, after
              "headers"
    raw       text sent as UTF-8 exactly as given instead of status line, head and body
              (a reply cut anywhere, for example inside its head)
    stall     seconds to wait before sending anything
    hold      path of a file: nothing is sent until it exists (the test lets the reply go)
    trickle   seconds between single bytes of the body (a slow but steady reply)
    trickle_head  the same for the status line and the head
    drop      true: close the connection without any reply

No header is added: a reply has exactly the given lines (add "Content-Length: N" yourself
if a client needs it; the connection is closed after every reply). "{port}" in header
lines and bodies becomes the server's port.

With --record DIR each request is written to DIR/request-1, DIR/request-2, ... (numbered
in order of arrival; the file appears complete, written under a temporary name first):
the request line, the header lines and the body, byte for byte. Once a reply with
"body_size" has ended (sent whole, or the client went away), DIR/sent-1, ... (numbered as
its request) holds how many bytes of that body were handed to the connection, in decimal.
"""

import argparse
import http
import json
import os
import socketserver
import sys
import threading
import time


class State:
    def __init__(self, config_path, record_dir):
        self.config_path = config_path
        self.record_dir = record_dir
        self.lock = threading.Lock()
        self.requests = 0
        self.served = {}  # reply key -> how many requests it has answered
        self.port = 0

    def record(self, raw):
        with self.lock:
            self.requests += 1
            number = self.requests
        self.write("request-%d" % number, raw)
        return number

    def write(self, name, data):
        if self.record_dir:
            final = os.path.join(self.record_dir, name)
            with open(final + ".tmp", "wb") as f:
                f.write(data)
            os.replace(final + ".tmp", final)

    def reply_for(self, target):
        with open(self.config_path, encoding="utf-8") as f:
            replies = json.load(f)
        path = target.split("?", 1)[0]
        for key in (target, path, "*"):
            if key in replies:
                entry = replies[key]
                if isinstance(entry, list):
                    with self.lock:
                        index = self.served.get(key, 0)
                        self.served[key] = index + 1
                    entry = entry[min(index, len(entry) - 1)] if entry else {}
                return entry
        return {"status": 404, "reason": "Not Found"}


def phrase(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def read_request(sock):
    """The raw bytes of one request: its head and a body of Content-Length bytes."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        state = self.server.state
        raw = read_request(self.request)
        if not raw:
            return
        number = state.record(raw)
        request_line = raw.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        reply = state.reply_for(target)

        if reply.get("stall"):
            time.sleep(float(reply["stall"]))
        while reply.get("hold") and not os.path.exists(reply["hold"]):
            time.sleep(0.02)
        if reply.get("drop"):
            return

        sent = [0]
        try:
            self.reply(reply, str(state.port), sent)
        except (BrokenPipeError, ConnectionResetError):
            pass
        if "body_size" in reply:
            state.write("sent-%d" % number, str(sent[0]).encode())

    def send_slowly(self, data, pause):
        for i in range(len(data)):
            time.sleep(pause)
            self.request.sendall(data[i:i + 1])

    def reply(self, reply, port, sent):
        if "raw" in reply:
            self.request.sendall(reply["raw"].replace("{port}", port).encode("utf-8"))
            return
        status = int(reply.get("status", 200))
        reason = reply.get("reason", phrase(status))
        version = reply.get("version", "HTTP/1.0")
        head = "%s %d %s\r\n" % (version, status, reason)
        for line in reply.get("headers", []):
            head += line.replace("{port}", port) + "\r\n"
        if reply.get("trickle_head"):
            self.send_slowly(head.encode("utf-8"), float(reply["trickle_head"]))
        else:
            self.request.sendall(head.encode("utf-8"))
        line = b"X-Filler: " + b"x" * 988 + b"\r\n"
        for _ in range(int(reply.get("filler", 0))):
            self.request.sendall(line)
        self.request.sendall(b"\r\n")

        if "body_size" in reply:
            left = int(reply["body_size"])
            piece = b"x" * 65536
            while left > 0:
                self.request.sendall(piece[:left])
                sent[0] += min(left, len(piece))
                left -= len(piece)
            return
        if "body_hex" in reply:
            body = bytes.fromhex(reply["body_hex"])
        else:
            body = reply.get("body", "").replace("{port}", port).encode("utf-8")
        if reply.get("trickle"):
            self.send_slowly(body, float(reply["trickle"]))
        else:
            self.request.sendall(body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="Scriptable HTTP server for tests.")
    parser.add_argument("--config", required=True)
    parser.add_argument("--record")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()

    if args.record:
        os.makedirs(args.record, exist_ok=True)
    server = Server((args.host, args.port), Handler)
    server.state = State(args.config, args.record)
    server.state.port = server.server_address[1]
    print(server.state.port, flush=True)

    if args.exit_on_stdin_eof:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()

    server.serve_forever()


if __name__ == "__main__":
    main()
