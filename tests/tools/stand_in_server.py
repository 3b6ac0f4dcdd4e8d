"""What the stand-ins for outside services share: a quiet handler with one way to answer, a
record of the requests served (answered at GET /__requests), and the loopback server that
prints "READY <port>" once it listens."""

import http.server
import json
import threading


class StandInHandler(http.server.BaseHTTPRequestHandler):
    requests = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, entry):
        """Keeps the entry for this request; False when the request asked for the record."""
        with self.lock:
            if self.path.split("?")[0] == "/__requests":
                self.answer(200, json.dumps(self.requests))
                return False
            self.requests.append(entry)
        return True


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()
