"""What the stand-ins of outside providers share (Mollie, Stripe, and every provider after them).

A provider stand-in is a loopback server (http.server.ThreadingHTTPServer) that speaks the
provider's documented protocol from a state the test sets, records every request and can be
told to misbehave. Write one as a module beside this one:

    from provider_stand_in import ProviderHandler, run

    class Handler(ProviderHandler):
        def provider(self, req):              # req: method, path, query (dict of lists),
            if req.path == "/v1/things":      #      headers (dict, lower-case names), body, json()
                return 200, {"data": self.state.get("things", [])}
            return None                        # not ours: 404 {"error": "not found"}

    if __name__ == "__main__":
        run(Handler)

`provider` answers (status, value) where a value that is not a str is written as JSON, or
(status, text, content type). `self.check_bearer(req, token)` answers the provider's 401 when
the Authorization header is not "Bearer <token>"; set `unauthorized_body` on the class.

Control paths (never part of a provider's protocol), all JSON:
  POST /__state      merges the posted object into `state` (the provider's data); answers it
  GET  /__state      answers `state`
  POST /__script     adds scripted answers, a list of objects checked before the provider's own
                     answer, first match wins:
                       {"path": "/v2/payments", "method": "GET" (optional),
                        "status": 500, "body": "text" or a JSON value,
                        "content_type": "text/plain" (optional),
                        "delay_ms": 3000 (optional: wait before answering),
                        "times": 1 (optional: used up after this many answers)}
  POST /__reset      forgets state, scripts and the request log
  GET  /__requests   the request log: a list of {method, path, query, headers, body}, query as
                     the raw query text, headers as an object with lower-case names

Common scripts: an error status with a long body ("body": "x" * 300), a body that is not JSON
("content_type": "text/html"), a slow answer ("delay_ms" beyond the client's shortened time
limit, KORVANTA_PROVIDER_TIMEOUT_MS), and a closed port (no stand-in at all: a port the test
bound and released).

Running this module itself serves only the control paths and scripted answers.
"""

import http.server
import json
import sys
import threading
import time
import urllib.parse


class Request:
    def __init__(self, method, path, query, headers, body):
        self.method = method
        self.path = path
        self.raw_query = query
        self.query = urllib.parse.parse_qs(query, keep_blank_values=True)
        self.headers = headers
        self.body = body

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    def json(self):
        return json.loads(self.body or "null")


class ProviderHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    state = {}
    scripts = []
    log = []
    unauthorized_body = {"error": "unauthorized"}

    def log_message(self, *args):
        pass

    def send(self, status, value, content_type="application/json"):
        if isinstance(value, (bytes, bytearray)):
            data = bytes(value)
        elif isinstance(value, str):
            data = value.encode()
        else:
            data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def check_bearer(self, req, token):
        if req.headers.get("authorization") != "Bearer " + token:
            return 401, self.unauthorized_body
        return None

    def provider(self, req):
        return None

    def control(self, req):
        cls = type(self)
        if req.path == "/__requests":
            with self.lock:
                return 200, list(cls.log)
        if req.path == "/__state":
            with self.lock:
                if req.method == "POST":
                    cls.state.update(req.json())
                return 200, cls.state
        if req.path == "/__script" and req.method == "POST":
            with self.lock:
                cls.scripts.extend(req.json())
            return 200, {"scripts": len(cls.scripts)}
        if req.path == "/__reset" and req.method == "POST":
            with self.lock:
                cls.state.clear()
                cls.scripts.clear()
                cls.log.clear()
            return 200, {}
        return None

    def scripted(self, req):
        cls = type(self)
        with self.lock:
            for script in cls.scripts:
                if script.get("path") != req.path:
                    continue
                if script.get("method", req.method) != req.method:
                    continue
                if "times" in script:
                    if script["times"] <= 0:
                        continue
                    script["times"] -= 1
                return dict(script)
        return None

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        url = urllib.parse.urlsplit(self.path)
        headers = {k.lower(): v for k, v in self.headers.items()}
        req = Request(self.command, url.path, url.query, headers, body)
        if req.path.startswith("/__"):
            answer = self.control(req) or (404, {"error": "not found"})
            return self.send(*answer)
        with self.lock:
            type(self).log.append({"method": req.method, "path": req.path,
                                   "query": req.raw_query, "headers": headers, "body": body})
        script = self.scripted(req)
        if script is not None:
            if script.get("delay_ms"):
                time.sleep(script["delay_ms"] / 1000.0)
            return self.send(script.get("status", 200), script.get("body", ""),
                             script.get("content_type", "application/json"))
        answer = self.provider(req)
        if answer is None:
            answer = (404, {"error": "not found"})
        self.send(*answer)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()


def run(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(run(ProviderHandler))
