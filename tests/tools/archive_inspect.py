#!/usr/bin/env python3
"""Reads a ZIP archive as an unpacking program would and prints its entries as JSON.

  archive_inspect.py ARCHIVE OUT_DIR

Each entry: name, date_time, compress_type, mode (the Unix mode of the external attributes),
file_size; a name ending in .json also gets its text. Every entry's bytes are written to OUT_DIR
under its index, so that other tools can read them.
"""
import json
import os
import sys
import zipfile


def main(path, out_dir):
    entries = []
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise SystemExit("a damaged entry")
        for i, info in enumerate(z.infolist()):
            data = z.read(info)
            entry = {"name": info.filename, "date_time": list(info.date_time),
                     "compress_type": info.compress_type, "mode": info.external_attr >> 16,
                     "file_size": info.file_size, "size": len(data)}
            if info.filename.endswith(".json"):
                entry["text"] = data.decode("utf-8")
            with open(os.path.join(out_dir, str(i)), "wb") as f:
                f.write(data)
            entries.append(entry)
    print(json.dumps(entries))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
