#!/usr/bin/env python3
"""Kills the server binary with SIGKILL at random moments and checks that what it wrote is whole.

Not part of `make test` (it runs for minutes); run it by hand against a built server:

    python3 tests/tools/kill_trials.py build/korvanta --starts 200 --closes 200 [--seed N]

Two kinds of trial, each in a directory of its own:

- first starts: a start on an empty directory with ADMIN_PASSWORD, killed at a random moment
  (half of the moments drawn near the first-administrator step). Afterwards the database holds
  either no user or the administrator "admin" with his access to company default and his
  membership of its group Admin; every fifth trial also starts again to the end and checks the
  same with the administrator present.
- year-end closes: a copy of a prepared database (a company with a year of sales bookings to
  open items), a started server, POST /yearend/2025/close, and a kill at a random moment of the
  request. Afterwards the close is whole (the closing booking, the opening booking, the twelve
  closed periods of 2025, the periods of 2026 and the closed year's row naming both bookings) or
  absent altogether; an answer 200 that came
  before the kill must have left it whole.

Prints the seed first, so that a run can be repeated, and the figures last; the exit status is
1 when any trial found something half.
"""

import argparse
import json
import os
import random
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

PASSWORD = "Kill-trials-wachtwoord-1"
YEAR = 2025
CLOSING = f"Year-end closing {YEAR} - result to equity"
OPENING = f"Opening balance {YEAR + 1}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The binary in a directory of its own, with its log there."""

    def __init__(self, binary, directory, port):
        self.directory = directory
        self.port = port
        env = {"PATH": "/usr/bin:/bin", "PORT": str(port), "ADMIN_PASSWORD": PASSWORD,
               "KORVANTA_LOG": "info"}
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], cwd=directory, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def log(self):
        try:
            with open(os.path.join(self.directory, "korvanta.log"), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_for(self, text, limit=60.0):
        """Seconds from the start until the log holds text; None when the process ended first."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if text in self.log():
                return time.monotonic() - self.started
            if self.proc.poll() is not None:
                return None
            time.sleep(0.002)
        return None

    def kill(self):
        """SIGKILL; true when the process was still running."""
        running = self.proc.poll() is None
        if running:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        return running

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.kill()

    def call(self, method, path, body=None, session=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/api/v1{path}", data=data,
                                     method=method)
        if data is not None:
            req.add_header("content-type", "application/json")
        if session:
            req.add_header("x-session-id", session)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()


def database(directory):
    return os.path.join(directory, "data", "korvanta.db")


def query(path, sql, params=()):
    # A killed server leaves its WAL behind: a normal connection reads it back as SQLite would.
    con = sqlite3.connect(path, timeout=30)
    try:
        return con.execute(sql, params).fetchall()
    finally:
        con.close()


# ---- first starts


def admin_state(directory):
    """'none', 'whole' or a description of what is half."""
    path = database(directory)
    if not os.path.exists(path):
        return "none"
    try:
        tables = {r[0] for r in query(path, "SELECT name FROM sqlite_master WHERE type = 'table'")}
    except sqlite3.DatabaseError as e:
        return f"unreadable database: {e}"
    if "users" not in tables:
        return "none"
    users = query(path, "SELECT id, username FROM users")
    if not users:
        return "none"
    if len(users) != 1 or users[0][1] != "admin":
        return f"unexpected users {users}"
    uid = users[0][0]
    link = query(path, "SELECT COUNT(*) FROM user_companies WHERE user_id = ? AND company_id = "
                       "'default'", (uid,))[0][0]
    group = query(path, "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = "
                        "ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ? AND "
                        "ug.company_id = 'default' AND g.name = 'Admin'", (uid,))[0][0]
    if link == 1 and group == 1:
        return "whole"
    return f"half: link {link}, group {group}"


def first_start_trials(binary, count, rng, figures):
    with tempfile.TemporaryDirectory(prefix="korvanta-kill-") as probe:
        server = Server(binary, probe, free_port())
        at_admin = server.wait_for("Database initialized at")
        at_ready = server.wait_for("in your browser")
        server.stop()
    if at_admin is None or at_ready is None:
        sys.exit("the calibrating start did not come up")
    print(f"first start: administrator step at {at_admin * 1000:.0f} ms, ready at "
          f"{at_ready * 1000:.0f} ms")
    for trial in range(count):
        with tempfile.TemporaryDirectory(prefix="korvanta-kill-") as d:
            if trial % 2 == 0:
                delay = rng.uniform(0, at_ready)
            else:
                delay = max(0.0, rng.uniform(at_admin - 0.15, at_admin + 0.01))
            server = Server(binary, d, free_port())
            time.sleep(max(0.0, delay - (time.monotonic() - server.started)))
            killed = server.kill()
            figures["start_trials"] += 1
            figures["start_kills"] += killed
            state = admin_state(d)
            figures[f"start_{'admin' if state == 'whole' else state}"] = \
                figures.get(f"start_{'admin' if state == 'whole' else state}", 0) + 1
            if state not in ("none", "whole"):
                figures["findings"].append(f"first start {trial} (kill at {delay:.3f} s): {state}")
                continue
            if trial % 5 == 0:
                again = Server(binary, d, free_port())
                ready = again.wait_for("in your browser")
                again.stop()
                after = admin_state(d)
                if ready is None or after != "whole":
                    figures["findings"].append(
                        f"first start {trial}: the next start {'failed' if ready is None else 'left ' + after}")
                figures["restarts"] += 1


# ---- year-end closes


def prepare_books(binary, directory, bookings):
    """A database with company bakker, its 2025 periods and sales bookings to open items."""
    server = Server(binary, directory, free_port())
    if server.wait_for("in your browser") is None:
        sys.exit("the preparing start did not come up")

    def ok(answer, what):
        if answer[0] != 200:
            server.stop()
            sys.exit(f"preparing the books: {what} answered {answer[0]}: {answer[1][:300]}")
        return answer[1]

    session = json.loads(ok(server.call("POST", "/auth/login",
                                        {"username": "admin", "password": PASSWORD}),
                            "sign-in"))["session_id"]
    q = "?company_id=bakker"
    ok(server.call("POST", "/companies", {"id": "bakker", "name": "Bakkerij De Zon B.V."}, session),
       "company")
    ok(server.call("POST", "/coa-templates/apply" + q,
                   {"company_id": "bakker", "template_id": "algemeen"}, session), "pack")
    ok(server.call("POST", f"/periods{q}&year={YEAR}", None, session), "periods")
    ok(server.call("POST", "/relations" + q,
                   {"company_id": "bakker", "id": "jansen", "name": "Jansen",
                    "tax_registration_country": "NL", "tax_ident": None,
                    "street_address": {"street": "Dorpsstraat 1", "city": "Zwolle",
                                       "postal_code": "8011 AA", "country": "NL"},
                    "bank_accounts": [{"account_nr": "NL39RABO0300065264",
                                       "bank_id": "RABONL2U"}]}, session), "relation")
    for i in range(bookings):
        month = 1 + i % 12
        date = f"{YEAR}-{month:02d}-10"
        ref = f"{YEAR}-{i + 1:04d}"
        net = 100 + i
        vat = f"{net * 0.21:.2f}"
        gross = f"{net + float(vat):.2f}"
        ok(server.call("POST", "/journals/book" + q + "&force=true", {
            "company_id": "bakker", "id": 0, "journal_id": "VERKOOP",
            "description": f"Factuur {ref}", "period_number": month, "fiscal_year": YEAR,
            "date": date, "lines": [
                {"line_nr": 1, "account_id": "13000", "effective_date": date,
                 "description": "Jansen", "amount": gross, "debit_credit": "Debit",
                 "relation_id": "jansen", "invoice_ref": ref},
                {"line_nr": 2, "account_id": "80000", "effective_date": date,
                 "description": "Omzet", "amount": f"{net}.00", "debit_credit": "Credit"},
                {"line_nr": 3, "account_id": "15010", "effective_date": date,
                 "description": "BTW hoog", "amount": vat, "debit_credit": "Credit"}]},
            session), f"booking {i}")
    server.stop()  # a clean stop leaves the database file whole without its WAL
    return session


def close_state(directory, periods_before):
    """'none', 'whole' or a description of what is half. periods_before: the periods of the next
    year before the close (a start makes those of the current year)."""
    path = database(directory)
    memo = query(path, "SELECT COUNT(*) FROM transactions WHERE company_id = 'bakker' AND "
                       "description = ?", (CLOSING,))[0][0]
    opening = query(path, "SELECT COUNT(*) FROM transactions WHERE company_id = 'bakker' AND "
                          "description = ?", (OPENING,))[0][0]
    closed = query(path, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'bakker' AND "
                         "fiscal_year = ? AND status <> 'Open'", (YEAR,))[0][0]
    following = query(path, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'bakker' AND "
                            "fiscal_year = ?", (YEAR + 1,))[0][0]
    lines = query(path, "SELECT COUNT(*) FROM transaction_lines l JOIN transactions t ON "
                        "t.company_id = l.company_id AND t.id = l.transaction_id WHERE "
                        "t.company_id = 'bakker' AND t.description IN (?, ?)",
                  (CLOSING, OPENING))[0][0]
    # The row that keeps the year closed, naming the two bookings.
    kept = query(path, "SELECT COUNT(*) FROM closed_years y JOIN transactions c ON c.company_id = "
                       "y.company_id AND c.id = y.closing_transaction_id JOIN transactions o ON "
                       "o.company_id = y.company_id AND o.id = y.opening_transaction_id WHERE "
                       "y.company_id = 'bakker' AND y.fiscal_year = ?", (YEAR,))[0][0]
    rows = query(path, "SELECT COUNT(*) FROM closed_years WHERE company_id = 'bakker'")[0][0]
    if (memo, opening, closed, lines, rows) == (0, 0, 0, 0, 0) and following == periods_before:
        return "none"
    if (memo == 1 and opening == 1 and closed == 12 and following == 12 and lines > 2
            and kept == 1 and rows == 1):
        return "whole"
    return (f"half: closing {memo}, opening {opening}, closed periods {closed}, next year's "
            f"periods {following}, lines {lines}, closed-year rows {rows} ({kept} naming both)")


def close_trials(binary, count, rng, figures, bookings):
    template = tempfile.mkdtemp(prefix="korvanta-kill-books-")
    try:
        prepare_books(binary, template, bookings)
        # The close's own length, measured once on a copy.
        with tempfile.TemporaryDirectory(prefix="korvanta-kill-") as d:
            shutil.copytree(os.path.join(template, "data"), os.path.join(d, "data"))
            server = Server(binary, d, free_port())
            server.wait_for("in your browser")
            periods_before = query(database(d), "SELECT COUNT(*) FROM fiscal_periods WHERE "
                                   "company_id = 'bakker' AND fiscal_year = ?", (YEAR + 1,))[0][0]
            session = json.loads(server.call("POST", "/auth/login",
                                             {"username": "admin", "password": PASSWORD})[1])["session_id"]
            started = time.monotonic()
            status, body = server.call("POST", f"/yearend/{YEAR}/close?company_id=bakker", None,
                                       session)
            length = time.monotonic() - started
            server.stop()
            if status != 200 or close_state(d, periods_before) != "whole":
                sys.exit(f"the measuring close failed: {status} {body[:300]}")
        print(f"year-end close of {bookings} bookings: {length * 1000:.0f} ms; periods of "
              f"{YEAR + 1} before it: {periods_before}")
        for trial in range(count):
            with tempfile.TemporaryDirectory(prefix="korvanta-kill-") as d:
                shutil.copytree(os.path.join(template, "data"), os.path.join(d, "data"))
                server = Server(binary, d, free_port())
                if server.wait_for("in your browser") is None:
                    figures["findings"].append(f"close {trial}: the server did not start")
                    server.kill()
                    continue
                status, body = server.call("POST", "/auth/login",
                                           {"username": "admin", "password": PASSWORD})
                session = json.loads(body)["session_id"]
                answer = {}

                def close():
                    try:
                        answer["status"], answer["body"] = server.call(
                            "POST", f"/yearend/{YEAR}/close?company_id=bakker", None, session)
                    except (OSError, urllib.error.URLError):
                        answer["status"] = None

                caller = threading.Thread(target=close)
                delay = rng.uniform(0, length * 1.2)
                caller.start()
                time.sleep(delay)
                killed = server.kill()
                caller.join()
                figures["close_trials"] += 1
                figures["close_kills"] += killed
                state = close_state(d, periods_before)
                answered = answer.get("status") == 200
                figures["close_answered"] += answered
                figures[f"close_{state if state in ('none', 'whole') else 'half'}"] += 1
                if state not in ("none", "whole"):
                    figures["findings"].append(f"close {trial} (kill at {delay:.3f} s): {state}")
                elif answered and state != "whole":
                    figures["findings"].append(f"close {trial}: answered 200 but nothing stored")
    finally:
        shutil.rmtree(template, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--starts", type=int, default=200)
    parser.add_argument("--closes", type=int, default=200)
    parser.add_argument("--bookings", type=int, default=400)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    binary = os.path.abspath(args.binary)
    figures = {"start_trials": 0, "start_kills": 0, "restarts": 0, "close_trials": 0,
               "close_kills": 0, "close_answered": 0, "close_none": 0, "close_whole": 0,
               "close_half": 0, "findings": []}
    began = time.monotonic()
    first_start_trials(binary, args.starts, rng, figures)
    close_trials(binary, args.closes, rng, figures, args.bookings)
    findings = figures.pop("findings")
    figures["seconds"] = round(time.monotonic() - began)
    print(json.dumps(figures, indent=1))
    for f in findings:
        print("FINDING:", f)
    print(f"seed {seed}: {len(findings)} finding(s)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
