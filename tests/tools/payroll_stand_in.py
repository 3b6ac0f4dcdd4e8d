"""A loopback stand-in for the three payroll services, for the payroll provider tests.

State (POST /__state, see provider_stand_in.py):
  api_key    the key the Bearer header of the REST services must carry (401 otherwise)
  months     {"<administration>/<YYYY-MM>": {member: value, ...}}: the totals of a month; a
             month not listed answers 404 (REST) or a result without a journal (SOAP)
  username, token   the SOAP AuthHeader the service accepts (401 otherwise)
  charset    the charset of the SOAP answers ("utf-8" unless set); the body is encoded in it

REST (administration numbers percent-decoded from the path):
  GET /me                                                       the key's user
  GET /salaryadministrations/{id}/monthly-totals?year=&month=   the month's totals
  GET /companies/{id}                                           the company
  GET /companies/{id}/payruns/{YYYY-MM}/totals                  the payroll run's totals
SOAP 1.1: POST /CompanyService.asmx with Content-Type "text/xml; charset=utf-8" and SOAPAction
"{ns}/{operation}" (400 otherwise), operations Company_GetCurrent and Journal_GetByYearMonth.
The answers use prefixed element names; a month's totals are one JournalEntry block inside
Journal whose elements are the month's members; a list value gives one block per item.
"""

import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET

from provider_stand_in import ProviderHandler, run

NS = "https://api.nmbrs.nl"
SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"


def esc(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))


class Handler(ProviderHandler):
    def provider(self, req):
        if req.path == "/CompanyService.asmx" and req.method == "POST":
            return self.soap(req)
        if req.method != "GET":
            return None
        denied = self.check_bearer(req, self.state.get("api_key", ""))
        if denied:
            return denied
        parts = [urllib.parse.unquote(p) for p in req.path.split("/")[1:]]
        months = self.state.get("months", {})
        if parts == ["me"]:
            return 200, {"id": "user-1"}
        if len(parts) == 3 and parts[0] == "salaryadministrations" and parts[2] == "monthly-totals":
            key = "%s/%s-%s" % (parts[1], req.arg("year"), req.arg("month"))
            return (200, months[key]) if key in months else (404, {"error": "not found"})
        if len(parts) == 2 and parts[0] == "companies":
            return 200, {"id": parts[1]}
        if len(parts) == 5 and parts[0] == "companies" and parts[2] == "payruns" and parts[4] == "totals":
            key = "%s/%s" % (parts[1], parts[3])
            return (200, months[key]) if key in months else (404, {"error": "not found"})
        return None

    def soap(self, req):
        if req.headers.get("content-type") != "text/xml; charset=utf-8":
            return 400, "bad content type", "text/plain"
        match = re.fullmatch('"%s/(\\w+)"' % re.escape(NS), req.headers.get("soapaction", ""))
        if not match:
            return 400, "bad SOAPAction", "text/plain"
        operation = match.group(1)
        root = ET.fromstring(req.body.encode("utf-8"))
        auth = root.find("{%s}Header/{%s}AuthHeader" % (SOAP_NS, NS))
        user = auth.findtext("{%s}Username" % NS) if auth is not None else None
        token = auth.findtext("{%s}Token" % NS) if auth is not None else None
        if user != self.state.get("username") or token != self.state.get("token"):
            return 401, "unauthorized", "text/plain"
        call = root.find("{%s}Body/{%s}%s" % (SOAP_NS, NS, operation))
        if call is None:
            return 400, "operation element missing", "text/plain"
        if operation == "Company_GetCurrent":
            result = "<n:Company_GetCurrentResult><n:ID>1</n:ID></n:Company_GetCurrentResult>"
        elif operation == "Journal_GetByYearMonth":
            key = "%s/%s-%02d" % (call.findtext("{%s}CompanyId" % NS),
                                  call.findtext("{%s}Year" % NS),
                                  int(call.findtext("{%s}Month" % NS)))
            month = self.state.get("months", {}).get(key)
            result = "<n:Journal_GetByYearMonthResult>"
            if month is not None:
                blocks = month if isinstance(month, list) else [month]
                result += "<n:Journal>"
                for block in blocks:
                    result += "<n:JournalEntry>" + "".join(
                        "<n:%s>%s</n:%s>" % (k, esc(v), k) for k, v in block.items()) + "</n:JournalEntry>"
                result += "</n:Journal>"
            result += "</n:Journal_GetByYearMonthResult>"
        else:
            return 500, "unknown operation", "text/plain"
        charset = self.state.get("charset", "utf-8")
        body = ('<?xml version="1.0" encoding="%s"?>\n'
                '<s:Envelope xmlns:s="%s"><s:Body><n:%sResponse xmlns:n="%s">%s</n:%sResponse>'
                '</s:Body></s:Envelope>') % (charset, SOAP_NS, operation, NS, result, operation)
        return 200, body.encode(charset), "text/xml; charset=" + charset


if __name__ == "__main__":
    sys.exit(run(Handler))
