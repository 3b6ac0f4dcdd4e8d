#!/usr/bin/env python3
"""A stand-in for the KvK search API on a free loopback port, for the KvK lookup tests.

Prints "READY <port>" once it listens. GET <any path>?kvkNummer=<nr> answers by the number:

  10000001  "resultaten": trade name and name, a postal and a visiting address, integer number
  10000002  "_embedded.resultaten" (top-level "resultaten" empty): text house number, two
            addresses without a visiting one, no legal form
  10000003  an empty "resultaten" and no "_embedded"
  10000004  name only, legal form not a text, a fractional house number
  10000005  a house number beyond the signed 64-bit range; a second result that is ignored
  10000009  an empty address list
  10000006  a 2xx answer that is not JSON
  10000007  an answer slower than any test's time limit
  00000401, 00000402, 00000403, 00000404, 00000500: that status, with a 500-character body
            that holds "&", "=" and "|"

GET /__requests answers every earlier request as a JSON list of {"path", "apikey"}.
"""

import json
import sys
import time
import urllib.parse

from stand_in_server import StandInHandler, serve

RESULTS = {
    "10000001": {"resultaten": [{
        "kvkNummer": "10000001", "handelsnaam": "Bakkerij De Korenaar", "naam": "De Korenaar BV",
        "rechtsvorm": "Besloten Vennootschap",
        "adressen": [
            {"type": "postadres", "straatnaam": "Postbus", "huisnummer": 99,
             "postcode": "1000AA", "plaats": "Amsterdam", "land": "Nederland"},
            {"type": "bezoekadres", "straatnaam": "Dorpsstraat", "huisnummer": 12,
             "postcode": "3511AB", "plaats": "Utrecht", "land": "Nederland"}]}]},
    "10000002": {"resultaten": [], "_embedded": {"resultaten": [{
        "naam": "Smit & Zn", "adressen": [
            {"type": "postadres", "straatnaam": "Kade", "huisnummer": "7a-bis",
             "postcode": "9711AA", "plaats": "Groningen"},
            {"type": "vestigingsadres", "straatnaam": "Markt", "huisnummer": 1}]}]}},
    "10000003": {"resultaten": [], "totaal": 0},
    "10000004": {"resultaten": [{
        "naam": "Jansen", "rechtsvorm": 42,
        "adressen": [{"type": "bezoekadres", "straatnaam": "Laan", "huisnummer": 12.5,
                      "plaats": 7}]}]},
    "10000005": {"resultaten": [
        {"handelsnaam": "Groot", "adressen": [
            {"straatnaam": "Lang", "huisnummer": 99999999999999999999, "postcode": "1234AB"}]},
        {"handelsnaam": "Second", "adressen": [{"straatnaam": "Never"}]}]},
    "10000009": {"resultaten": [{"handelsnaam": "Leeg", "naam": 5, "adressen": []}]},
}
LONG = ("fout & details=geheim | " * 30)[:500]


class Handler(StandInHandler):
    def do_GET(self):
        if not self.record({"path": self.path, "apikey": self.headers.get("apikey")}):
            return
        url = urllib.parse.urlsplit(self.path)
        nr = urllib.parse.parse_qs(url.query).get("kvkNummer", [""])[0]
        if nr in RESULTS:
            self.answer(200, json.dumps(RESULTS[nr]))
        elif nr == "10000006":
            self.answer(200, "<html>maintenance</html>", "text/html")
        elif nr == "10000007":
            time.sleep(5)
            self.answer(200, json.dumps(RESULTS["10000001"]))
        elif nr.startswith("00000"):
            self.answer(int(nr[5:]), LONG, "text/plain")
        else:
            self.answer(404, "{}")


if __name__ == "__main__":
    sys.exit(serve(Handler))
