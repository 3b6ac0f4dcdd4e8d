"""A loopback stand-in for the Pipedrive API (v1), for the Pipedrive provider tests.

State (POST /__state, see provider_stand_in.py):
  api_token       the token every request must carry in its api_token query (401 otherwise)
  organizations   organisation objects; rename one or drop its phone between runs

Paths under /api/v1: /users/me, /organizations (start, default 0; limit, default 100) with
additional_data.pagination.more_items_in_collection.
"""

import sys

from provider_stand_in import ProviderHandler, run

UNAUTHORIZED = {"success": False, "error": "unauthorized access", "errorCode": 401}


class Handler(ProviderHandler):
    unauthorized_body = UNAUTHORIZED

    def provider(self, req):
        if not req.path.startswith("/api/v1/"):
            return None
        if req.arg("api_token") != self.state.get("api_token"):
            return 401, UNAUTHORIZED
        path = req.path[len("/api/v1"):]
        if path == "/users/me":
            return 200, {"success": True, "data": {"id": 1, "name": "Beheerder"}}
        if path == "/organizations":
            orgs = self.state.get("organizations", [])
            start = int(req.arg("start", "0"))
            limit = int(req.arg("limit", "100"))
            page = orgs[start:start + limit]
            more = start + limit < len(orgs)
            pagination = {"start": start, "limit": limit, "more_items_in_collection": more}
            if more:
                pagination["next_start"] = start + limit
            return 200, {"success": True, "data": page or None,
                         "additional_data": {"pagination": pagination}}
        return None


if __name__ == "__main__":
    sys.exit(run(Handler))
