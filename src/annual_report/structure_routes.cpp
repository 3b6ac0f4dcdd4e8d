// The routes of the section tree: sections, the accounts placed in them, the proposals and the
// automatic assignment.
#include "annual_report/mappings.h"
#include "annual_report/query_records.h"
#include "annual_report/reclassify.h"
#include "annual_report/route_tables.h"
#include "annual_report/rules.h"
#include "annual_report/sections.h"
#include "annual_report/structure_answers.h"
#include "annual_report/structure_records.h"
#include "core/date.h"
#include "periods/period_of_date.h"
#include "json/json.h"
#include "queries/query_records.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;
using routes::None;

// ---- sections

core::Result<std::vector<sections::AnnualReportSection>> list_sections(
    const Call& call, const SectionParentQuery& q) {
  // This list and the deletes take their company from the query string through query_company; the
  // handlers with a JSON body use call.company instead.
  db::Pool& pool = call.state.pool;
  return sections::list_sections(pool, query_company(q.company_id), q.parent);
}

core::Result<SectionDone> create_section(const Call& call, const None&,
                                         const CreateSectionBody& body) {
  db::Pool& pool = call.state.pool;
  // The body has passed check_create by now, through the checked_first entry in the route table. A
  // handler that calls this without that entry would store an unchecked group or label.
  KORVANTA_TRY(id, sections::create_section(pool, call.company, body));
  return SectionDone{"created", id};
}

core::Result<SectionDone> update_section(const Call& call, const None&,
                                         const UpdateSectionBody& body) {
  db::Pool& pool = call.state.pool;
  // A missing section leaves here with NotFound, so the id echoed below belongs to a section that
  // was found.
  KORVANTA_CHECK(sections::update_section(pool, call.company, body));
  return SectionDone{"updated", body.id};
}

core::Result<SectionDone> delete_section(const Call& call, const RowIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  // Deleting the same id twice gives "deleted" first and then NotFound.
  KORVANTA_CHECK(sections::delete_section(pool, query_company(q.company_id), q.id));
  return SectionDone{"deleted", q.id};
}

core::Result<ItemsDone> reorder_sections(const Call& call, const None&, const ReorderBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(sections::reorder_sections(pool, call.company, body.items));
  // Counts the items sent, not the rows changed: three items of which one names an unknown section
  // still answer 3.
  return ItemsDone{"reordered", static_cast<std::int64_t>(body.items.size())};
}

// ---- mappings

core::Result<std::vector<mappings::SectionAccount>> list_mappings(const Call& call,
                                                                  const SectionQuery& q) {
  db::Pool& pool = call.state.pool;
  return mappings::list_mappings(pool, query_company(q.company_id), q.section_id);
}

core::Result<MappingAdded> save_mapping(const Call& call, const None&,
                                        const AddSectionAccountBody& body) {
  db::Pool& pool = call.state.pool;
  // A failed save returns here, so "added" is only answered after success.
  KORVANTA_CHECK(mappings::save_mapping(pool, call.company, body));
  return MappingAdded{"added", body.section_id, body.account_id};
}

core::Result<ItemsDone> save_mappings_bulk(const Call& call, const None&,
                                           const BulkMappingBody& body) {
  db::Pool& pool = call.state.pool;
  // The count comes from the mapping call, not from the size of the list in the body.
  KORVANTA_TRY(count, mappings::save_mappings_bulk(pool, call.company, body.mappings));
  return ItemsDone{"applied", count};
}

core::Result<MappingRemoved> delete_mapping(const Call& call, const SectionAccountQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(
      mappings::delete_mapping(pool, query_company(q.company_id), q.section_id, q.account_id));
  return MappingRemoved{};
}

// ---- reclassification and automatic assignment

core::Result<reclassify::ReclassifyAnswer> reclassify_suggestions(const Call& call,
                                                                  const FiscalYearQuery& q) {
  db::Pool& pool = call.state.pool;
  // Worked out once, so that the year and the suggestions concern the same company.
  const std::string company = query_company(q.company_id);
  // The year is settled first because suggest takes a definite one. The request may leave it out,
  // which is why today's local date is passed along.
  KORVANTA_TRY(year, periods::storage::year_or_current(pool, company, q.fiscal_year,
                                                       core::today_local()));
  return reclassify::suggest(pool, company, year);
}

core::Result<AutoAssignAnswer> auto_assign(const Call& call, const None&, const AutoAssignBody&) {
  db::Pool& pool = call.state.pool;
  // The body is not read here; the company comes from the call, as in the other handlers with a
  // body.
  KORVANTA_TRY(done, reclassify::auto_assign(pool, call.company));
  return AutoAssignAnswer{"ok", done.added, done.skipped_already_mapped, done.skipped_no_match};
}

// ---- proposals

core::Result<http::Response> suggest_mappings(const Call& call, const queries::CompanyQuery& q) {
  // Builds the response by hand, since the member names are account ids and a record schema can
  // only describe names fixed in advance.
  db::Pool& pool = call.state.pool;
  // Only an absent company_id becomes "default"; an empty one is passed on as it is.
  KORVANTA_TRY(list, rules::suggest_mappings(pool, q.company_id.value_or("default")));
  // One member per account, written in list order: account ids are unique in a company.
  json::TextWriter w;
  // Opened and closed outside the loop, so a company without proposals gets an empty object and
  // not an empty body.
  w.begin_object();
  for (const auto& s : list) {
    // The key has to be written before its value. The value leaves out the account id, so for
    // account "4300" the id appears only as the member name.
    w.key(s.account_id);
    json::Kind<rules::Suggestion>::write(w, s);
  }
  w.end_object();
  // The text is taken after the object is closed; taken earlier it would be incomplete JSON.
  return http::Response::json(200, w.take());
}

}  // namespace

// Binds each path and method to its handler; the template arguments name the query and body types
// the handler receives. The reading routes ask for kReads and the changing ones for kManage, so a
// new route that writes belongs under kManage. Only the create has a body check placed first. An
// update checks its label in sections::update_section, because the result depends on the stored
// row.
http::Router structure_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<SectionParentQuery>("/sections", kReads, list_sections),
          routes::post<None, CreateSectionBody>(
              "/sections", kManage,
              routes::checked_first<CreateSectionBody>(sections::check_create), create_section),
          routes::put<None, UpdateSectionBody>("/sections/update", kManage, update_section),
          routes::del<RowIdCompanyQuery>("/sections/delete", kManage, delete_section),
          routes::post<None, ReorderBody>("/sections/reorder", kManage, reorder_sections),
          routes::get<SectionQuery>("/sections/accounts", kReads, list_mappings),
          routes::post<None, AddSectionAccountBody>("/sections/accounts", kManage, save_mapping),
          routes::del<SectionAccountQuery>("/sections/accounts/delete", kManage, delete_mapping),
          routes::post<None, BulkMappingBody>("/sections/accounts/bulk", kManage,
                                              save_mappings_bulk),
          routes::get<queries::CompanyQuery>("/suggest-mappings", kReads, suggest_mappings),
          routes::get<FiscalYearQuery>("/reclassify-suggestions", kReads, reclassify_suggestions),
          routes::post<None, AutoAssignBody>("/auto-assign-mappings", kManage, auto_assign),
      });
}

}  // namespace korvanta::annual_report
