#include "annual_report/routes.h"

#include "annual_report/config_document.h"
#include "annual_report/config_import_records.h"
#include "annual_report/capital.h"
#include "annual_report/data.h"
#include "annual_report/depreciation.h"
#include "annual_report/fixed_assets.h"
#include "annual_report/kia.h"
#include "annual_report/mappings.h"
#include "annual_report/multi_year.h"
#include "annual_report/query_records.h"
#include "annual_report/reclassify.h"
#include "annual_report/report_data.h"
#include "annual_report/rules.h"
#include "annual_report/sections.h"
#include "annual_report/structure_answers.h"
#include "annual_report/structure_records.h"
#include "annual_report/template.h"
#include "core/date.h"
#include "permissions/guards.h"
#include "queries/query_records.h"
#include "routes/company_access.h"
#include "routes/route.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;
using routes::None;

std::string query_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

// ---- the data document

core::Result<http::Response> generate(const Call& call, const AnnualReportDocQuery& q) {
  KORVANTA_TRY(document,
               report_data::build(call.state.pool, query_company(q.company_id), q.fiscal_year,
                                  {.post_result_destination = q.post_result_destination.value_or(false),
                                   .exclude_result_accounts = q.exclude_result_accounts.value_or(false)}));
  return http::Response::json(200, std::move(document));
}

// ---- sections

core::Result<std::vector<sections::AnnualReportSection>> list_sections(
    const Call& call, const SectionParentQuery& q) {
  db::Pool& pool = call.state.pool;
  return sections::list_sections(pool, query_company(q.company_id), q.parent);
}

core::Result<SectionDone> create_section(const Call& call, const None&,
                                         const CreateSectionBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(id, sections::create_section(pool, call.company, body));
  return SectionDone{"created", id};
}

core::Result<SectionDone> update_section(const Call& call, const None&,
                                         const UpdateSectionBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(sections::update_section(pool, call.company, body));
  return SectionDone{"updated", body.id};
}

core::Result<SectionDone> delete_section(const Call& call, const RowIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(sections::delete_section(pool, query_company(q.company_id), q.id));
  return SectionDone{"deleted", q.id};
}

core::Result<ItemsDone> reorder_sections(const Call& call, const None&, const ReorderBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(sections::reorder_sections(pool, call.company, body.items));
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
  KORVANTA_CHECK(mappings::save_mapping(pool, call.company, body));
  return MappingAdded{"added", body.section_id, body.account_id};
}

core::Result<ItemsDone> save_mappings_bulk(const Call& call, const None&,
                                           const BulkMappingBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(count, mappings::save_mappings_bulk(pool, call.company, body.mappings));
  return ItemsDone{"applied", count};
}

core::Result<MappingRemoved> delete_mapping(const Call& call, const SectionAccountQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(
      mappings::delete_mapping(pool, query_company(q.company_id), q.section_id, q.account_id));
  return MappingRemoved{};
}

// ---- template

core::Result<TemplateAnswer> apply_template_route(const Call& call, const ApplyTemplateQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(done, annual_report::apply_template(pool, query_company(q.company_id), q.legal_form));
  return TemplateAnswer{"applied", q.legal_form, static_cast<std::int64_t>(done.sections_created),
                        static_cast<std::int64_t>(done.texts_created)};
}

// ---- reclassification, automatic assignment, multi-year totals

core::Result<reclassify::ReclassifyAnswer> reclassify_suggestions(const Call& call,
                                                                  const FiscalYearQuery& q) {
  db::Pool& pool = call.state.pool;
  return reclassify::suggest(pool, query_company(q.company_id),
                             q.fiscal_year.value_or(core::today_utc().year()));
}

core::Result<AutoAssignAnswer> auto_assign(const Call& call, const None&,
                                           const AutoAssignBody&) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(done, reclassify::auto_assign(pool, call.company));
  return AutoAssignAnswer{"ok", done.added, done.skipped_already_mapped, done.skipped_no_match};
}

core::Result<MultiYear> multi_year_route(const Call& call, const MultiYearQuery& q) {
  db::Pool& pool = call.state.pool;
  return annual_report::multi_year(pool, query_company(q.company_id),
                                   q.fiscal_year.value_or(core::today_utc().year()), q.years);
}

// ---- configuration document

core::Result<http::Response> export_config_route(const Call& call, const GlobalRulesQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(doc, annual_report::export_config(pool, query_company(q.company_id),
                                                 q.include_global_rules));
  return http::Response::json(200, std::move(doc));
}

core::Result<ImportAnswer> import_config_route(const Call& call, const None&,
                                               const ConfigImportBody& body) {
  const std::string target = import_target(body.company_id, body.data);
  KORVANTA_TRY(company, routes::require_company_access(call.caller, target));
  KORVANTA_CHECK(
      permissions::require_permission(call.state, call.caller, company, "ledger.manage"));
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(annual_report::import_config(pool, target, body.mode, body.data));
  return ImportAnswer{"imported", target, body.mode};
}

// ---- proposals

core::Result<http::Response> suggest_mappings(const Call& call, const queries::CompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(list, rules::suggest_mappings(pool, q.company_id.value_or("default")));
  // One member per account, written in list order: account ids are unique in a company.
  json::TextWriter w;
  w.begin_object();
  for (const auto& s : list) {
    w.key(s.account_id);
    json::Kind<rules::Suggestion>::write(w, s);
  }
  w.end_object();
  return http::Response::json(200, w.take());
}

// ---- note texts

// An object with one member per pair, in the order given (keys are unique where they come from).
http::Response ordered_object(const std::vector<std::pair<std::string, std::string>>& pairs) {
  json::TextWriter w;
  w.begin_object();
  for (const auto& [key, value] : pairs) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  return http::Response::json(200, w.take());
}

core::Result<http::Response> list_texts(const Call& call, const queries::CompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(pairs, texts::list_texts(pool, query_company(q.company_id)));
  return ordered_object(pairs);
}

core::Result<TextSaved> upsert_text(const Call& call, const None&, const UpsertTextBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(texts::upsert_text(pool, call.company, body));
  return TextSaved{"saved", body.key};
}

core::Result<http::Response> text_defaults(const Call&, const LegalFormQuery& q) {
  if (!is_known_legal_form(q.legal_form))
    return core::fail(core::DomainError::validation("Invalid legal_form '" + q.legal_form + "'"));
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
  KORVANTA_TRY(id, profit_shares::upsert(pool, call.company, row));
  return ProfitShareSaved{id, "saved"};
}

core::Result<StatusDone> delete_profit_share(const Call& call, const RowIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(profit_shares::remove(pool, call.company, q.id));
  return StatusDone{"deleted"};
}

core::Result<http::Response> capital_mutations(const Call& call,
                                               const CapitalMutationsQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(body, profit_shares::capital_mutations(pool, query_company(q.company_id),
                                                      q.fiscal_year));
  return http::Response::json(200, std::move(body));
}

// The corrections store bookings: beside the route's key they ask the booking right.
template <class Body, core::Result<std::string> (*book)(db::Pool&, std::string_view, const Body&,
                                                        const profit_shares::BookingCaller&)>
core::Result<http::Response> booking_route(const Call& call, const None&, const Body& body) {
  KORVANTA_CHECK(
      permissions::require_permission(call.state, call.caller, call.company, "booking.create"));
  KORVANTA_TRY(answer, book(call.state.pool, call.company, body, {call.person()}));
  return http::Response::json(200, std::move(answer));
}

// ---- fixed assets

core::Result<std::vector<fixed_assets::FixedAsset>> list_assets(const Call& call,
                                                                const CategoryYearQuery& q) {
  db::Pool& pool = call.state.pool;
  return fixed_assets::list(pool, query_company(q.company_id), q.category, q.year);
}

core::Result<IdDone> create_asset(const Call& call, const None&,
                                           const CreateFixedAssetBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(id, fixed_assets::create(pool, call.company, body));
  return IdDone{"created", std::move(id)};
}

core::Result<IdDone> update_asset(const Call& call, const None&,
                                           const UpdateFixedAssetBody& body) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(fixed_assets::update(pool, call.company, body));
  return IdDone{"updated", body.id};
}

core::Result<StatusDone> delete_asset(const Call& call, const RequiredIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(fixed_assets::remove(pool, call.company, q.id));
  return StatusDone{"deleted"};
}

core::Result<http::Response> calculate_depreciation(const Call& call, const YearCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(body, fixed_assets::calculate_depreciation(pool, query_company(q.company_id), q.year));
  return http::Response::json(200, std::move(body));
}

core::Result<http::Response> post_depreciation(const Call& call, const YearCompanyQuery& q) {
  KORVANTA_TRY(body, fixed_assets::post_depreciation(call.state.pool, call.company, q.year,
                                                     call.person()));
  return http::Response::json(200, std::move(body));
}

core::Result<kia::KiaAnswer> kia_route(const Call& call, const YearCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  return kia::compute(pool, query_company(q.company_id), q.year);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto reads = routes::no_key("every member of the company reads its annual report");
  const auto manage = routes::key("ledger.manage");
  return routes::table(
      state,
      {
          routes::get<SectionParentQuery>("/sections", reads, list_sections),
          routes::post<None, CreateSectionBody>(
              "/sections", manage, routes::checked_first<CreateSectionBody>(sections::check_create),
              create_section),
          routes::put<None, UpdateSectionBody>("/sections/update", manage, update_section),
          routes::del<RowIdCompanyQuery>("/sections/delete", manage, delete_section),
          routes::post<None, ReorderBody>("/sections/reorder", manage, reorder_sections),
          routes::get<SectionQuery>("/sections/accounts", reads, list_mappings),
          routes::post<None, AddSectionAccountBody>("/sections/accounts", manage, save_mapping),
          routes::del<SectionAccountQuery>("/sections/accounts/delete", manage, delete_mapping),
          routes::post<None, BulkMappingBody>("/sections/accounts/bulk", manage,
                                              save_mappings_bulk),
          routes::get<queries::CompanyQuery>("/suggest-mappings", reads, suggest_mappings),
          routes::get<FiscalYearQuery>("/reclassify-suggestions", reads, reclassify_suggestions),
          routes::post<None, AutoAssignBody>("/auto-assign-mappings", manage, auto_assign),
          routes::get<queries::CompanyQuery>("/texts", reads, list_texts),
          routes::post<None, UpsertTextBody>("/texts", manage, upsert_text),
          // Constant texts: no company's data is read.
          routes::get<LegalFormQuery>("/text-defaults", reads, text_defaults,
                                      routes::RouteSettings{.company_guard = false}),
          routes::get<queries::CompanyQuery>("/stakeholders", reads, list_stakeholders),
          routes::post<None, CreateStakeholderBody>(
              "/stakeholders", manage,
              routes::checked_first<CreateStakeholderBody>(stakeholders::check_create),
              create_stakeholder),
          routes::put<None, UpdateStakeholderBody>("/stakeholders/update", manage,
                                                   update_stakeholder),
          routes::del<RequiredIdCompanyQuery>("/stakeholders/delete", manage, delete_stakeholder),
          routes::get<FiscalYearQuery>("/profit-shares", reads, list_profit_shares),
          routes::post<None, ProfitShareRow>("/profit-shares", manage, upsert_profit_share),
          routes::del<RowIdCompanyQuery>("/profit-shares/delete", manage, delete_profit_share),
          routes::get<CapitalMutationsQuery>("/capital-mutations", reads, capital_mutations),
          routes::post<None, BookCorrectionBody>(
              "/capital-mutations/book-correction", manage,
              booking_route<BookCorrectionBody, profit_shares::book_capital_correction>),
          routes::post<None, BookVoorraadMutationBody>(
              "/capital-mutations/book-voorraadmutation", manage,
              booking_route<BookVoorraadMutationBody, profit_shares::book_stock_mutation>),
          routes::get<CategoryYearQuery>("/fixed-assets", reads, list_assets),
          routes::post<None, CreateFixedAssetBody>(
              "/fixed-assets", manage,
              routes::checked_first<CreateFixedAssetBody>(fixed_assets::check_create),
              create_asset),
          routes::put<None, UpdateFixedAssetBody>("/fixed-assets/update", manage, update_asset),
          routes::del<RequiredIdCompanyQuery>("/fixed-assets/delete", manage, delete_asset),
          routes::post<YearCompanyQuery>("/fixed-assets/calculate-depreciation", reads,
                                         calculate_depreciation),
          routes::post<YearCompanyQuery>("/fixed-assets/post-depreciation",
                                         routes::key("booking.create"), post_depreciation),
          routes::get<YearCompanyQuery>("/fixed-assets/kia", reads, kia_route),
          routes::post<ApplyTemplateQuery>("/apply-template", manage, apply_template_route),
          routes::get<GlobalRulesQuery>("/config/export", reads, export_config_route),
          // The target company may come from the document itself: guarded in the handler.
          routes::post<None, ConfigImportBody>(
              "/config/import", routes::no_key("guarded in the handler: the target company"),
              import_config_route, routes::RouteSettings{.company_guard = false}),
          routes::get<MultiYearQuery>("/multi-year", reads, multi_year_route),
          routes::get<AnnualReportDocQuery>("/generate", reads, generate),
      });
}

}  // namespace korvanta::annual_report
