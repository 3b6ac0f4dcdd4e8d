#pragma once
// The two routes of a bank-data consent: the start, which answers the address where the user
// gives the consent, and the public callback the provider sends the browser back to.

#include "core/error.h"
#include "http/response.h"
#include "integrations/integration_records.h"
#include "integrations/query_records.h"
#include "routes/route.h"

namespace korvanta::integrations::psd2_handlers {

core::Result<http::Response> start_consent(const routes::Call& call, const routes::None&,
                                           const StartConsentBody& body);
// Every outcome is a 303 to the integrations page with a result key.
core::Result<http::Response> callback(const routes::Call& call, const OauthReturnQuery& query);

}  // namespace korvanta::integrations::psd2_handlers
