#!/usr/bin/env python3
"""A stand-in for the exchange-rate provider on a free loopback port, for the currency tests.

Prints "READY <port>" once it listens. Answers, whatever the symbols asked for:

  /v1/latest                   the rates of 2024-03-15 (euro reference figures of that day, plus
                               a zero figure, a text figure and a figure in exponent notation)
  /v1/2024-03-16               a Saturday: the rates of the Friday before, dated 2024-03-15
  /v1/2024-01-05               rates without a "date" member
  /v1/latest?base=NODATE       rates without a "date" member
  /v1/latest?base=DOWN         503 with a JSON error body
  /v1/latest?base=HTML         200 with a body that is not JSON
  /v1/<other day>              404 with a JSON error body
  /v1/currencies               the currency list
  /broken/v1/currencies        503 with a JSON object of texts as its body

GET /__requests answers every earlier request's path and query as a JSON list.
"""

import json
import sys
import urllib.parse

from stand_in_server import StandInHandler, serve

# Figures as a JSON text, so that they reach the client exactly as typed.
FRIDAY = ('{"amount":1.0,"base":"EUR","date":"2024-03-15","rates":{'
          '"USD":1.08,"JPY":160.5,"HUF":2560,"GBP":0.8555,"CHF":0.9626,'
          '"NOK":0,"SEK":"11.29","DKK":7.4564e0}}')
UNDATED = '{"amount":1.0,"base":"EUR","rates":{"USD":1.0950,"GBP":0.8600}}'
CURRENCIES = {"USD": "United States Dollar", "ISK": "Icelandic Króna",
              "GBP": "British Pound", "THB": "Thai Baht"}


class Handler(StandInHandler):
    def do_GET(self):
        if not self.record(self.path):
            return
        url = urllib.parse.urlsplit(self.path)
        base = urllib.parse.parse_qs(url.query).get("base", [""])[0]
        if url.path == "/v1/currencies":
            self.answer(200, json.dumps(CURRENCIES))
        elif url.path == "/broken/v1/currencies":
            self.answer(503, json.dumps({"message": "maintenance"}))
        elif url.path == "/v1/latest" and base == "DOWN":
            self.answer(503, json.dumps({"message": "service unavailable"}))
        elif url.path == "/v1/latest" and base == "HTML":
            self.answer(200, "<html>maintenance</html>", "text/html")
        elif url.path == "/v1/latest" and base == "NODATE":
            self.answer(200, UNDATED)
        elif url.path in ("/v1/latest", "/v1/2024-03-16"):
            self.answer(200, FRIDAY)
        elif url.path == "/v1/2024-01-05":
            self.answer(200, UNDATED)
        else:
            self.answer(404, json.dumps({"message": "not found"}))


if __name__ == "__main__":
    sys.exit(serve(Handler))
