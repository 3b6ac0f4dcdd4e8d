"""A loopback stand-in for the HubSpot CRM API, for the HubSpot provider tests.

State (POST /__state, see provider_stand_in.py):
  access_token   the Bearer token every request must carry (401 otherwise)
  companies      company records {"id": "...", "properties": {...}}

Paths: /account-info/v3/details, /crm/v3/objects/companies (limit, default 10; after, the id of
the last record of the previous page; properties, the comma-separated names answered) with
paging.next.after while records follow.
"""

import sys

from provider_stand_in import ProviderHandler, run

UNAUTHORIZED = {"status": "error", "message": "Authentication credentials not found.",
                "category": "INVALID_AUTHENTICATION"}


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def provider(self, req):
        refused = self.check_bearer(req, self.state.get("access_token", ""))
        if refused:
            return refused
        if req.path == "/account-info/v3/details":
            return 200, {"portalId": 1, "accountType": "STANDARD"}
        if req.path == "/crm/v3/objects/companies":
            companies = self.state.get("companies", [])
            wanted = (req.arg("properties") or "").split(",")
            start = 0
            if req.arg("after") is not None:
                ids = [c["id"] for c in companies]
                start = ids.index(req.arg("after")) + 1 if req.arg("after") in ids else len(ids)
            limit = int(req.arg("limit", "10"))
            page = companies[start:start + limit]
            results = [{"id": c["id"],
                        "properties": {k: v for k, v in c.get("properties", {}).items() if k in wanted}}
                       for c in page]
            body = {"results": results}
            if start + limit < len(companies):
                body["paging"] = {"next": {"after": page[-1]["id"], "link": "https://api.hubapi.com/x"}}
            return 200, body
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
