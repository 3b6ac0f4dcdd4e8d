#!/usr/bin/env python3
"""A real SMTP server (aiosmtpd) for the mail tests, on a free loopback port.

Usage: smtp_test_server.py --out DIR [--tls none|starttls|ssl] [--cert F --key F]
                           [--auth plain,login|login|off] [--refuse mail|rcpt|rcpt-marks|data]
                           [--smtputf8] [--silent]
       smtp_test_server.py --make-certs DIR   (a test CA and a server certificate for "localhost")
       smtp_test_server.py --inspect FILE     (a received message read back with the email parser)

Prints "READY <port>" once it listens. Every accepted message is written to DIR as
message-<n>.json with the envelope, the raw content (base64), the AUTH exchange and the
EHLO names seen. --silent accepts connections and never answers (for the time limits).
"""

import argparse
import asyncio
import base64
import json
import os
import socket
import ssl
import subprocess

OPENSSL = "openssl"


def make_certs(directory):
    os.makedirs(directory, exist_ok=True)

    def run(*args):
        subprocess.run([OPENSSL, *args], check=True, cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
        "/CN=Korvanta Test CA", "-keyout", "ca.key", "-out", "ca.pem",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
        "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem")


def inspect(path):
    """Prints what the email parser makes of a received message, as JSON."""
    import email
    from email import policy

    with open(path) as f:
        record = json.load(f)
    raw = base64.b64decode(record["content"])
    # Parsed from text so that UTF-8 addresses (SMTPUTF8) read as what they are.
    msg = email.message_from_string(raw.decode("utf-8"), policy=policy.default)
    bare_lf = any(raw[i] == 0x0A and (i == 0 or raw[i - 1] != 0x0D) for i in range(len(raw)))
    bare_cr = any(raw[i] == 0x0D and (i + 1 == len(raw) or raw[i + 1] != 0x0A)
                  for i in range(len(raw)))
    record.update({
        "header_names": list(msg.keys()),
        "from": str(msg["From"]),
        "to": str(msg["To"]),
        "to_addresses": [a.addr_spec for a in msg["To"].addresses],
        "to_names": [a.display_name for a in msg["To"].addresses],
        "subject": str(msg["Subject"]),
        "raw_headers": raw.split(b"\r\n\r\n", 1)[0].decode("utf-8"),
        "mime_version": str(msg["MIME-Version"]),
        "date_has_utc": msg["Date"].datetime.utcoffset().total_seconds() == 0,
        "content_type": str(msg["Content-Type"]),
        "cte": str(msg["Content-Transfer-Encoding"]),
        "body_hex": msg.get_payload(decode=True).hex(),
        "crlf_only": not bare_lf and not bare_cr,
        "defects": [str(d) for d in msg.defects],
    })
    print(json.dumps(record))


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        session.ehlo_names = getattr(session, "ehlo_names", []) + [hostname]
        if self.args.auth == "off":
            responses = [r for r in responses if not r.startswith("250-AUTH")]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        if self.args.refuse == "mail":
            return "553 5.7.1 Sender address rejected"
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if self.args.refuse == "rcpt":
            return "550 5.1.1 Recipient address rejected"
        if self.args.refuse == "rcpt-marks":
            return "550 5.1.1 Recipient a|b & c rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.refuse == "data":
            return "554 5.6.0 Message content rejected"
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "content": base64.b64encode(envelope.original_content or envelope.content).decode(),
            "auth": getattr(session, "auth_record", None),
            "ehlo": getattr(session, "ehlo_names", []),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        path = os.path.join(self.args.out, f"message-{self.count}.json")
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)
        return "250 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    from aiosmtpd.smtp import AuthResult
    login = auth_data.login.decode() if isinstance(auth_data.login, bytes) else auth_data.login
    password = (auth_data.password.decode() if isinstance(auth_data.password, bytes)
                else auth_data.password)
    session.auth_record = {"mechanism": mechanism, "login": login, "password": password}
    return AuthResult(success=password == "secret", handled=False)


def serve_silent(listener):
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)  # never answered, never closed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--make-certs")
    p.add_argument("--inspect")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--out")
    p.add_argument("--tls", default="none", choices=["none", "starttls", "ssl"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--auth", default="plain,login")
    p.add_argument("--refuse", choices=["mail", "rcpt", "rcpt-marks", "data"])
    p.add_argument("--smtputf8", action="store_true")
    p.add_argument("--silent", action="store_true")
    args = p.parse_args()

    if args.make_certs:
        make_certs(args.make_certs)
        return
    if args.inspect:
        inspect(args.inspect)
        return

    if args.silent:
        listener = socket.socket()
        listener.bind((args.host, 0))
        listener.listen(8)
        print(f"READY {listener.getsockname()[1]}", flush=True)
        serve_silent(listener)
        return

    import logging
    from aiosmtpd.smtp import SMTP

    logging.getLogger("mail.log").setLevel(logging.ERROR)

    ctx = None
    if args.tls != "none":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)

    exclude = []
    if args.auth not in ("off",):
        offered = args.auth.upper().split(",")
        exclude = [m for m in ("PLAIN", "LOGIN") if m not in offered]

    handler = Handler(args)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, loop=loop, enable_SMTPUTF8=args.smtputf8,
                    hostname="mail.test",
                    tls_context=ctx if args.tls == "starttls" else None,
                    authenticator=authenticator, auth_require_tls=False,
                    auth_exclude_mechanism=exclude)

    server = loop.run_until_complete(loop.create_server(
        factory, host=args.host, port=0, ssl=ctx if args.tls == "ssl" else None))
    port = server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
