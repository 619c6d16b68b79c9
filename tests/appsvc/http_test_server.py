#!/usr/bin/env python3
"""Local test server for the HTTP client tests: one HTTPS and one plain HTTP listener on 127.0.0.1.

Usage: http_test_server.py CERT KEY [DOCROOT]
Files under DOCROOT are served at their relative path (with a Content-Length).
Prints "<https port> <http port>" on one line once both listen, then serves until killed.
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


DOCROOT = None


def body(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, data, length=True, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        u = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(u.query)
        size = int(q.get("size", ["0"])[0])
        if u.path == "/len":
            self.send_body(body(size))
        elif u.path == "/nolen":
            self.send_body(body(size), length=False)
        elif u.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = body(size)
            for i in range(0, len(data), 3000):
                part = data[i:i + 3000]
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif u.path == "/text":
            self.send_body("<ovcontrol>año</ovcontrol>".encode("utf-8"))
        elif u.path == "/missing":
            self.send_body(b"not here", status=404)
        elif u.path == "/auth":
            self.send_body(("auth=" + self.headers.get("Authorization", "none")).encode("utf-8"))
        elif u.path == "/agent":
            self.send_body((self.headers.get("User-Agent", "") + "|" +
                            self.headers.get("Cache-Control", "")).encode("utf-8"))
        elif u.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", q["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif u.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(body(size // 2))
            self.wfile.flush()
            self.close_connection = True
        elif u.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(body(size // 2))
            self.wfile.flush()
            time.sleep(5)
            self.close_connection = True
        elif u.path == "/endless":
            # No length, and no end: blocks until the client gives up.
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            block = body(65536)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
        elif u.path == "/trickle" or u.path.startswith("/trickle/"):
            # One byte of a small document every "gap" seconds (default 10).
            gap = float(q.get("gap", ["10"])[0])
            data = b"<ovcontrol></ovcontrol>"
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(gap)
            except OSError:
                pass
        elif u.path.startswith("/gated/") and DOCROOT:
            # The file at the rest of the path, held back until the test puts "gate" into DOCROOT: the
            # test decides when the answer arrives.
            deadline = time.time() + 60
            while not os.path.exists(os.path.join(DOCROOT, "gate")) and time.time() < deadline:
                time.sleep(0.02)
            full = self.docroot_path(u.path[len("/gated"):])
            if full and os.path.isfile(full):
                with open(full, "rb") as f:
                    self.send_body(f.read())
            else:
                self.send_body(b"not here", status=404)
        elif DOCROOT and os.path.isfile(self.docroot_path(u.path)):
            with open(self.docroot_path(u.path), "rb") as f:
                self.send_body(f.read())
        elif DOCROOT:
            self.send_body(b"not here", status=404)
        else:
            self.send_body(b"?", status=400)

    def docroot_path(self, path):
        full = os.path.realpath(os.path.join(DOCROOT, urllib.parse.unquote(path).lstrip("/")))
        return full if full.startswith(os.path.realpath(DOCROOT) + os.sep) else ""


def serve(ctx):
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    if ctx:
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv.server_address[1]


def die_with_parent():
    """Ends the server with the test process, also when that one crashes or is killed."""
    try:
        import ctypes
        import signal
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def main():
    global DOCROOT
    die_with_parent()
    if len(sys.argv) > 3:
        DOCROOT = sys.argv[3]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    tls_port = serve(ctx)
    plain_port = serve(None)
    print(tls_port, plain_port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
