"""A loopback stand-in for the Mollie payments API (v2), for the Mollie provider tests.

State (POST /__state, see provider_stand_in.py):
  api_key      the key the Bearer header must carry (401 with Mollie's JSON error otherwise)
  payments     payment objects, oldest first; change a status between runs to play a payment
               that was paid since
  settlements  settlement objects, oldest first
  refunds      refund objects (with paymentId and createdAt), oldest first

Paths under /v2: /methods, /payments, /refunds, /settlements. Lists take `limit` (default 50) and
`from` (the id of the first item of the page, inclusive); they are newest first unless sort=asc
(payments and refunds) and link the next page in _links.next.href (null on the last page).
"""

import sys

from provider_stand_in import ProviderHandler, run

UNAUTHORIZED = {"status": 401, "title": "Unauthorized Request",
                "detail": "Missing authentication, or failed to authenticate",
                "_links": {"documentation": {"href": "https://docs.mollie.com/overview/authentication",
                                             "type": "text/html"}}}


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def listing(self, req, name, items, sortable):
        ascending = sortable and req.arg("sort") == "asc"
        ordered = list(items) if ascending else list(reversed(items))
        limit = int(req.arg("limit", "50"))
        start = 0
        if req.arg("from") is not None:
            ids = [item.get("id") for item in ordered]
            if req.arg("from") not in ids:
                return 400, {"status": 400, "title": "Bad Request",
                             "detail": "The 'from' id does not exist"}
            start = ids.index(req.arg("from"))
        page = ordered[start:start + limit]
        rest = ordered[start + limit:]
        nxt = None
        if rest:
            href = "http://%s/v2/%s?from=%s&limit=%d" % (self.headers.get("Host"), name,
                                                         rest[0]["id"], limit)
            if ascending:
                href += "&sort=asc"
            nxt = {"href": href, "type": "application/hal+json"}
        return 200, {"count": len(page), "_embedded": {name: page},
                     "_links": {"self": None, "previous": None, "next": nxt}}

    def provider(self, req):
        denied = self.check_bearer(req, self.state.get("api_key", ""))
        if denied:
            return denied
        if req.path == "/v2/methods":
            return 200, {"count": 1, "_embedded": {"methods": [{"id": "ideal"}]}}
        if req.path == "/v2/payments":
            return self.listing(req, "payments", self.state.get("payments", []), True)
        if req.path == "/v2/refunds":
            return self.listing(req, "refunds", self.state.get("refunds", []), True)
        if req.path == "/v2/settlements":
            return self.listing(req, "settlements", self.state.get("settlements", []), False)
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
