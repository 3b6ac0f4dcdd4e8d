#!/usr/bin/env python3
"""Reference answers for the VAT route tests, from Python's own csv and decimal modules.

    vat_oracle.py csv FILE        the file read as the ICP download is read: JSON with "bom"
                                  (starts with a byte-order mark), "crlf" (holds a carriage
                                  return) and "rows" (csv.reader, delimiter ';', strict)
    vat_oracle.py sum A B ...     the exact decimal sum of the amounts, as text
"""
import csv
import io
import json
import sys
from decimal import Decimal


def read_csv(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";", strict=True))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "crlf": b"\r" in raw, "rows": rows}


def main(argv):
    if len(argv) >= 2 and argv[0] == "csv":
        print(json.dumps(read_csv(argv[1])))
    elif argv and argv[0] == "sum":
        print(sum((Decimal(a) for a in argv[1:]), Decimal(0)))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
