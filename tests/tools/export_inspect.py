#!/usr/bin/env python3
"""Reads what the export routes wrote, as a user's tools would, and prints it as JSON.

  export_inspect.py zip ARCHIVE            entries: name, date_time, compress_type, size;
                                           each entry's text when it is UTF-8
  export_inspect.py csv FILE               the rows as the csv module reads them (";"), after
                                           checking and removing the byte-order mark
  export_inspect.py mail MESSAGE_JSON      subject, the text part, the attachment's name,
                                           type and bytes (hex)
"""
import base64
import csv
import io
import json
import sys
import zipfile


def read_zip(path):
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            data = z.read(info)
            entry = {"name": info.filename, "date_time": list(info.date_time),
                     "compress_type": info.compress_type, "size": len(data)}
            try:
                entry["text"] = data.decode("utf-8")
            except UnicodeDecodeError:
                entry["hex"] = data.hex()
            out.append(entry)
    return {"entries": out}


def read_csv(path):
    raw = open(path, "rb").read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw[3:].decode("utf-8") if bom else raw.decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))
    return {"bom": bom, "rows": rows, "crlf": "\r\n" in text}


def read_mail(path):
    import email
    from email import policy
    record = json.load(open(path))
    raw = base64.b64decode(record["content"])
    msg = email.message_from_bytes(raw, policy=policy.default)
    out = {"subject": str(msg["Subject"]), "to": str(msg["To"]),
           "content_type": msg.get_content_type(), "parts": []}
    for part in msg.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {"content_type": part.get_content_type(), "filename": part.get_filename(),
                 "disposition": part.get_content_disposition()}
        if part.get_content_maintype() == "text":
            entry["text"] = payload.decode(part.get_content_charset() or "utf-8")
        else:
            entry["hex"] = payload.hex()
        out["parts"].append(entry)
    return out


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    print(json.dumps({"zip": read_zip, "csv": read_csv, "mail": read_mail}[kind](path)))
