#!/usr/bin/env python3
"""Opens an encrypted backup container without the server's code, to check what it writes.

usage: open_backup.py CONTAINER PASSWORD OUT
Writes the plaintext to OUT and exits 0; exits 2 when the container does not open.
The key is Argon2id (version 0x13) of the password with the header's costs and salt; the body
is AES-256-GCM with the 48 header bytes as associated data and the tag at the end.
"""
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    path, password, out = sys.argv[1], sys.argv[2], sys.argv[3]
    data = open(path, "rb").read()
    if len(data) < 64 or data[:8] != b"BKHBAK01":
        sys.exit(2)
    m_cost, t_cost, lanes = struct.unpack(">III", data[8:20])
    salt, nonce = data[20:36], data[36:48]
    key = hash_secret_raw(password.encode("utf-8"), salt, time_cost=t_cost, memory_cost=m_cost,
                          parallelism=lanes, hash_len=32, type=Type.ID, version=19)
    try:
        plain = AESGCM(key).decrypt(nonce, data[48:], data[:48])
    except InvalidTag:
        sys.exit(2)
    with open(out, "wb") as f:
        f.write(plain)


if __name__ == "__main__":
    main()
