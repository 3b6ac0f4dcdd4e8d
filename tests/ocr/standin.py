#!/usr/bin/env python3
"""A stand-in OCR service for the receipt tests. It answers POST /v1/ocr and /v1/ocr/batch with
what the test wrote into a scenario file ({"single": answer, "batch": answer}, each answer
{"status": n, "body": text, "headers": [[name, value], ...]}) and appends every request it got
to a record file as one JSON line: path, content type and the form's parts (name, file name,
content type, size, first bytes in hex). Usage: standin.py <scenario.json> <record.jsonl>;
prints "READY <port>"."""
import http.server
import json
import re
import sys

scenario_path, record_path = sys.argv[1:3]


def parts_of(content_type, body):
    m = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not m:
        return []
    out = []
    for chunk in body.split(b"--" + m.group(1).encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, data = chunk[2:].partition(b"\r\n\r\n")
        data = data[:-2] if data.endswith(b"\r\n") else data
        headers = head.decode("latin-1")
        name = re.search(r'name="([^"]*)"', headers)
        filename = re.search(r'filename="([^"]*)"', headers)
        ctype = re.search(r"(?im)^content-type:\s*(.*)$", headers)
        out.append({"name": name.group(1) if name else None,
                    "filename": filename.group(1) if filename else None,
                    "content_type": ctype.group(1).strip() if ctype else None,
                    "size": len(data), "head": data[:4].hex()})
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"path": self.path,
                                "content_type": self.headers.get("Content-Type"),
                                "parts": parts_of(self.headers.get("Content-Type"), body)}) + "\n")
        with open(scenario_path, encoding="utf-8") as f:
            scenario = json.load(f)
        answer = scenario["batch" if self.path.startswith("/v1/ocr/batch") else "single"]
        data = answer.get("body", "").encode()
        self.send_response(answer.get("status", 200))
        for k, v in answer.get("headers", []):
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("READY", server.server_address[1], flush=True)
server.serve_forever()
