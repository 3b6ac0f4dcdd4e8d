// The routes of the data the annual report adds: note texts, stakeholders, profit shares and the
// capital corrections.
#include "annual_report/capital.h"
#include "annual_report/data.h"
#include "annual_report/query_records.h"
#include "annual_report/route_tables.h"
#include "annual_report/template.h"
#include "json/json.h"
#include "queries/query_records.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;
using routes::None;

// ---- note texts

// An object with one member per pair, in the order given (keys are unique where they come from).
http::Response ordered_object(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The members go out in the vector's order, which a map sorted by key would lose. An empty
  // vector gives an empty object, still with status 200.
  json::TextWriter w;
  w.begin_object();
  for (const auto& [key, value] : pairs) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  return http::Response::json(200, w.take());
}

// The company comes from the query through query_company, as in the other handlers here that read
// a company's data. The handlers that write pass call.company instead, so keep the two sources
// apart when adding a route.
core::Result<http::Response> list_texts(const Call& call, const queries::CompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(pairs, texts::list_texts(pool, query_company(q.company_id)));
  return ordered_object(pairs);
}

// The answer is built from the request: once the store reports success, the key sent in the body
// is echoed and nothing is read back.
core::Result<TextSaved> upsert_text(const Call& call, const None&, const UpsertTextBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(texts::upsert_text(pool, call.company, body));
  return TextSaved{"saved", body.key};
}

core::Result<http::Response> text_defaults(const Call&, const LegalFormQuery& q) {
  // Checked before the template is asked for, so default_template only sees a form that
  // is_known_legal_form accepts; another one is refused with the value as sent.
  if (!is_known_legal_form(q.legal_form))
    return core::fail(core::DomainError::validation("Invalid legal_form '" + q.legal_form + "'"));
  // ordered_object wants pairs, so each template entry gives up its key and value by move. That
  // relies on default_template handing out its own copy on each call, since moved-from strings
  // must not be seen again.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& t : default_template(q.legal_form).second)
    pairs.emplace_back(std::move(t.key), std::move(t.value));
  return ordered_object(pairs);
}

// ---- stakeholders and profit shares

core::Result<std::vector<Stakeholder>> list_stakeholders(const Call& call,
                                                         const queries::CompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  return stakeholders::list(pool, query_company(q.company_id));
}

core::Result<IdDone> create_stakeholder(const Call& call, const None&,
                                        const CreateStakeholderBody& body) {
  db::Pool& pool = call.state.pool;
  // The id comes from the store's result, whereas an update answers with the id it was sent.
  KORVANTA_TRY(id, stakeholders::create(pool, call.company, body));
  return IdDone{"created", std::move(id)};
}

core::Result<IdDone> update_stakeholder(const Call& call, const None&,
                                        const UpdateStakeholderBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(stakeholders::update(pool, call.company, body));
  return IdDone{"updated", body.id};
}

core::Result<StatusDone> delete_stakeholder(const Call& call, const RequiredIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(stakeholders::remove(pool, call.company, q.id));
  return StatusDone{"deleted"};
}

core::Result<ProfitShareList> list_profit_shares(const Call& call, const FiscalYearQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(items, profit_shares::list(pool, query_company(q.company_id), q.fiscal_year));
  return ProfitShareList{std::move(items)};
}

core::Result<ProfitShareSaved> upsert_profit_share(const Call& call, const None&,
                                                   const ProfitShareRow& row) {
  db::Pool& pool = call.state.pool;
  // The same route takes a new and a changed row, so the id is the one the upsert returns and the
  // status reads "saved" for both.
  KORVANTA_TRY(id, profit_shares::upsert(pool, call.company, row));
  return ProfitShareSaved{id, "saved"};
}

core::Result<StatusDone> delete_profit_share(const Call& call, const RowIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(profit_shares::remove(pool, call.company, q.id));
  return StatusDone{"deleted"};
}

core::Result<http::Response> capital_mutations(const Call& call, const CapitalMutationsQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(body,
               profit_shares::capital_mutations(pool, query_company(q.company_id), q.fiscal_year));
  // The body goes out as the store function made it, so its shape is decided there and not by a
  // record type here.
  return http::Response::json(200, std::move(body));
}

// The corrections store bookings: beside keeping the books they ask the booking right.
constexpr routes::Permission kManageAndBook[] = {kManage, routes::key("booking.create")};

// Both corrections share this handler. The booking function is a template argument, so each
// instance is a plain function with the same parameters as the other handlers, and a booking
// function with another signature does not compile.
template <class Body, core::Result<std::string> (*book)(db::Pool&, std::string_view, const Body&,
                                                        const profit_shares::BookingCaller&)>
core::Result<http::Response> booking_route(const Call& call, const None&, const Body& body) {
  // The braces build a BookingCaller from the user of the call; the answer is already JSON text
  // and is passed on unchanged.
  KORVANTA_TRY(answer, book(call.state.pool, call.company, body, {call.user()}));
  return http::Response::json(200, std::move(answer));
}

}  // namespace

// Ties each path to its permission and handler: reading asks kReads, changing data asks kManage,
// and the two bookings ask for every permission in kManageAndBook. A new route that touches a
// company's data should leave company_guard alone, which is switched off for the constant texts
// only.
http::Router data_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<queries::CompanyQuery>("/texts", kReads, list_texts),
          routes::post<None, UpsertTextBody>("/texts", kManage, upsert_text),
          // Constant texts: no company's data is read.
          routes::get<LegalFormQuery>("/text-defaults", kReads, text_defaults,
                                      routes::RouteSettings{.company_guard = false}),
          routes::get<queries::CompanyQuery>("/stakeholders", kReads, list_stakeholders),
          routes::post<None, CreateStakeholderBody>(
              "/stakeholders", kManage,
              routes::checked_first<CreateStakeholderBody>(stakeholders::check_create),
              create_stakeholder),
          routes::put<None, UpdateStakeholderBody>("/stakeholders/update", kManage,
                                                   update_stakeholder),
          routes::del<RequiredIdCompanyQuery>("/stakeholders/delete", kManage, delete_stakeholder),
          routes::get<FiscalYearQuery>("/profit-shares", kReads, list_profit_shares),
          routes::post<None, ProfitShareRow>("/profit-shares", kManage, upsert_profit_share),
          routes::del<RowIdCompanyQuery>("/profit-shares/delete", kManage, delete_profit_share),
          routes::get<CapitalMutationsQuery>("/capital-mutations", kReads, capital_mutations),
          routes::post<None, BookCorrectionBody>(
              "/capital-mutations/book-correction", routes::all_of(kManageAndBook),
              booking_route<BookCorrectionBody, profit_shares::book_capital_correction>),
          routes::post<None, BookVoorraadMutationBody>(
              "/capital-mutations/book-voorraadmutation", routes::all_of(kManageAndBook),
              booking_route<BookVoorraadMutationBody, profit_shares::book_stock_mutation>),
      });
}

}  // namespace korvanta::annual_report
