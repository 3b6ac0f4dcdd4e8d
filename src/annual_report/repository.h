#pragma once
// The statements of the annual report's section tree: the sections, the accounts placed in them,
// the ledger accounts and rules the proposals weigh, and the layout the documents are built
// from. The statements of the report's own data are in data_repository.h, those of the
// configuration document in config_repository.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/config_rows.h"
#include "annual_report/rules.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "perf/perf.h"

namespace korvanta::annual_report::storage {

// ---- sections -------------------------------------------------------------------------------

struct NewSection {
  std::string_view parent;
  std::int64_t sort_order = 0;
  std::string_view label;
  bool show_detail = true;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};
// Answers the new id.
core::Result<std::int64_t> insert_section(db::Executor& ex, std::string_view company,
                                          const NewSection& section);

// "ORDER BY parent, sort_order, id"; only the sections of `parent` when given.
core::Result<std::vector<sections::AnnualReportSection>> list_sections(
    db::Executor& ex, std::string_view company, const std::optional<std::string>& parent);

// The stored values an update merges into.
struct StoredSection {
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  std::int64_t show_detail = 1;
  std::int64_t calculated = 0;
  std::optional<std::string> calculated_formula;
};
core::Result<std::optional<StoredSection>> stored_section(db::Executor& ex,
                                                          std::string_view company,
                                                          std::int64_t id);
core::Status update_section(db::Executor& ex, std::string_view company, std::int64_t id,
                            const StoredSection& section);
// Answers the number of rows deleted; the section's mappings go with it.
core::Result<std::int64_t> delete_section(db::Executor& ex, std::string_view company,
                                          std::int64_t id);
core::Status set_section_order(db::Executor& ex, std::string_view company, std::int64_t id,
                               std::int64_t sort_order);
core::Result<std::int64_t> count_sections(db::Executor& ex, std::string_view company);
core::Result<bool> section_exists(db::Executor& ex, std::string_view company, std::int64_t id);
// The company's section of that group and label (exact bytes), if any.
core::Result<std::optional<std::int64_t>> section_by_label(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view parent,
                                                           std::string_view label);

// A section as the label look-ups take it.
struct SectionLabel {
  std::int64_t id = 0;
  std::string label;
  std::string parent;
};
// Every section of the company, in the order the database gives them.
core::Result<std::vector<SectionLabel>> section_labels(db::Executor& ex, std::string_view company);

// ---- accounts in sections -------------------------------------------------------------------

// "ORDER BY sort_order, account_id".
core::Result<std::vector<mappings::SectionAccount>> section_accounts(db::Executor& ex,
                                                                     std::string_view company,
                                                                     std::int64_t section_id);
// The accounts the company has placed in any section.
core::Result<std::vector<std::string>> mapped_accounts(db::Executor& ex, std::string_view company);

// Where an account is placed, with the section's label.
struct Placement {
  std::string account_id;
  std::int64_t section_id = 0;
  std::string label;
};
core::Result<std::vector<Placement>> placements(db::Executor& ex, std::string_view company);

// Takes the account out of every section of the company but `section_id`.
core::Status remove_from_other_sections(db::Executor& ex, std::string_view company,
                                        std::string_view account_id, std::int64_t section_id);
// Places the account, or gives a placed one its sub-label and order.
core::Status upsert_section_account(db::Executor& ex, std::string_view company,
                                    std::int64_t section_id, std::string_view account_id,
                                    const std::optional<std::string>& sub_label,
                                    std::int64_t sort_order);
// Places the account with order 0 unless it is in the section already.
core::Status add_section_account(db::Executor& ex, std::string_view company,
                                 std::int64_t section_id, std::string_view account_id);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_section_account(db::Executor& ex, std::string_view company,
                                                  std::int64_t section_id,
                                                  std::string_view account_id);

// ---- the ledger and the rules the proposals weigh ---------------------------------------------

struct ChartAccount {
  std::string id;
  std::string description;
  std::string account_type;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
};
// The company's ledger accounts by id.
core::Result<std::vector<ChartAccount>> chart(db::Executor& ex, std::string_view company);

// The global rules and the company's own, in the order the database gives them.
core::Result<std::vector<rules::SuggestionMatchRule>> suggestion_rules(db::Executor& ex,
                                                                       std::string_view company);
core::Result<std::vector<rules::ExclusionMatchRule>> exclusion_rules(db::Executor& ex,
                                                                     std::string_view company);

// ---- the layout the documents are built from --------------------------------------------------

// One section with one of its accounts (none for a section without accounts), ordered by
// parent, sort_order and id.
struct LayoutRow {
  std::string parent;
  std::int64_t id = 0;
  std::string label;
  std::int64_t calculated = 0;
  std::optional<std::string> account_id;
};
core::Result<std::vector<LayoutRow>> layout(db::Executor& ex, std::string_view company);

// A section of one group as the data document lists it.
struct GroupSection {
  std::int64_t id = 0;
  std::string label;
  std::int64_t show_detail = 1;
  std::int64_t calculated = 0;
};
// "ORDER BY sort_order, id".
core::Result<std::vector<GroupSection>> group_sections(db::Executor& ex, std::string_view company,
                                                       std::string_view parent);

// An account of a section with its ledger description (none when the ledger has no such
// account).
struct SectionLine {
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::string> description;
};
// "ORDER BY sort_order, account_id".
core::Result<std::vector<SectionLine>> section_lines(db::Executor& ex, std::string_view company,
                                                     std::int64_t section_id);

// The debit and credit totals per account and year of the posted year-end closing bookings of
// the years (the booking the close wrote to move a year's result to equity, as its closed-year
// row names it), summed as the account totals sum lines. A year not closed by the close has no
// entries.
core::Result<perf::TotalsByAccountYear> closing_booking_totals(db::Executor& ex,
                                                               std::string_view company,
                                                               std::span<const std::int32_t> years);

// The accounts placed in a section that the data document counts: not calculated, in one of
// its six headline groups.
core::Result<std::vector<std::string>> counted_accounts(db::Executor& ex,
                                                        std::string_view company);

}  // namespace korvanta::annual_report::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<annual_report::storage::StoredSection> = db::row(
    db::req(&annual_report::storage::StoredSection::parent, "parent"),
    db::req(&annual_report::storage::StoredSection::sort_order, "sort_order"),
    db::req(&annual_report::storage::StoredSection::label, "label"),
    db::req(&annual_report::storage::StoredSection::show_detail, "show_detail"),
    db::req(&annual_report::storage::StoredSection::calculated, "calculated"),
    db::opt(&annual_report::storage::StoredSection::calculated_formula, "calculated_formula"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::SectionLabel> =
    db::row(db::req(&annual_report::storage::SectionLabel::id, "id"),
            db::req(&annual_report::storage::SectionLabel::label, "label"),
            db::req(&annual_report::storage::SectionLabel::parent, "parent"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::Placement> =
    db::row(db::req(&annual_report::storage::Placement::account_id, "account_id"),
            db::req(&annual_report::storage::Placement::section_id, "section_id"),
            db::req(&annual_report::storage::Placement::label, "label"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::ChartAccount> =
    db::row(db::req(&annual_report::storage::ChartAccount::id, "id"),
            db::req(&annual_report::storage::ChartAccount::description, "description"),
            db::req(&annual_report::storage::ChartAccount::account_type, "account_type"),
            db::opt(&annual_report::storage::ChartAccount::category, "category"),
            db::opt(&annual_report::storage::ChartAccount::rgs_code, "rgs_code"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::LayoutRow> =
    db::row(db::req(&annual_report::storage::LayoutRow::parent, "parent"),
            db::req(&annual_report::storage::LayoutRow::id, "id"),
            db::req(&annual_report::storage::LayoutRow::label, "label"),
            db::req(&annual_report::storage::LayoutRow::calculated, "calculated"),
            db::opt(&annual_report::storage::LayoutRow::account_id, "account_id"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::GroupSection> =
    db::row(db::req(&annual_report::storage::GroupSection::id, "id"),
            db::req(&annual_report::storage::GroupSection::label, "label"),
            db::req(&annual_report::storage::GroupSection::show_detail, "show_detail"),
            db::req(&annual_report::storage::GroupSection::calculated, "calculated"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::SectionLine> =
    db::row(db::req(&annual_report::storage::SectionLine::account_id, "account_id"),
            db::opt(&annual_report::storage::SectionLine::sub_label, "sub_label"),
            db::opt(&annual_report::storage::SectionLine::description, "description"));
}  // namespace korvanta
