#!/usr/bin/env python3
"""A stand-in OpenID provider for the sign-in refusal tests: it serves whatever the test writes
into a scenario file (the issuer its configuration names, the key set, the ID token of the next
token answer), so that tokens a real provider never issues (expired, mis-signed, alg none,
unknown key) reach the server. It checks the client's Basic authentication and PKCE like a real
provider. Usage: standin.py <cert.pem> <key.pem> <host name> <scenario.json>; prints
"READY <port>"."""
import base64
import hashlib
import http.server
import json
import ssl
import sys
import urllib.parse

cert, key, host, scenario_path = sys.argv[1:5]
challenges = {}


def scenario():
    with open(scenario_path, encoding="utf-8") as f:
        return json.load(f)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode() if not isinstance(body, bytes) else body
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        base = f"https://{host}:{self.server.server_address[1]}"
        s = scenario()
        if url.path == "/.well-known/openid-configuration":
            self.answer(200, {"issuer": s.get("issuer", base),
                              "authorization_endpoint": base + "/authorize",
                              "token_endpoint": base + "/token", "jwks_uri": base + "/jwks"})
        elif url.path == "/jwks":
            self.answer(200, s["jwks"])
        elif url.path == "/authorize":
            q = dict(urllib.parse.parse_qsl(url.query))
            if q.get("code_challenge_method") != "S256" or "code_challenge" not in q:
                return self.answer(400, {"error": "invalid_request"})
            challenges["standin-code"] = q["code_challenge"]
            target = q["redirect_uri"] + "?" + urllib.parse.urlencode(
                {"code": "standin-code", "state": q["state"]})
            self.answer(302, b"", [("Location", target)])
        else:
            self.answer(404, {"error": "not_found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        s = scenario()
        # Basic authentication with both parts form-encoded first (RFC 6749, 2.3.1).
        auth = self.headers.get("Authorization", "")
        try:
            user, _, password = base64.b64decode(auth.removeprefix("Basic ")).decode().partition(":")
            credentials = (urllib.parse.unquote_plus(user), urllib.parse.unquote_plus(password))
        except ValueError:
            credentials = None
        if self.path != "/token" or credentials != (s["client_id"], s["client_secret"]):
            return self.answer(401, {"error": "invalid_client"})
        verifier = form.get("code_verifier", "").encode()
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=")
        if challenges.pop(form.get("code"), None) != challenge.decode():
            return self.answer(400, {"error": "invalid_grant"})
        body = {"access_token": "standin-access", "token_type": "Bearer"}
        if "id_token" in s:
            body["id_token"] = s["id_token"]
        self.answer(200, body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"READY {server.server_address[1]}", flush=True)
server.serve_forever()
