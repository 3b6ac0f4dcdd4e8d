"""A loopback stand-in for a WooCommerce shop's REST API (v3), for the WooCommerce provider tests.

State (POST /__state, see provider_stand_in.py):
  consumer_key, consumer_secret   the Basic credentials every request must carry (401 otherwise)
  orders                          order objects; change a status (and date_modified_gmt) between
                                  runs to play an order paid since

Paths under /wp-json/wc/v3: /system_status, /orders. /orders takes per_page (default 10), page
(from 1), orderby=date, order=asc|desc, after (created after, exclusive), modified_after
(modified after, exclusive) with dates_are_gmt; it answers a JSON array and X-WP-Total.
Times are compared as the GMT texts "YYYY-MM-DDTHH:MM:SS" (a trailing Z or offset is cut off).
"""

import base64
import sys

from provider_stand_in import ProviderHandler, run

PREFIX = "/wp-json/wc/v3"
UNAUTHORIZED = {"code": "woocommerce_rest_cannot_view",
                "message": "Sorry, you cannot list resources.", "data": {"status": 401}}


def gmt(text):
    return (text or "")[:19]


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def end_headers(self):
        for name, value in getattr(self, "extra_headers", []):
            self.send_header(name, value)
        self.extra_headers = []
        super().end_headers()

    def provider(self, req):
        if not req.path.startswith(PREFIX):
            return None
        pair = "%s:%s" % (self.state.get("consumer_key"), self.state.get("consumer_secret"))
        if req.headers.get("authorization") != "Basic " + base64.b64encode(pair.encode()).decode():
            return 401, UNAUTHORIZED
        path = req.path[len(PREFIX):]
        if path == "/system_status":
            return 200, {"environment": {"version": "8.0.0"}}
        if path == "/orders":
            orders = list(self.state.get("orders", []))
            if req.arg("after"):
                orders = [o for o in orders if gmt(o.get("date_created_gmt")) > gmt(req.arg("after"))]
            if req.arg("modified_after"):
                orders = [o for o in orders
                          if gmt(o.get("date_modified_gmt")) > gmt(req.arg("modified_after"))]
            orders.sort(key=lambda o: gmt(o.get("date_created_gmt")),
                        reverse=req.arg("order", "desc") != "asc")
            per_page = int(req.arg("per_page", "10"))
            page = int(req.arg("page", "1"))
            self.extra_headers = [("X-WP-Total", str(len(orders)))]
            return 200, orders[(page - 1) * per_page:page * per_page]
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
