#!/usr/bin/env python3
"""IMAP servers for the mailbox tests, on a free loopback port; each prints "READY <port>" once
it listens and runs until it is terminated.

  imap_server.py dovecot <dir>         the real server: implicit TLS only, users from a
                                       passwd-file, Maildir below <dir>; certificate for
                                       "localhost" from the test CA <dir>/ca.pem (made here)
  imap_server.py scripted <dir> <mode> [<seconds>]
                                       a scripted server for what the real one will not do:
                                       fetch_error (an error item inside the FETCH responses),
                                       store_refused (UID STORE answered NO), silent (accepts
                                       and never speaks), untrusted (a certificate of a CA the
                                       client does not trust), deep_nesting (a FETCH line of
                                       100 000 nested lists), literal_flood (a FETCH line of
                                       five 300 000-byte literals before the body), unrequested
                                       (sizes and bodies of UIDs not asked for, and one body
                                       twice), oversized_literal (UID 11 announced small, its
                                       body a 200 000-byte literal), uid_zero (a search and
                                       answers naming UID 0 and UIDs out of range beside 11),
                                       select_hangs (greets, logs in, never answers SELECT; each
                                       SELECT is written to <dir>/select.log), resets (greets,
                                       then resets the connection), trickle (every answer one
                                       byte every 400 ms, the greeting too), slow_answers
                                       (each command answered after <seconds>, a fifth
                                       argument, 59 when none is given)

Users of the dovecot server: jan/geheim and piet/anders."""
import os
import pwd
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

USERS = [("jan", "geheim"), ("piet", "anders")]


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(d, name="ca"):
    key, pem = os.path.join(d, name + ".key"), os.path.join(d, name + ".pem")
    if not os.path.exists(pem):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
            "-out", pem, "-days", "2", "-subj", "/CN=Korvanta test CA " + name)
    return key, pem


def make_cert(d, ca="ca"):
    """A server certificate for localhost (no IP address in it) signed by the named CA."""
    ca_key, ca_pem = make_ca(d, ca)
    key, pem = os.path.join(d, ca + "-server.key"), os.path.join(d, ca + "-server.pem")
    if not os.path.exists(pem):
        csr = os.path.join(d, ca + "-server.csr")
        ext = os.path.join(d, "ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:localhost\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=localhost")
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
            "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext)
    return key, pem


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(port, proc):
    for _ in range(200):
        if proc.poll() is not None:
            raise SystemExit("dovecot ended: " + str(proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("dovecot did not listen")


def dovecot(d):
    key, pem = make_cert(d)
    for sub in ("run", "state", "mail"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    # The mail processes run as the package's unprivileged user; the directory must be theirs.
    mail_user = pwd.getpwnam("dovecot") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
    os.chmod(d, 0o755)
    with open(os.path.join(d, "passwd"), "w") as f:
        for user, password in USERS:
            f.write("%s:{PLAIN}%s:%d:%d::%s/mail/%s\n" % (user, password, mail_user.pw_uid,
                                                        mail_user.pw_gid, d, user))
    for root, dirs, _ in os.walk(os.path.join(d, "mail")):
        os.chown(root, mail_user.pw_uid, mail_user.pw_gid)
    os.chown(os.path.join(d, "mail"), mail_user.pw_uid, mail_user.pw_gid)
    port = free_port()
    me = pwd.getpwuid(os.getuid()).pw_name
    internal = "dovecot" if os.getuid() == 0 else me
    login = "dovenull" if os.getuid() == 0 else me
    conf = os.path.join(d, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(f"""base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{pem}
ssl_key = <{key}
default_internal_user = {internal}
default_login_user = {login}
first_valid_uid = 1
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/passwd
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {d}/passwd
}}
mail_location = maildir:~/Maildir
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service stats {{
  unix_listener stats-writer {{
    mode = 0666
  }}
}}
""")
    proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", conf])

    # The main thread waits for dovecot below; the handler only passes the signal on.
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
    wait_for(port, proc)
    print("READY", port, flush=True)
    proc.wait()


MAIL = (b"From: Shop <bon@shop.nl>\r\nSubject: Bon\r\nDate: Tue, 1 Jul 2025 10:15:00 +0200\r\n"
        b"MIME-Version: 1.0\r\nContent-Type: application/pdf; name=bon.pdf\r\n"
        b"Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQ=\r\n")


def scripted_session(conn, mode):
    f = conn.makefile("rwb")

    def out(data):
        if mode == "trickle":
            for i in range(len(data)):
                f.write(data[i:i + 1])
                f.flush()
                time.sleep(0.4)
        else:
            f.write(data)
            f.flush()

    def send(line):
        out(line.encode() + b"\r\n")

    send("* OK scripted server ready")
    if mode == "resets":
        time.sleep(0.1)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        f.close()
        conn.close()
        return
    while True:
        raw = f.readline()
        if not raw:
            return
        parts = raw.decode().rstrip("\r\n").split(" ", 2)
        tag, cmd = parts[0], parts[1].upper()
        rest = parts[2] if len(parts) > 2 else ""
        if mode == "slow_answers":
            time.sleep(float(sys.argv[4]) if len(sys.argv) > 4 else 59)
        if cmd in ("LOGIN",):
            send(tag + " OK logged in")
        elif cmd == "SELECT":
            if mode == "select_hangs":
                with open(os.path.join(sys.argv[2], "select.log"), "a") as log:
                    log.write(rest + "\n")
                continue  # the client's time limit ends it
            send("* OK [UIDVALIDITY 7] UIDs valid")
            send(tag + " OK [READ-WRITE] selected")
        elif cmd == "LOGOUT":
            send("* BYE")
            send(tag + " OK bye")
            return
        elif cmd == "UID":
            sub = rest.split(" ", 1)[0].upper()
            if sub == "SEARCH":
                if mode == "unrequested":
                    send("* SEARCH 11")
                elif mode == "uid_zero":
                    send("* SEARCH 0 11 4294967296 -3")
                else:
                    send("* SEARCH 11 12")
                send(tag + " OK search done")
            elif sub == "FETCH" and "RFC822.SIZE" in rest:
                if mode == "uid_zero":
                    send("* 1 FETCH (UID 0 RFC822.SIZE %d)" % len(MAIL))
                send("* 1 FETCH (UID 11 RFC822.SIZE %d)" % len(MAIL))
                send("* 2 FETCH (UID 12 RFC822.SIZE %d)" % len(MAIL))
                if mode == "unrequested":
                    send("* 3 FETCH (UID 13 RFC822.SIZE %d)" % len(MAIL))
                send(tag + " OK fetch done")
            elif sub == "FETCH" and mode in ("deep_nesting", "literal_flood", "unrequested"):
                body = b"BODY[] {%d}\r\n" % len(MAIL) + MAIL + b")\r\n"
                if mode == "deep_nesting":
                    out(b"* 1 FETCH (UID 11 X " + b"(" * 100000 + b")" * 100000 + b" " + body)
                elif mode == "literal_flood":
                    out(b"* 1 FETCH (UID 11")
                    for i in range(5):
                        out(b" X%d {300000}\r\n" % i + b"a" * 300000)
                    out(b" " + body)
                else:
                    for n, uid in ((1, 11), (2, 12), (3, 13), (1, 11)):
                        out(b"* %d FETCH (UID %d " % (n, uid) + body)
                send(tag + " OK fetch done")
            elif sub == "FETCH":
                if mode == "uid_zero":
                    out(b"* 1 FETCH (UID 0 BODY[] {%d}\r\n" % len(MAIL) + MAIL + b")\r\n")
                if mode == "oversized_literal":
                    big = MAIL + b"A" * (200000 - len(MAIL))
                    out(b"* 1 FETCH (UID 11 BODY[] {%d}\r\n" % len(big) + big + b")\r\n")
                else:
                    out(b"* 1 FETCH (UID 11 BODY[] {%d}\r\n" % len(MAIL) + MAIL + b")\r\n")
                if mode == "fetch_error":
                    send("* BAD message 12 cannot be read")
                    send(tag + " NO some messages could not be fetched")
                elif mode == "uid_zero":
                    send(tag + " OK fetch done")
                else:
                    out(b"* 2 FETCH (UID 12 BODY[] {%d}\r\n" % len(MAIL) + MAIL + b")\r\n")
                    send(tag + " OK fetch done")
            elif sub == "STORE":
                with open(os.path.join(sys.argv[2], "store.log"), "a") as log:
                    log.write(rest + "\n")
                if mode == "store_refused":
                    send(tag + " NO [CANNOT] flags cannot be changed")
                else:
                    send(tag + " OK stored")
            else:
                send(tag + " BAD unknown")
        else:
            send(tag + " BAD unknown")


def scripted(d, mode):
    if mode == "untrusted":
        key, pem = make_cert(d, "other")
    else:
        key, pem = make_cert(d)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(pem, key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("READY", listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        if mode == "silent":
            held.append(conn)  # never answers, never closes
            continue

        def serve(c=conn):
            try:
                with ctx.wrap_socket(c, server_side=True) as s:
                    scripted_session(s, mode)
            except (ssl.SSLError, OSError):
                pass

        threading.Thread(target=serve, daemon=True).start()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if sys.argv[1] == "dovecot":
        dovecot(sys.argv[2])
    else:
        scripted(sys.argv[2], sys.argv[3])
