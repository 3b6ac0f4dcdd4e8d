#!/usr/bin/env python3
"""Stand-in for the release-manifest host: canned manifests by path, error statuses, a
redirect, invalid JSON, an answer nested 200 000 deep, an oversized body and a request that is never answered."""

import json
import time

from stand_in_server import StandInHandler, serve

MANIFESTS = {
    "/newer": {"latest": "0.95.48"},
    "/full": {"latest": "v0.96", "download_url": "https://example.test/k.zip",
              "notes": "Nieuw", "released_at": "2026-01-02"},
    "/same": {"latest": "0.95.47-beta", "notes": 5},
    "/numeric": {"latest": 1},
    "/list": [{"latest": "9.9.9"}],
}


class Handler(StandInHandler):
    def do_GET(self):
        if not self.record({"path": self.path, "user_agent": self.headers.get("User-Agent")}):
            return
        if self.path in MANIFESTS:
            self.answer(200, json.dumps(MANIFESTS[self.path]))
        elif self.path == "/500":
            self.answer(500, "{}")
        elif self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/newer")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/deep":
            # Inside the size cap, nested far past what any reader of ours takes.
            self.answer(200, '{"latest":"1.0.0","notes":' + "[" * 200000 + "]" * 200000 + "}")
        elif self.path == "/invalid":
            self.answer(200, "{latest: nope")
        elif self.path == "/big":
            try:
                self.answer(200, '{"latest":"1.0.0","notes":"' + "x" * (2 * 1024 * 1024) + '"}')
            except OSError:
                pass  # the client stops reading at its cap
        elif self.path == "/silent":
            time.sleep(30)
        else:
            self.answer(404, "{}")


if __name__ == "__main__":
    serve(Handler)
