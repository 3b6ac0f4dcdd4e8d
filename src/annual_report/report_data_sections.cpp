// The headline groups of the data document: a group's sections in their order, each section's
// mapped accounts with their posted amounts of both years, and the totals.
#include <array>
#include <span>

#include "annual_report/report_data_parts.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::report_data {

namespace {

using core::Decimal;

struct SectionRow {
  std::int64_t id = 0;
  std::string label;
  std::int64_t show_detail = 1;
  std::int64_t calculated = 0;
};

struct MappingRow {
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::string> description;  // none when the ledger has no such account
};

}  // namespace
}  // namespace korvanta::report_data

namespace korvanta {
template <>
inline constexpr auto db::row_schema<report_data::SectionRow> =
    db::row(db::req(&report_data::SectionRow::id, "id"),
            db::req(&report_data::SectionRow::label, "label"),
            db::req(&report_data::SectionRow::show_detail, "show_detail"),
            db::req(&report_data::SectionRow::calculated, "calculated"));
template <>
inline constexpr auto db::row_schema<report_data::MappingRow> =
    db::row(db::req(&report_data::MappingRow::account_id, "account_id"),
            db::opt(&report_data::MappingRow::sub_label, "sub_label"),
            db::opt(&report_data::MappingRow::description, "description"));
}  // namespace korvanta

namespace korvanta::report_data {
namespace {

// Ordered as the document lists them; sort_order and the formula are selected, never read.
constexpr std::string_view kSectionsSql =
    "SELECT id, sort_order, label, show_detail, calculated, calculated_formula FROM "
    "annual_report_sections WHERE company_id = ?1 AND parent = ?2 ORDER BY sort_order, id";
constexpr std::string_view kMappingsSql =
    "SELECT sa.account_id, sa.sub_label, la.description FROM annual_report_section_accounts sa "
    "LEFT JOIN ledger_accounts la ON la.company_id = sa.company_id AND la.id = sa.account_id "
    "WHERE sa.section_id = ?1 AND sa.company_id = ?2 ORDER BY sa.sort_order, sa.account_id";

Json placeholder_section(const SectionRow& s) {
  return Json{{"id", s.id},           {"label", s.label},       {"show_detail", s.show_detail != 0},
              {"calculated", true},   {"current_total", "0"},   {"previous_total", "0"},
              {"accounts", Json::array()}};
}

// An account's amount of one year by the group's sign rule; (0, 0) when it has no entry.
core::Result<Decimal> signed_amount(const perf::ByYear<perf::AccountTotals>* years,
                                    std::int32_t year, SignRule sign) {
  if (!years) return Decimal{};
  auto it = years->find(year);
  if (it == years->end()) return Decimal{};
  const auto& t = it->second;
  return sign == SignRule::DebitPositive ? perf::difference(t.debit, t.credit)
                                         : perf::difference(t.credit, t.debit);
}

}  // namespace

core::Result<GroupTree> section_tree(db::Executor& ex, std::string_view company,
                                     std::string_view group_kind, SignRule sign,
                                     std::int32_t fiscal_year, std::int32_t previous_year) {
  KORVANTA_TRY(sections, db::fetch_records<SectionRow>(ex, kSectionsSql, {company, group_kind}));
  const std::array<std::int32_t, 2> years{fiscal_year, previous_year};
  GroupTree out;
  Json written = Json::array();
  for (const auto& s : sections) {
    if (s.calculated != 0) {
      written.push_back(placeholder_section(s));
      continue;
    }
    KORVANTA_TRY(mappings, db::fetch_records<MappingRow>(ex, kMappingsSql, {s.id, company}));
    std::vector<std::string> ids;
    ids.reserve(mappings.size());
    for (const auto& m : mappings) ids.push_back(m.account_id);
    KORVANTA_TRY(totals, perf::account_totals_by_year(ex, company, years,
                                                      std::span<const std::string>(ids)));
    Decimal current_total, previous_total;
    Json accounts = Json::array();
    for (auto& m : mappings) {
      auto it = totals.find(m.account_id);
      const auto* per_year = it == totals.end() ? nullptr : &it->second;
      KORVANTA_TRY(current, signed_amount(per_year, fiscal_year, sign));
      KORVANTA_TRY(previous, signed_amount(per_year, previous_year, sign));
      KORVANTA_CHECK(perf::add_to(current_total, current));
      KORVANTA_CHECK(perf::add_to(previous_total, previous));
      Json sub_label = m.sub_label ? Json(std::move(*m.sub_label)) : Json(nullptr);
      std::string description = m.description ? std::move(*m.description) : m.account_id;
      accounts.push_back(Json{{"account_id", std::move(m.account_id)},
                              {"description", std::move(description)},
                              {"sub_label", std::move(sub_label)},
                              {"current", amount_text(current)},
                              {"previous", amount_text(previous)}});
    }
    KORVANTA_CHECK(perf::add_to(out.total_current, current_total));
    KORVANTA_CHECK(perf::add_to(out.total_previous, previous_total));
    written.push_back(Json{{"id", s.id},
                           {"label", s.label},
                           {"show_detail", s.show_detail != 0},
                           {"calculated", false},
                           {"current_total", amount_text(current_total)},
                           {"previous_total", amount_text(previous_total)},
                           {"accounts", std::move(accounts)}});
  }
  out.group = Json{{"parent", std::string(group_kind)},
                   {"sections", std::move(written)},
                   {"total_current", amount_text(out.total_current)},
                   {"total_previous", amount_text(out.total_previous)}};
  return out;
}

}  // namespace korvanta::report_data
