// The headline groups of the data document: a group's sections in their order, each section's
// mapped accounts with their posted amounts of both years, and the totals.
#include "annual_report/report_data_parts.h"
#include "annual_report/repository.h"
#include "perf/perf.h"

namespace korvanta::annual_report::report_data {

namespace {

using core::Decimal;

using SectionRow = storage::GroupSection;

// A calculated section's lines are not read here: it stands in the tree with literal "0" totals
// and no accounts, and its `calculated` flag tells later steps to leave it alone. Its place among
// the other sections is kept.
SectionBlock placeholder_section(const SectionRow& s) {
  return SectionBlock{.id = s.id,
                      .label = s.label,
                      .show_detail = s.show_detail != 0,
                      .calculated = true,
                      .current_total = "0",
                      .previous_total = "0",
                      .accounts = {},
                      .post_result_destination = std::nullopt};
}

// An account's amount of one year by the group's sign rule, less what `left_out` holds of it.
// An account that had no other lines reads as one without lines: a plain zero.
core::Result<Decimal> signed_amount(const perf::ByYear<perf::AccountTotals>* years,
                                    const perf::ByYear<perf::AccountTotals>* left_out,
                                    std::int32_t year, SignRule sign) {
  // A null `years`, or a year the account has no entry for, leaves these totals at their starting
  // value, so the account still gets an amount.
  perf::AccountTotals t;
  if (years)
    if (auto it = years->find(year); it != years->end()) t = it->second;
  // The left-out part goes off debit and credit apart, before the sign rule. With debit 500 and
  // credit 500 posted and a left-out debit of 500, credit 500 remains, which reads as 500 where
  // credit is positive.
  if (left_out)
    if (auto it = left_out->find(year); it != left_out->end()) {
      KORVANTA_TRY(debit, perf::difference(t.debit, it->second.debit));
      KORVANTA_TRY(credit, perf::difference(t.credit, it->second.credit));
      // A zero difference can still carry decimals, and amount_text would write them as "0.00"; a
      // fresh Decimal reads "0".
      if (debit.is_zero() && credit.is_zero()) return Decimal{};
      t = {debit, credit};
    }
  return sign == SignRule::DebitPositive ? perf::difference(t.debit, t.credit)
                                         : perf::difference(t.credit, t.debit);
}

}  // namespace

core::Result<GroupTree> section_tree(db::Executor& ex, std::string_view company,
                                     std::string_view group_kind, SignRule sign,
                                     std::int32_t fiscal_year, std::int32_t previous_year,
                                     const perf::TotalsByAccountYear& totals,
                                     const perf::TotalsByAccountYear& left_out) {
  // The order comes from the query, and a group without sections gives totals of zero. Any failed
  // read or sum ends the whole tree with its error, so no partial group is returned.
  KORVANTA_TRY(sections, storage::group_sections(ex, company, group_kind));
  GroupTree out;
  Group& written = out.group;
  written.parent = std::string(group_kind);
  for (const auto& s : sections) {
    if (s.calculated != 0) {
      written.sections.push_back(placeholder_section(s));
      continue;
    }
    KORVANTA_TRY(mappings, storage::section_lines(ex, company, s.id));
    Decimal current_total, previous_total;
    std::vector<AccountLine> accounts;
    accounts.reserve(mappings.size());
    for (auto& m : mappings) {
      auto it = totals.find(m.account_id);
      const auto* per_year = it == totals.end() ? nullptr : &it->second;
      // Inside this loop `out` is the left-out entry and hides the tree of the same name; the
      // group totals are therefore added after the loop.
      auto out = left_out.find(m.account_id);
      const auto* out_per_year = out == left_out.end() ? nullptr : &out->second;
      KORVANTA_TRY(current, signed_amount(per_year, out_per_year, fiscal_year, sign));
      KORVANTA_TRY(previous, signed_amount(per_year, out_per_year, previous_year, sign));
      // Sums take the exact amounts, and rounding happens only in the text. Two lines of 0.005
      // each read "0.00", while their section reads "0.01".
      KORVANTA_CHECK(perf::add_to(current_total, current));
      KORVANTA_CHECK(perf::add_to(previous_total, previous));
      // This must come before the push below, which moves account_id away: an account without a
      // description is shown by its id.
      std::string description = m.description ? std::move(*m.description) : m.account_id;
      accounts.push_back(AccountLine{.account_id = std::move(m.account_id),
                                     .description = std::move(description),
                                     .sub_label = std::move(m.sub_label),
                                     .current = amount_text(current),
                                     .previous = amount_text(previous)});
    }
    KORVANTA_CHECK(perf::add_to(out.total_current, current_total));
    KORVANTA_CHECK(perf::add_to(out.total_previous, previous_total));
    written.sections.push_back(SectionBlock{.id = s.id,
                                            .label = s.label,
                                            .show_detail = s.show_detail != 0,
                                            .calculated = false,
                                            .current_total = amount_text(current_total),
                                            .previous_total = amount_text(previous_total),
                                            .accounts = std::move(accounts),
                                            .post_result_destination = std::nullopt});
  }
  // The exact totals stay in the tree beside these rounded texts, so a caller can go on
  // calculating without the rounding.
  written.total_current = amount_text(out.total_current);
  written.total_previous = amount_text(out.total_previous);
  return out;
}

}  // namespace korvanta::annual_report::report_data
