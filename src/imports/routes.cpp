#include "imports/routes.h"

#include "http/multipart.h"
#include "imports/csv.h"
#include "imports/hard_rules.h"
#include "imports/imports.h"
#include "imports/query_records.h"
#include "imports/records.h"
#include "routes/route.h"

namespace korvanta::imports {

namespace {

// The uploaded table; the reader was opened once already, before the guards.
core::Result<CsvTable> upload(const routes::Call& call) {
  auto form = http::MultipartReader::open(call.request);
  if (!form) return core::fail(core::DomainError::validation(std::string(http::kInvalidBoundaryText)));
  return read_csv_upload(*form);
}

core::Result<ImportResult> relations(const routes::Call& call, const DryRunQuery& query) {
  db::Pool pool = call.state.pool;
  KORVANTA_CHECK(refuse_when_hard_rule_covers(pool, call.company, {"relation"},
                                              {"create", "update"}));
  KORVANTA_TRY(table, upload(call));
  return import_relations(pool, call.company, table, query.dry_run);
}

core::Result<ImportResult> vat_codes(const routes::Call& call, const DryRunQuery& query) {
  db::Pool pool = call.state.pool;
  // No approval rule names VAT codes so far; a rule that cannot be read still holds them.
  KORVANTA_CHECK(refuse_when_hard_rule_covers(pool, call.company, {"vat_code"},
                                              {"create", "update"}));
  KORVANTA_TRY(table, upload(call));
  return import_vat_codes(pool, call.company, table, query.dry_run);
}

core::Result<ImportResult> exchange_rates(const routes::Call& call, const DryRunQuery& query) {
  db::Pool pool = call.state.pool;
  KORVANTA_TRY(table, upload(call));
  return import_exchange_rates(pool, table, query.dry_run);
}

core::Result<ImportResult> currencies(const routes::Call& call, const DryRunQuery& query) {
  db::Pool pool = call.state.pool;
  KORVANTA_TRY(table, upload(call));
  return import_currencies(pool, table, query.dry_run);
}

// An upload route: after the query and before the guards, a body that is no multipart form is
// refused as the body readers refuse (400, plain text); the body itself is read by the handler.
routes::RouteRow form_route(routes::RouteRow row) {
  row.bind = [bind = std::move(row.bind)](const state::AppState& state, routes::Permission p,
                                          routes::RouteSettings s) -> http::Handler {
    return [inner = bind(state, p, s)](http::Request& req) -> http::Response {
      if (auto q = routes::read_request_query<DryRunQuery>(req); !q) return std::move(q.error());
      if (auto form = http::MultipartReader::open(req); !form) return std::move(form.error());
      return inner(req);
    };
  };
  return row;
}

const routes::RouteSettings kCompanyUpload{.body_limit = kUploadLimit};
// Exchange rates and currencies are shared by every company: no company is worked on.
const routes::RouteSettings kSharedUpload{.company_guard = false, .body_limit = kUploadLimit};

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          form_route(routes::post<DryRunQuery>("/csv/relations", routes::key("relations.manage"),
                                               relations, kCompanyUpload)),
          form_route(routes::post<DryRunQuery>("/csv/vat-codes", routes::key("ledger.manage"),
                                               vat_codes, kCompanyUpload)),
          form_route(routes::post<DryRunQuery>("/csv/exchange-rates",
                                               routes::installation_key("admin.settings"),
                                               exchange_rates, kSharedUpload)),
          form_route(routes::post<DryRunQuery>("/csv/currencies",
                                               routes::installation_key("admin.settings"),
                                               currencies, kSharedUpload)),
      });
}

}  // namespace korvanta::imports
