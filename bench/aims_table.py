#!/usr/bin/env python3
"""The aims table after a benchmark run: each figure read from the JSON the benchmark binaries
wrote (--benchmark_out), beside its aim. Usage: aims_table.py <directory of <binary>.json>"""

import json
import os
import sys

# figure, binary, benchmark name (up to the first '/' of an argument-less run, or with its
# argument), counter, aim as (comparison, bound), and the form the counter is shown in.
AIMS = [
    ("API booking / plain SQLite, 1 client", "bookings_bench", "BM_ApiBooking/1/", "api_to_plain", (">=", 0.6)),
    ("API booking / plain SQLite, 8 clients", "bookings_bench", "BM_ApiBooking/8/", "api_to_plain", (">=", 1.0)),
    ("list page 1 vs plain queries (time)", "bookings_bench", "BM_ListRoute/1/", "route_to_plain_time", ("<=", 1.1)),
    ("list page 1000 vs plain queries (time)", "bookings_bench", "BM_ListRoute/1000/", "route_to_plain_time", ("<=", 1.1)),
    ("trial balance 1 M lines vs plain aggregate (time)", "reports_bench", "BM_TrialBalanceShowcase", "api_to_plain", ("<=", 1.2)),
    ("trial balance vs the plain join it folds (time)", "reports_bench", "BM_TrialBalanceShowcase", "api_to_plain_join", ("<=", 1.2)),
    ("trial balance per line, times faster than ledger", "reports_bench", "BM_TrialBalanceShowcase", "ledger_per_line_to_api", (">=", 20.0)),
    ("CAMT.053 import vs plain inserts", "bank_bench", "BM_ImportWithoutMatchingData/2/", "api_to_plain", (">=", 0.6)),
    ("MT940 import vs plain inserts", "bank_bench", "BM_ImportWithoutMatchingData/1/", "api_to_plain", (">=", 0.6)),
    ("CSV import vs plain inserts", "bank_bench", "BM_ImportWithoutMatchingData/0/", "api_to_plain", (">=", 0.6)),
    ("CSV 99 000 long entries vs plain inserts", "bank_bench", "BM_ImportLongDescriptions/0/0/", "api_to_plain", (">=", 0.5)),
    ("MT940 99 000 long entries vs plain inserts", "bank_bench", "BM_ImportLongDescriptions/1/0/", "api_to_plain", (">=", 0.5)),
    ("CAMT.053 99 000 long entries vs plain inserts", "bank_bench", "BM_ImportLongDescriptions/2/0/", "api_to_plain", (">=", 0.5)),
    ("request with an API key / with a session (CPU)", "api_keys_bench", "BM_SessionAndKeyRequest", "key_to_session_cpu", ("<=", 2.0)),
    ("bank booking of 1 000 entries vs plain (time)", "bank_book_bench", "BM_BookThousandEntries", "api_to_plain_time", ("<=", 1.3)),
    ("Mollie sync, first run, items/s", "integrations_payments_bench", "BM_MollieSync", "first_run_items_per_s", (">=", 5000.0)),
    ("Stripe sync, first run, items/s", "integrations_payments_bench", "BM_StripeSync", "first_run_items_per_s", (">=", 5000.0)),
    ("depreciation of 5 000 assets vs plain (time)", "fixed_assets_bench", "BM_CalculateDepreciation", "route_to_plain_time", ("<=", 2.0)),
    ("margin report, 100 000 goods vs plain (time)", "vat_bench", "BM_MarginReport", "route_to_plain_time", ("<=", 2.0)),
    ("API booking rate at 100 000 bookings / empty", "bookings_bench", "BM_ApiBookingFilledCompany", "filled_to_empty", (">=", 0.9)),
    ("2 MB document-type bomb refused, CAMT.053 (ms)", "outside_xml_bench", "BM_RefuseHostileXml/0/0/", "bomb_ms", ("<=", 100.0)),
    ("2 MB document-type bomb refused, UBL (ms)", "outside_xml_bench", "BM_RefuseHostileXml/1/0/", "bomb_ms", ("<=", 100.0)),
    ("2 MB document-type bomb refused, XAF (ms)", "outside_xml_bench", "BM_RefuseHostileXml/2/0/", "bomb_ms", ("<=", 100.0)),
    ("2 MB document-type bomb refused, XLSX (ms)", "outside_xml_bench", "BM_RefuseHostileXml/3/0/", "bomb_ms", ("<=", 100.0)),
    ("2 MB document-type bomb refused, payroll answer (ms)", "outside_xml_bench", "BM_RefuseHostileXml/4/0/", "bomb_ms", ("<=", 100.0)),
]

# A company of a million booking lines: each heavy job against plain SQLite on the same file, and
# the server's anonymous memory above its start for the jobs that must not grow with the books.
AIMS += [
    ("1 M lines: year-end close of a year (ms)", "scale_bench", "BM_YearEndCloseAtScale", "close_ms", ("<=", 1500.0)),
    ("1 M lines: year-end close / plain read of its year once", "scale_bench", "BM_YearEndCloseAtScale", "close_to_plain", ("<=", 2.0)),
    ("1 M lines: another user's booking every 100 ms during the close, longest wait (ms)", "scale_bench", "BM_YearEndCloseAtScale", "other_booking_wait_ms", ("<=", 1500.0)),
    ("1 M lines: another user's bookings during the close that failed", "scale_bench", "BM_YearEndCloseAtScale", "other_bookings_failed", ("<=", 0.0)),
    ("1 M lines: annual report data / plain grouped read of two years", "scale_bench", "BM_BooksAtScale", "report_to_plain", ("<=", 2.0)),
    ("1 M lines: full export / plain JSON through gzip -6", "scale_bench", "BM_BooksAtScale", "full_export_to_plain", ("<=", 2.0)),
    ("1 M lines: full export heap (MiB)", "scale_bench", "BM_BooksAtScale", "full_export_heap_MiB", ("<=", 96.0)),
    ("1 M lines: XAF export heap (MiB)", "scale_bench", "BM_BooksAtScale", "xaf_heap_MiB", ("<=", 96.0)),
    ("1 M lines: accountant bundle heap (MiB)", "scale_bench", "BM_BooksAtScale", "bundle_heap_MiB", ("<=", 96.0)),
    ("1 M lines: action items, kept (s)", "scale_bench", "BM_BooksAtScale", "action_items_kept_s", ("<=", 0.05)),
    ("1 M lines: action items heap after a change (MiB)", "scale_bench", "BM_BooksAtScale", "action_items_heap_MiB", ("<=", 64.0)),
    ("1 M lines: open items heap (MiB)", "scale_bench", "BM_BooksAtScale", "open_items_heap_MiB", ("<=", 64.0)),
    ("1 M lines: card page of 100 / plain year-first count", "scale_bench", "BM_BooksAtScale", "card_page_to_plain", ("<=", 2.0)),
    ("anomaly count after a change, heap (MiB)", "anomalies_bench", "BM_AnomalyCountAfterChange", "heap_MiB", ("<=", 64.0)),
]

# The openings from which libxml2 would guess another encoding than UTF-8, and a NUL byte, each
# ahead of 2 MB, held to the document-type refusals' aim: outside_xml_bench's bomb kinds 4 to 7,
# for each of its readers.
AIMS += [
    (f"2 MB {form} refused, {reader} (ms)", "outside_xml_bench", f"BM_RefuseHostileXml/{r}/{kind}/", "bomb_ms", ("<=", 100.0))
    for kind, form in [(4, "UTF-16 '<?' opening"), (5, "UTF-16LE BOM + ATTLIST"),
                       (6, "UTF-32BE BOM opening"), (7, "NUL-byte bomb")]
    for r, reader in enumerate(["CAMT.053", "UBL", "XAF", "XLSX", "payroll answer"])
]

# Forwarded headers are no limiter keys: the memory of 3 000 reset calls with 60 000-byte values
# against 3 000 with short ones.
AIMS += [
    ("forgot-password 60 000-byte forwarded vs short, RSS growth (MiB)", "auth_bench",
     "BM_ForgotPasswordForwardedMemory", "long_minus_short_mib", ("<=", 10.0)),
    ("right password after a forgot-password flood, answered 200 (1 = all)", "auth_bench",
     "BM_RightPasswordAfterForgotFlood", "all_200", (">=", 1.0)),
    ("right password after a forgot-password flood / before (time)", "auth_bench",
     "BM_RightPasswordAfterForgotFlood", "after_to_before", ("<=", 2.0)),
    ("others' reads p99 in a wrong-password flood, held lock / none", "auth_bench",
     "BM_WrongPasswordFloodUnderAHeldLock", "locked_to_free", ("<=", 2.0)),
    ("wrong passwords under a held lock left uncounted", "auth_bench",
     "BM_WrongPasswordFloodUnderAHeldLock", "uncounted", ("<=", 0.0)),
]


# Slow work waits outside the request workers, and silent peers hold no other company up.
AIMS += [
    ("others' /auth/me p99 while 80 slow PDFs are refused / alone", "ocr_bench",
     "BM_OthersWhileSlowPdfsAreRefused", "p99_ratio", ("<=", 2.0)),
    ("live company's mail behind 20 silent servers, past its interval (s)", "mailbox_bench",
     "BM_LiveCompanyBehindSilentOnes", "behind_minus_interval_s", ("<=", 5.0)),
]
# All OCR work inside the share and shared fairly; trickling mail servers hold no other company.
AIMS += [
    ("others' /auth/me p99 while 16 process calls hang on the OCR service / alone", "ocr_bench",
     "BM_OthersWhileProcessCallsHang", "p99_ratio", ("<=", 2.0)),
    ("others' /auth/me p99 while one caller floods the OCR share / alone", "ocr_bench",
     "BM_OthersWhileOneCallerFloods", "p99_ratio", ("<=", 2.0)),
    ("another caller's receipts during that flood, answered 200 (1 = all)", "ocr_bench",
     "BM_OthersWhileOneCallerFloods", "others_all_200", (">=", 1.0)),
    ("live company's mail behind 16 trickling servers, past its interval (s)", "mailbox_bench",
     "BM_LiveCompanyBehindTricklingOnes", "behind_minus_interval_s", ("<=", 15.0)),
    ("live company's first mail behind 16 trickling servers, all due at once (s)", "mailbox_bench",
     "BM_LiveCompanyBehindTricklingOnes", "behind_first_poll_s", ("<=", 30.0)),
]
# 4 MiB with namespace declarations in scope one below their bound, against the same nesting
# without them.
AIMS += [
    (f"declarations in scope below the bound, {reader}, {levels} levels / plain", "outside_xml_bench",
     f"BM_NamespacesInScopeBelowTheBound/{r}/{levels}/", "form_to_plain", ("<=", 4.0))
    for r, reader in [(1, "UBL"), (3, "XLSX")]
    for levels in (1, 40)
]

# The exports hold no more heap (RssAnon above the start) than a bound, whatever the size of the
# books: the full export, the accountant bundle and the audit file of a company of 100 000 lines.
AIMS += [
    (f"{what} heap at 100 000 lines (MB)", "exports_bench", "BM_ExportHeap/100000/", counter,
     ("<=", 96.0))
    for what, counter in [("full export", "full_heap_mb"), ("accountant bundle", "bundle_heap_mb"),
                          ("XAF export", "xaf_heap_mb")]
]

def load(directory, binary):
    path = os.path.join(directory, binary + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return None


def figure(runs, name, counter):
    for run in runs or []:
        if run.get("run_type") == "aggregate" or run.get("error_occurred"):
            continue
        if run.get("name", "").startswith(name) and counter in run:
            return float(run[counter])
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    directory = sys.argv[1]
    cache = {}
    rows = []
    for label, binary, name, counter, (op, bound) in AIMS:
        if binary not in cache:
            cache[binary] = load(directory, binary)
        value = figure(cache[binary], name, counter)
        if value is None:
            rows.append((label, "-", f"{op} {bound:g}", "not measured"))
            continue
        met = value >= bound if op == ">=" else value <= bound
        shown = f"{value:.0f}" if bound >= 100 else f"{value:.2f}"
        rows.append((label, shown, f"{op} {bound:g}", "met" if met else "missed"))
    widths = [max(len(r[i]) for r in rows + [("figure", "measured", "aim", "")]) for i in range(4)]
    print()
    print("Aims (same-run figures of this run)")
    header = ("figure", "measured", "aim", "")
    for r in [header] + rows:
        print("  " + "  ".join(r[i].ljust(widths[i]) for i in range(4)).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
