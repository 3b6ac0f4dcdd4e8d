"""A loopback stand-in for a Shopify shop's Admin REST API, for the Shopify provider tests.

State (POST /__state, see provider_stand_in.py):
  access_token   the X-Shopify-Access-Token every request must carry (401 otherwise)
  orders         order objects, oldest first; change financial_status (and updated_at) between
                 runs to play an order paid since

Paths (under any base, e.g. /admin/api/2024-07): /shop.json, /orders.json. /orders.json takes
limit (default 50), status (open unless "any": an order is open without "closed_at"),
created_at_min and updated_at_min (inclusive, RFC 3339 with any offset), or page_info alone: the
token of a Link header, which names the next and previous pages on the shop's public host as
Shopify does (the provider must request them on its own base).
"""

import base64
import datetime
import json
import sys

from provider_stand_in import ProviderHandler, run

UNAUTHORIZED = {"errors": "[API] Invalid API key or access token (unrecognized login or wrong password)"}


def when(text):
    return datetime.datetime.fromisoformat((text or "1970-01-01T00:00:00Z").replace("Z", "+00:00"))


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def end_headers(self):
        if getattr(self, "link", None):
            self.send_header("Link", self.link)
        self.link = None
        super().end_headers()

    def provider(self, req):
        if req.headers.get("x-shopify-access-token") != self.state.get("access_token"):
            return 401, UNAUTHORIZED
        if req.path.endswith("/shop.json"):
            return 200, {"shop": {"name": "Winkel"}}
        if not req.path.endswith("/orders.json"):
            return None
        if req.arg("page_info") is not None:
            for name in ("status", "created_at_min", "updated_at_min"):
                if req.arg(name) is not None:
                    return 400, {"errors": {"page_info": ["filters are not allowed with page_info"]}}
            query = json.loads(base64.urlsafe_b64decode(req.arg("page_info")))
        else:
            query = {"status": req.arg("status", "open"), "created_at_min": req.arg("created_at_min"),
                     "updated_at_min": req.arg("updated_at_min"), "offset": 0}
        query["limit"] = int(req.arg("limit", "50"))
        orders = list(self.state.get("orders", []))
        if query["status"] != "any":
            orders = [o for o in orders if not o.get("closed_at")]
        if query.get("created_at_min"):
            orders = [o for o in orders if when(o.get("created_at")) >= when(query["created_at_min"])]
        if query.get("updated_at_min"):
            orders = [o for o in orders if when(o.get("updated_at")) >= when(query["updated_at_min"])]
        offset, limit = query["offset"], query["limit"]
        links = []
        base = "https://winkel.myshopify.com" + req.path + "?limit=%d&page_info=" % limit

        def token(at):
            q = dict(query, offset=at)
            q.pop("limit")
            return base64.urlsafe_b64encode(json.dumps(q).encode()).decode()
        if offset > 0:
            links.append('<%s%s>; rel="previous"' % (base, token(max(0, offset - limit))))
        if offset + limit < len(orders):
            links.append('<%s%s>; rel="next"' % (base, token(offset + limit)))
        self.link = ", ".join(links) or None
        return 200, {"orders": orders[offset:offset + limit]}


if __name__ == "__main__":
    sys.exit(run(Handler))
