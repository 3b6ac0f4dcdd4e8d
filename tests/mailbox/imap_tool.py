#!/usr/bin/env python3
"""Puts mail into the test IMAP server and reads its flags, as a mail client would.

  imap_tool.py <ca.pem> <port> <user> <password> <commands.json>

The commands are a JSON list, run in order; the answers are printed as one JSON list:
  {"create": folder}
  {"append": folder, "mail": {"from", "subject", "date", "body", "attachments":
       [{"name", "type", "text" | "size"}]}}      -> the new UID
  {"flags": folder}                               -> {uid: [flags]}
  {"unseen": folder, "uid": n}                    -> marks the mail unseen again
Mails are built with Python's email package (encoded words and RFC 2231 names as it writes
them); folder names go out in modified UTF-7."""
import base64
import imaplib
import json
import re
import ssl
import sys
from email.message import EmailMessage


def mutf7(name):
    out, run = [], []

    def flush():
        if run:
            b = base64.b64encode("".join(run).encode("utf-16-be")).decode().rstrip("=")
            out.append("&" + b.replace("/", ",") + "-")
            run.clear()

    for ch in name:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return '"' + "".join(out) + '"'


def build(spec):
    m = EmailMessage()
    if spec.get("from"):
        m["From"] = spec["from"]
    m["To"] = "bonnen@example.nl"
    if spec.get("subject") is not None:
        m["Subject"] = spec["subject"]
    if spec.get("date"):
        m["Date"] = spec["date"]
    m.set_content(spec.get("body", "zie bijlage"))
    for a in spec.get("attachments", []):
        if "text" in a:
            data = a["text"].encode()
        else:
            data = (bytes(range(251)) * (a["size"] // 251 + 1))[:a["size"]]
        maintype, subtype = a.get("type", "application/pdf").split("/")
        m.add_attachment(data, maintype=maintype, subtype=subtype, filename=a["name"])
    return m.as_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    ca, port, user, password, commands = sys.argv[1:6]
    ctx = ssl.create_default_context(cafile=ca)
    imap = imaplib.IMAP4_SSL("localhost", int(port), ssl_context=ctx)
    imap.login(user, password)
    answers = []
    for c in json.loads(commands):
        if "create" in c:
            imap.create(mutf7(c["create"]))
            answers.append(None)
        elif "append" in c:
            typ, data = imap.append(mutf7(c["append"]), None, None, build(c["mail"]))
            answers.append(int(re.search(rb"APPENDUID \d+ (\d+)", data[0]).group(1)))
        elif "flags" in c:
            imap.select(mutf7(c["flags"]))
            typ, data = imap.uid("FETCH", "1:*", "(UID FLAGS)")
            flags = {}
            for line in data:
                if not line:
                    continue
                m = re.search(rb"UID (\d+) FLAGS \(([^)]*)\)", line)
                if m:
                    flags[m.group(1).decode()] = m.group(2).decode().split()
            answers.append(flags)
        elif "unseen" in c:
            imap.select(mutf7(c["unseen"]))
            imap.uid("STORE", str(c["uid"]), "-FLAGS", "(\\Seen)")
            answers.append(None)
    imap.logout()
    print(json.dumps(answers))


main()
