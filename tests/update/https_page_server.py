#!/usr/bin/python3
# A small HTTPS server for the update-check tests: answers every GET and POST with the bytes of PAGE (read
# anew for each request); while PAGE.location exists, a request for /en-US/Morvex is redirected there. It
# appends "METHOD PATH CONTENT-LENGTH BODY-BYTES" to LOG for each request.
# Usage: https_page_server.py CERT KEY PORT PAGE LOG
import http.server
import os
import ssl
import sys

cert, key, port, page, log = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        declared = self.headers.get("Content-Length")
        length = int(declared) if declared and declared.isdigit() else 0
        body = self.rfile.read(length) if length > 0 else b""
        with open(log, "a") as f:
            f.write("%s %s %s %d\n" % (self.command, self.path, declared, len(body)))

        location = page + ".location"
        if self.path == "/en-US/Morvex" and os.path.exists(location):
            with open(location) as f:
                target = f.read().strip()
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        with open(page, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass  # the client stopped reading (a page over its bound)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
