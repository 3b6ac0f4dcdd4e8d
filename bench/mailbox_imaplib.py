#!/usr/bin/env python3
"""The baseline of the mailbox benchmark: Python's imaplib fetches every unseen mail of the
folder (BODY.PEEK[], one command) over implicit TLS. Prints "<seconds> <mails> <peak RSS KiB>".
Usage: mailbox_imaplib.py <ca.pem> <port> <user> <password> <folder>"""
import imaplib
import resource
import ssl
import sys
import time

ca, port, user, password, folder = sys.argv[1:6]
start = time.monotonic()
imap = imaplib.IMAP4_SSL("localhost", int(port), ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, password)
imap.select('"%s"' % folder)
typ, data = imap.uid("SEARCH", "UNSEEN")
uids = data[0].split()
mails = 0
if uids:
    typ, fetched = imap.uid("FETCH", b",".join(uids), "(UID BODY.PEEK[])")
    mails = sum(1 for item in fetched if isinstance(item, tuple))
imap.logout()
print("%.6f %d %d" % (time.monotonic() - start, mails,
                      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
