/*
 * Connects the two integrity routes to the repository: the GET answers the stored outcome and
 * writes nothing, while the POST recomputes it from the ledger and stores it for later reads.
 */
#include "integrity/routes.h"

#include "integrity/integrity.h"
#include "integrity/records.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::integrity {

namespace {

using queries::CompanyQuery;

// Answers no error even when the settings cannot be read, since read_status falls back to the
// never-checked values.
core::Result<Status> status(const routes::Call& call, const CompanyQuery&) {
  return read_status(call.state.pool, call.company);
}

// Works out balanced by the same rule read_status applies to the stored texts; a change to one
// belongs in both.
core::Result<CheckNowAnswer> check_now(const routes::Call& call, const CompanyQuery&) {
  auto found = check_company(call.state.pool, call.company);
  if (!found) return core::fail(std::move(found.error()));
  return CheckNowAnswer{call.company, found->off.to_string(),
                        found->off.is_zero() && found->unbalanced_bookings == 0,
                        found->unbalanced_bookings, std::move(found->unbalanced_ids),
                        found->misfiled_bookings};
}

}  // namespace

// Only the check asks for an installation key and a rate limit: it walks every line of the
// company.
http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<CompanyQuery>(
              "/status", routes::no_key("the company guard admits every member of the company"),
              status),
          // Counted once the guard has passed, before the ledger is read.
          routes::post<CompanyQuery, routes::None>(
              "/check-now", routes::installation_key("admin.audit"), check_now,
              {.rate_limit = routes::RateLimit{"integrity_check_now", "error.rate_limited"}}),
      });
}

}  // namespace korvanta::integrity
