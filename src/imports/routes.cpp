#include "imports/routes.h"

#include "http/multipart.h"
#include "imports/csv.h"
#include "imports/hard_rules.h"
#include "imports/imports.h"
#include "imports/query_records.h"
#include "imports/records.h"
#include "routes/form_route.h"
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
  KORVANTA_CHECK(refuse_when_hard_rule_covers(call.state.pool, call.company, {"relation"},
                                              {"create", "update"}));
  KORVANTA_TRY(table, upload(call));
  return import_relations(call.state.pool, call.company, table, query.dry_run);
}

core::Result<ImportResult> vat_codes(const routes::Call& call, const DryRunQuery& query) {
  // No approval rule names VAT codes so far; a rule that cannot be read still holds them.
  KORVANTA_CHECK(refuse_when_hard_rule_covers(call.state.pool, call.company, {"vat_code"},
                                              {"create", "update"}));
  KORVANTA_TRY(table, upload(call));
  return import_vat_codes(call.state.pool, call.company, table, query.dry_run);
}

core::Result<ImportResult> exchange_rates(const routes::Call& call, const DryRunQuery& query) {
  KORVANTA_TRY(table, upload(call));
  return import_exchange_rates(call.state.pool, table, query.dry_run);
}

core::Result<ImportResult> currencies(const routes::Call& call, const DryRunQuery& query) {
  KORVANTA_TRY(table, upload(call));
  return import_currencies(call.state.pool, table, query.dry_run);
}

const routes::RouteSettings kCompanyUpload{.body_limit = kUploadLimit};
// Exchange rates and currencies are shared by every company: no company is worked on.
const routes::RouteSettings kSharedUpload{.company_guard = false, .body_limit = kUploadLimit};

}  // namespace

http::Router routes(const state::AppState& state) {
  auto upload = [](std::string_view path, routes::Permission key, auto handler,
                   routes::RouteSettings settings) {
    return routes::form_route<DryRunQuery>(
        routes::post<DryRunQuery>(path, key, handler, settings));
  };
  return routes::table(
      state,
      {
          // A body that is no multipart form is refused after the query and before the guards.
          upload("/csv/relations", routes::key("relations.manage"), relations, kCompanyUpload),
          upload("/csv/vat-codes", routes::key("ledger.manage"), vat_codes, kCompanyUpload),
          upload("/csv/exchange-rates", routes::installation_key("admin.settings"),
                 exchange_rates, kSharedUpload),
          upload("/csv/currencies", routes::installation_key("admin.settings"), currencies,
                 kSharedUpload),
      });
}

}  // namespace korvanta::imports
