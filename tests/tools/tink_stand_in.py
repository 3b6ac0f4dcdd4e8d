"""A loopback stand-in for the Tink API, for the bank-data provider tests.

State (POST /__state, see provider_stand_in.py):
  client_id, client_secret  the application's credentials
  redirect_uri              the address a code exchange must name
  codes                     {authorisation code: access token}; a code works once
  tokens                    access tokens the transactions path accepts (filled by exchanges)
  transactions              {account id: [transaction objects]}
  generate                  {"account": id, "count": n}: n transactions made up on request
  page_size                 overrides the request's pageSize (small pages in tests)

POST /api/v1/oauth/token takes the form body of an authorisation-code exchange and answers
{"access_token", "token_type", "expires_in"}. GET /data/v2/transactions (Bearer) takes
accountIdIn, pageSize and pageToken (an offset here) and answers {"transactions": [...],
"nextPageToken": "" on the last page}.
"""

import sys
import urllib.parse

from provider_stand_in import ProviderHandler, run


def made_up(account, i):
    cents = (i % 997 + 1) * (1 if i % 3 else -1)
    party = {"name": "Partij %d" % i}
    return {"id": "%s-%d" % (account, i), "accountId": account,
            "amount": {"value": {"unscaledValue": str(cents), "scale": "2"},
                       "currencyCode": "EUR"},
            "descriptions": {"display": "Boeking %d" % i},
            "dates": {"booked": "2026-03-%02d" % (i % 28 + 1)},
            "counterparties": {"payer" if cents > 0 else "payee": party}}


class Handler(ProviderHandler):
    unauthorized_body = {"errorCode": "UNAUTHORIZED", "errorMessage": "invalid access token"}

    def token(self, req):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(req.body, keep_blank_values=True).items()}
        s = self.state
        if form.get("client_id") != s.get("client_id") or \
                form.get("client_secret") != s.get("client_secret"):
            return 401, {"errorMessage": "invalid client"}
        if form.get("grant_type") != "authorization_code" or \
                form.get("redirect_uri") != s.get("redirect_uri"):
            return 400, {"errorMessage": "invalid request"}
        with self.lock:
            token = s.get("codes", {}).pop(form.get("code"), None)
            if token is None:
                return 400, {"errorMessage": "invalid code"}
            s.setdefault("tokens", []).append(token)
        return 200, {"access_token": token, "token_type": "bearer", "expires_in": 7200}

    def transactions(self, req):
        auth = req.headers.get("authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.state.get("tokens", []):
            return 401, self.unauthorized_body
        account = req.arg("accountIdIn", "")
        size = int(self.state.get("page_size") or req.arg("pageSize", "100"))
        start = int(req.arg("pageToken") or 0)
        gen = self.state.get("generate")
        if gen and gen.get("account") == account:
            count = gen["count"]
            page = [made_up(account, i) for i in range(start, min(start + size, count))]
        else:
            items = self.state.get("transactions", {}).get(account, [])
            count = len(items)
            page = items[start:start + size]
        following = start + size
        return 200, {"transactions": page,
                     "nextPageToken": str(following) if following < count else ""}

    def provider(self, req):
        if req.path == "/api/v1/oauth/token" and req.method == "POST":
            return self.token(req)
        if req.path == "/data/v2/transactions" and req.method == "GET":
            return self.transactions(req)
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
