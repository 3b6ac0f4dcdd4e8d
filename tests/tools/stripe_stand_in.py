"""A loopback stand-in for the Stripe API (v1), for the Stripe provider tests.

State (POST /__state, see provider_stand_in.py):
  secret_key  the key the Bearer header must carry (401 with Stripe's JSON error otherwise)
  charges     charge objects, oldest first (each with "created", seconds since 1970); a charge's
              "balance_transaction" is an id, null, or the balance transaction object itself
  balance_transactions
              balance transaction objects by id
  payouts     payout objects, oldest first
  refunds     refund objects (with charge and created), oldest first

Paths under /v1: /balance, /charges, /payouts, /refunds. Lists are newest first and take `limit` (default
10), `starting_after` and `ending_before` (ids), and `created[gte]` (seconds); they answer
{"object": "list", "data": [...], "has_more": bool}. As Stripe does, a list names a charge's
balance transaction by its id alone unless the request asks `expand[]=data.balance_transaction`;
then it holds the object (null stays null).
"""

import copy

import sys

from provider_stand_in import ProviderHandler, run

UNAUTHORIZED = {"error": {"message": "Invalid API Key provided: sk_test_****",
                          "type": "invalid_request_error"}}


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def listing(self, req, items):
        ordered = list(reversed(items))
        gte = req.arg("created[gte]")
        if gte is not None:
            ordered = [item for item in ordered if item.get("created", 0) >= int(gte)]
        ids = [item.get("id") for item in ordered]
        after, before = req.arg("starting_after"), req.arg("ending_before")
        if after is not None:
            if after not in ids:
                return 400, {"error": {"message": "No such object: '%s'" % after}}
            ordered = ordered[ids.index(after) + 1:]
        elif before is not None:
            if before not in ids:
                return 400, {"error": {"message": "No such object: '%s'" % before}}
            ordered = ordered[:ids.index(before)]
        limit = int(req.arg("limit", "10"))
        return 200, {"object": "list", "data": ordered[:limit], "has_more": len(ordered) > limit,
                     "url": req.path}

    def charges(self, req):
        expand = "data.balance_transaction" in req.query.get("expand[]", [])
        known = self.state.get("balance_transactions", {})
        charges = []
        for charge in self.state.get("charges", []):
            charge = copy.deepcopy(charge)
            balance = charge.get("balance_transaction")
            balance_id = balance.get("id") if isinstance(balance, dict) else balance
            if balance_id is None:
                charge["balance_transaction"] = None
            elif expand:
                charge["balance_transaction"] = balance if isinstance(balance, dict) else known.get(balance_id)
            else:
                charge["balance_transaction"] = balance_id
            charges.append(charge)
        return charges

    def provider(self, req):
        denied = self.check_bearer(req, self.state.get("secret_key", ""))
        if denied:
            return denied
        if req.path == "/v1/balance":
            return 200, {"object": "balance", "available": [{"amount": 0, "currency": "eur"}]}
        if req.path == "/v1/charges":
            return self.listing(req, self.charges(req))
        if req.path == "/v1/refunds":
            return self.listing(req, self.state.get("refunds", []))
        if req.path == "/v1/payouts":
            return self.listing(req, self.state.get("payouts", []))
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
