"""A loopback stand-in for the Yapily API, for the bank-data provider tests.

State (POST /__state, see provider_stand_in.py):
  application_id, application_secret  the Basic credentials every path demands
  consents                            consent tokens the transactions path accepts
  transactions                        {account id: [transaction objects]}; an object's member
                                      "rawAmount" (a text) is written as the JSON number
                                      "amount" with exactly those characters
  page_size                           overrides the request's limit

POST /account-auth-requests answers {"meta", "data": {"id", "authorisationUrl", ...}};
GET /me answers the application; GET /accounts/{id}/transactions (Basic plus the `consent`
header) takes limit and cursor (an offset here) and answers {"meta": {"pagination":
{"next": cursor or absent}}, "data": [...]}.
"""

import base64
import json
import sys
import uuid

from provider_stand_in import ProviderHandler, run


class Handler(ProviderHandler):
    unauthorized_body = {"error": {"status": 401, "message": "Unauthorized"}}

    def basic_ok(self, req):
        pair = "%s:%s" % (self.state.get("application_id"), self.state.get("application_secret"))
        return req.headers.get("authorization") == \
            "Basic " + base64.b64encode(pair.encode()).decode()

    def transactions(self, req, account):
        if req.headers.get("consent") not in self.state.get("consents", []):
            return 403, {"error": {"status": 403, "message": "consent not valid"}}
        items = self.state.get("transactions", {}).get(account, [])
        size = int(self.state.get("page_size") or req.arg("limit", "100"))
        start = int(req.arg("cursor") or 0)
        raws = {}
        page = []
        for item in items[start:start + size]:
            item = dict(item)
            if "rawAmount" in item:
                mark = "@@amount-%d@@" % len(raws)
                raws['"%s"' % mark] = item.pop("rawAmount")
                item["amount"] = mark
            page.append(item)
        meta = {"tracingId": str(uuid.uuid4()), "count": len(page)}
        if start + size < len(items):
            meta["pagination"] = {"next": str(start + size)}
        text = json.dumps({"meta": meta, "data": page})
        for mark, raw in raws.items():
            text = text.replace(mark, raw)
        return 200, text

    def provider(self, req):
        if not self.basic_ok(req):
            return 401, self.unauthorized_body
        if req.path == "/me" and req.method == "GET":
            return 200, {"meta": {}, "data": {"uuid": self.state.get("application_id")}}
        if req.path == "/account-auth-requests" and req.method == "POST":
            ask = req.json() or {}
            request_id = str(uuid.uuid4())
            return 201, {"meta": {}, "data": {
                "id": request_id, "institutionId": ask.get("institutionId"),
                "status": "AWAITING_AUTHORIZATION",
                "authorisationUrl": "https://bank.example/authorise?request=" + request_id}}
        parts = req.path.split("/")
        if len(parts) == 4 and parts[1] == "accounts" and parts[3] == "transactions":
            return self.transactions(req, parts[2])
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
