/*
 * Assembles the product's HTTP application from the route tables of its areas. build_api_router
 * mounts those tables under their /api/v1 prefixes, and tests can use it without the rest.
 * build_web_app wraps that router in the CORS, authentication and request audit layers, sets the
 * static and documentation folders beside it, and hands the result to the server as one handler
 * with a set of hooks. The state must be complete before either is called, since every table is
 * built from it on the spot.
 */
#include "app/web_app.h"

#include <array>

#include "app/appliers.h"
#include "account_rules/routes.h"
#include "analysis/routes.h"
#include "annual_report/routes.h"
#include "approvals/routes.h"
#include "audit/routes.h"
#include "bank/routes.h"
#include "budgets/routes.h"
#include "custom_reports/routes.h"
#include "auth/request_audit.h"
#include "auth/routes.h"
#include "routes/auth_middleware.h"
#include "users/api_keys.h"
#include "users/routes.h"
#include "bulk_edit/routes.h"
#include "coa_templates/routes.h"
#include "documents/routes.h"
#include "email/routes.h"
#include "companies/routes.h"
#include "demo/routes.h"
#include "currency/routes.h"
#include "groups/routes.h"
#include "http/layers.h"
#include "http/web.h"
#include "imports/routes.h"
#include "imports/saldibalans_routes.h"
#include "integrations/routes.h"
#include "ledger/routes.h"
#include "journal/routes.h"
#include "journal/simple_routes.h"
#include "journal/voucher_routes.h"
#include "mailbox/routes.h"
#include "portal/routes.h"
#include "mobile_capture/routes.h"
#include "oauth/routes.h"
#include "ocr/routes.h"
#include "closing/routes.h"
#include "periods/routes.h"
#include "relations/routes.h"
#include "reports/routes.h"
#include "settings/routes.h"
#include "backup/routes.h"
#include "margin/routes.h"
#include "vat/kor_routes.h"
#include "vat/routes.h"
#include "scenarios/routes.h"
#include "templates/routes.h"
#include "integrity/routes.h"
#include "anomalies/routes.h"
#include "xaf/routes.h"
#include "exports/routes.h"
#include "ubl/routes.h"
#include "action_items/routes.h"
#include "search/routes.h"
#include "workbench/routes.h"
#include "peppol/routes.h"

namespace korvanta::app {

namespace {

// The tables of the areas that serve under one prefix, in this order: every prefix is mounted
// once below, and each path is in one of the tables its line names. A braced list builds the
// tables from left to right, which the route listing relies on.
template <std::size_t N>
http::Router joined(std::array<http::Router, N> tables) {
  // The first table becomes the result and the others are mounted on it at "/", so their paths
  // stay as they are: a path of the users table ends up directly under /api/v1/auth, just like one
  // of the auth table. At least one table is needed, as tables[0] is read unconditionally.
  http::Router first = std::move(tables[0]);
  for (std::size_t i = 1; i < N; ++i) first.mount("/", std::move(tables[i]));
  return first;
}

}  // namespace

http::Router build_api_router(const state::AppState& state) {
  // The decisions served below write other areas' rows through these.
  register_change_appliers();
  http::Router api;
  api.mount("/api/v1/approvals", approvals::routes(state));
  // std::array deduces its size and element type from the list, so another table is added by
  // naming it here; each must be an http::Router, like the rest.
  api.mount("/api/v1/auth", joined(std::array{auth::routes(state), users::routes(state)}));
  api.mount("/api/v1/oauth", oauth::routes(state));
  api.mount("/api/v1/coa-templates", coa_templates::routes(state));
  api.mount("/api/v1/imports", imports::routes(state));
  api.mount("/api/v1/groups", groups::routes(state));
  api.mount("/api/v1/companies", companies::routes(state));
  api.mount("/api/v1/demo", demo::routes(state));
  api.mount("/api/v1/audit", audit::routes(state));
  // The prefix does not always name the namespace that serves it: recap comes from audit, monitor
  // from settings, and periods from closing, while the periods namespace serves number-control.
  // Search by the prefix here to find the code behind a path.
  api.mount("/api/v1/recap", audit::recap_routes(state));
  api.mount("/api/v1/ledger", ledger::routes(state));
  api.mount("/api/v1/relations", relations::routes(state));
  api.mount("/api/v1/transactions",
            joined(std::array{journal::routes_transactions(state),
                              journal::routes_voucher(state), journal::routes_quick_book(state)}));
  api.mount("/api/v1/journals",
            joined(std::array{journal::routes_entries(state), imports::saldibalans_routes(state),
                              journal::routes_entry_batches(state)}));
  api.mount("/api/v1/bank", bank::routes(state));
  // A prefix inside another one: /api/v1/bank/match-rules/... also begins with /api/v1/bank. A
  // path added to the bank table under match-rules would compete with this table. The same holds
  // for the prefixes nested under settings and integrations.
  api.mount("/api/v1/bank/match-rules", bank::rule_routes(state));
  api.mount("/api/v1/vat", vat::routes(state));
  api.mount("/api/v1/kor", vat::kor::routes(state));
  api.mount("/api/v1/margin", margin::routes(state));
  api.mount("/api/v1/currency", currency::routes(state));
  api.mount("/api/v1/scenarios", scenarios::routes(state));
  api.mount("/api/v1/budgets", budgets::routes(state));
  api.mount("/api/v1/custom-reports", custom_reports::routes(state));
  api.mount("/api/v1/templates", templates::routes(state));
  api.mount("/api/v1/bulk-edit", bulk_edit::routes(state));
  api.mount("/api/v1/reports", reports::routes(state));
  api.mount("/api/v1/analysis", analysis::routes(state));
  api.mount("/api/v1/documents", documents::routes(state));
  api.mount("/api/v1/mobile-capture", mobile_capture::routes(state));
  api.mount("/api/v1/ocr", ocr::routes(state));
  api.mount("/api/v1/mailbox", mailbox::routes(state));
  api.mount("/api/v1/client", portal::client_routes(state));
  // The prefix itself holds a parameter: in /api/v1/transactions/42/questions the id is 42. It
  // lies within the paths of the transactions prefix mounted above, so a route added there must
  // leave :id/questions to this table.
  api.mount("/api/v1/transactions/:id/questions", portal::question_routes(state));
  api.mount("/api/v1/questions", portal::question_thread_routes(state));
  api.mount("/api/v1/time-entries", portal::time_entry_routes(state));
  api.mount("/api/v1/periods", closing::period_routes(state));
  api.mount("/api/v1/yearend", closing::yearend_routes(state));
  api.mount("/api/v1/number-control", periods::number_control_routes(state));
  api.mount("/api/v1/settings", settings::routes(state));
  // Backup, backup-now and the test mail have mounts of their own below the settings prefix, so
  // their paths are not to be looked for in settings::routes.
  api.mount("/api/v1/settings/backup", backup::routes(state));
  api.mount("/api/v1/settings/backup-now", backup::backup_now_routes(state));
  api.mount("/api/v1/settings/send-test-email", settings::test_mail_routes(state));
  api.mount("/api/v1/monitor", settings::monitor_routes(state));
  api.mount("/api/v1/integrity", integrity::routes(state));
  api.mount("/api/v1/email", email::routes(state));
  api.mount("/api/v1/anomalies", anomalies::routes(state));
  api.mount("/api/v1/integrations", integrations::routes(state));
  api.mount("/api/v1/integrations/drafts", integrations::draft_routes(state));
  api.mount("/api/v1/account-rules", account_rules::routes(state));
  // Five tables share this prefix, so a new path in one of them has to be checked against the
  // other four.
  api.mount("/api/v1/annual-report",
            joined(std::array{annual_report::structure_routes(state),
                              annual_report::data_routes(state), annual_report::asset_routes(state),
                              annual_report::document_routes(state),
                              annual_report::pdf_routes(state)}));
  api.mount("/api/v1/xaf", xaf::routes(state));
  api.mount("/api/v1/exports", exports::routes(state));
  api.mount("/api/v1/ubl", ubl::routes(state));
  api.mount("/api/v1/peppol", peppol::routes(state));
  api.mount("/api/v1/action-items", action_items::routes(state));
  api.mount("/api/v1/search", search::routes(state));
  api.mount("/api/v1/workbench", workbench::routes(state));
  return api;
}

http::App build_web_app(state::AppState state, http::CorsConfig cors,
                        const std::optional<std::filesystem::path>& exe_dir) {
  http::ApiLayers layers;
  layers.cors = std::move(cors);
  // The same state goes to the layers and to the router, so that authentication, audit and
  // handlers all work on the same data.
  layers.authentication = routes::auth_middleware(state, users::api_key_lookup());
  layers.request_audit = auth::audit_middleware(state);
  // The layers are moved in and the API is const from here on: it is shared by the requests being
  // served, and its set-up has to be finished by this point.
  auto api = std::make_shared<const http::Api>(build_api_router(state), std::move(layers));
  // Both folders are looked up once, while the app is built; exe_dir may be empty, and the two
  // resolve functions are given it in that case too.
  auto web = std::make_shared<const http::WebApp>(
      api, http::WebDirs{http::resolve_static_dir(exe_dir), http::resolve_docs_dir(exe_dir)});
  // The first function answers a request; the second only looks at it, through a const reference,
  // to tell whether it is one to answer inline.
  http::App app([web](http::Request& req) { return web->handle(req); },
                [web](const http::Request& req) { return web->answers_inline(req); });
  // Each hook asks the same WebApp as the handler, so limits and admission follow the routes that
  // will serve the request. Every lambda holds a shared reference, which keeps the WebApp alive
  // after this function returns. A server built on http::Api alone needs the same four hooks set.
  app.body_limit = [web](const http::Request& req) { return web->body_limit(req); };
  app.spool_directory = [web](const http::Request& req) { return web->spool_directory(req); };
  app.admit = [web](http::Request& req) { return web->admit(req); };
  app.refuse_unidentified = [web](http::Request& req) { return web->refuse_unidentified(req); };
  return app;
}

}  // namespace korvanta::app
