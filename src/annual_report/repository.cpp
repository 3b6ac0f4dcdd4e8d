/*
 * Holds the SQL behind the annual report: the sections and their order, the accounts placed in
 * them, the chart of accounts, the matching rules and the totals of closing bookings. Functions
 * take an executor from the caller and open no transaction themselves, so steps that belong
 * together must share one on the caller's side. Statements are bound to one company; only the two
 * rule queries also take global rows. Rows become structs through a row schema, and database
 * failures come back as results. The last two queries feed the section tree, which relies on their
 * order.
 */
#include "annual_report/repository.h"

#include "db/fetch.h"

namespace korvanta::annual_report::storage {
namespace {
// The single-column row shared by mapped_accounts and counted_accounts, which both unwrap it into
// plain strings.
struct MappedAccount {
  std::string account_id;
};
// A line of a closing booking; amount is COALESCE(base_amount, amount).
struct ClosingBookingLine {
  // The amount stays text as stored and is parsed only when the line is added to the totals.
  std::string account_id, debit_credit, amount;
};
}  // namespace
}  // namespace korvanta::annual_report::storage

namespace korvanta {
// A specialization has to stand in a namespace that encloses the template's own, hence the step
// out of annual_report::storage. It also has to come before the first fetch that uses it.
template <>
inline constexpr auto db::row_schema<annual_report::storage::MappedAccount> =
    db::row(db::req(&annual_report::storage::MappedAccount::account_id, "account_id"));
// These names must match the columns of the query in closing_booking_totals; "amount" exists there
// only through its AS alias.
template <>
inline constexpr auto db::row_schema<annual_report::storage::ClosingBookingLine> =
    db::row(db::req(&annual_report::storage::ClosingBookingLine::account_id, "account_id"),
            db::req(&annual_report::storage::ClosingBookingLine::debit_credit, "debit_credit"),
            db::req(&annual_report::storage::ClosingBookingLine::amount, "amount"));
}  // namespace korvanta

namespace korvanta::annual_report::storage {

namespace {

// The trailing space matters: list_sections appends its WHERE directly.
constexpr std::string_view kSectionColumns =
    "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, "
    "calculated_formula FROM annual_report_sections ";

}  // namespace

// ---- sections

core::Result<std::int64_t> insert_section(db::Executor& ex, std::string_view company,
                                          const NewSection& s) {
  // RETURNING hands back the new key from the insert itself, so no second query is needed to find
  // the row.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO annual_report_sections (company_id, parent, sort_order, "
                        "label, show_detail, calculated, calculated_formula) VALUES (?1, ?2, ?3, "
                        "?4, ?5, ?6, ?7) RETURNING id",
                        {company, s.parent, s.sort_order, s.label, s.show_detail, s.calculated,
                         s.calculated_formula})));
  return db::storage_result(row.i64("id"));
}

core::Result<std::vector<sections::AnnualReportSection>> list_sections(
    db::Executor& ex, std::string_view company, const std::optional<std::string>& parent) {
  // The parent condition is added only when a parent is given; otherwise the company's sections of
  // all parents come back, grouped by parent. The id settles the order of sections that share a
  // sort_order, so the list is stable.
  const std::string sql =
      std::string(kSectionColumns) +
      (parent ? "WHERE company_id = ?1 AND parent = ?2 " : "WHERE company_id = ?1 ") +
      "ORDER BY parent, sort_order, id";
  return db::fetch_records<sections::AnnualReportSection>(ex, sql, {company, parent});
}

// The company is part of the condition, so another company's section id finds nothing, just as an
// unknown id does.
core::Result<std::optional<StoredSection>> stored_section(db::Executor& ex,
                                                          std::string_view company,
                                                          std::int64_t id) {
  return db::fetch_record<StoredSection>(
      ex,
      "SELECT parent, sort_order, label, show_detail, calculated, calculated_formula FROM "
      "annual_report_sections WHERE id = ?1 AND company_id = ?2",
      {id, company});
}

// Writes all six columns, not just changed ones. A caller that changes one field has to fill the
// others with their present values, which stored_section reads in the same type.
core::Status update_section(db::Executor& ex, std::string_view company, std::int64_t id,
                            const StoredSection& s) {
  return db::run(ex,
                 "UPDATE annual_report_sections SET parent = ?1, sort_order = ?2, label = ?3, "
                 "show_detail = ?4, calculated = ?5, calculated_formula = ?6 WHERE id = ?7 AND "
                 "company_id = ?8",
                 {s.parent, s.sort_order, s.label, s.show_detail, s.calculated,
                  s.calculated_formula, id, company});
}

core::Result<std::int64_t> delete_section(db::Executor& ex, std::string_view company,
                                          std::int64_t id) {
  return db::storage_result(ex.execute(
      "DELETE FROM annual_report_sections WHERE id = ?1 AND company_id = ?2", {id, company}));
}

// Touches one section and does not shift its neighbours. Reordering a group takes a call per
// section, and two sections left on the same number are read in order of id.
core::Status set_section_order(db::Executor& ex, std::string_view company, std::int64_t id,
                               std::int64_t sort_order) {
  return db::run(
      ex, "UPDATE annual_report_sections SET sort_order = ?1 WHERE id = ?2 AND company_id = ?3",
      {sort_order, id, company});
}

core::Result<std::int64_t> count_sections(db::Executor& ex, std::string_view company) {
  return db::fetch_count(ex, "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = ?1",
                         {company});
}

core::Result<bool> section_exists(db::Executor& ex, std::string_view company, std::int64_t id) {
  // Counting gives a plain 0 for an unknown id or another company's section, so absence is an
  // answer here and not an error.
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM annual_report_sections WHERE id = ?1 AND "
                                  "company_id = ?2",
                                  {id, company}));
  return n > 0;
}

// The parent is part of the key, since the same label can stand under two parents, for instance
// once under assets and once under liabilities.
core::Result<std::optional<std::int64_t>> section_by_label(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view parent,
                                                           std::string_view label) {
  KORVANTA_TRY(found, db::fetch_record<SectionLabel>(
                          ex,
                          "SELECT id, label, parent FROM annual_report_sections WHERE company_id "
                          "= ?1 AND parent = ?2 AND label = ?3",
                          {company, parent, label}));
  // No match is a success holding an empty optional; an error result means that the query itself
  // failed.
  if (!found) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(found->id);
}

// The rows come in no set order, so callers must not rely on one.
core::Result<std::vector<SectionLabel>> section_labels(db::Executor& ex, std::string_view company) {
  return db::fetch_records<SectionLabel>(
      ex, "SELECT id, label, parent FROM annual_report_sections WHERE company_id = ?1", {company});
}

// ---- accounts in sections

core::Result<std::vector<mappings::SectionAccount>> section_accounts(db::Executor& ex,
                                                                     std::string_view company,
                                                                     std::int64_t section_id) {
  // The account id breaks ties: lines put in by add_section_account all have sort_order 0 and so
  // are listed by account.
  return db::fetch_records<mappings::SectionAccount>(
      ex,
      "SELECT section_id, company_id, account_id, sub_label, sort_order FROM "
      "annual_report_section_accounts WHERE section_id = ?1 AND company_id = ?2 ORDER BY "
      "sort_order, account_id",
      {section_id, company});
}

// Gives one entry per placement: an account placed in two sections appears twice. Calculated
// sections count here too, unlike in counted_accounts.
core::Result<std::vector<std::string>> mapped_accounts(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<MappedAccount>(
                         ex,
                         "SELECT account_id FROM annual_report_section_accounts WHERE "
                         "company_id = ?1",
                         {company}));
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.account_id));
  return out;
}

// The inner join supplies the label and drops a placement whose section does not exist for the
// same company.
core::Result<std::vector<Placement>> placements(db::Executor& ex, std::string_view company) {
  return db::fetch_records<Placement>(
      ex,
      "SELECT sa.account_id, sa.section_id, s.label FROM annual_report_section_accounts sa JOIN "
      "annual_report_sections s ON s.id = sa.section_id AND s.company_id = sa.company_id WHERE "
      "sa.company_id = ?1",
      {company});
}

// Only clears the other places; it does not put the account in the given section. With account
// 4000 in sections 3 and 7, a call with 7 deletes the row of 3 and keeps that of 7, including its
// sub-label and order.
core::Status remove_from_other_sections(db::Executor& ex, std::string_view company,
                                        std::string_view account_id, std::int64_t section_id) {
  return db::run(ex,
                 "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND "
                 "account_id = ?2 AND section_id <> ?3",
                 {company, account_id, section_id});
}

// A second call for the same section and account updates the row instead of adding one. Both
// values are replaced, so passing no sub_label clears a stored one. The conflict clause needs a
// unique key on exactly section_id and account_id.
core::Status upsert_section_account(db::Executor& ex, std::string_view company,
                                    std::int64_t section_id, std::string_view account_id,
                                    const std::optional<std::string>& sub_label,
                                    std::int64_t sort_order) {
  return db::run(ex,
                 "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
                 "sub_label, sort_order) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(section_id, "
                 "account_id) DO UPDATE SET sub_label = excluded.sub_label, sort_order = "
                 "excluded.sort_order",
                 {section_id, company, account_id, sub_label, sort_order});
}

// Unlike upsert_section_account this leaves an existing placement as it is: its sub-label and
// sort_order survive, and a repeated call changes nothing.
core::Status add_section_account(db::Executor& ex, std::string_view company,
                                 std::int64_t section_id, std::string_view account_id) {
  return db::run(ex,
                 "INSERT OR IGNORE INTO annual_report_section_accounts (company_id, section_id, "
                 "account_id, sort_order) VALUES (?1, ?2, ?3, 0)",
                 {company, section_id, account_id});
}

// Takes the account out of this section only; its placements elsewhere remain.
core::Result<std::int64_t> delete_section_account(db::Executor& ex, std::string_view company,
                                                  std::int64_t section_id,
                                                  std::string_view account_id) {
  return db::storage_result(ex.execute(
      "DELETE FROM annual_report_section_accounts WHERE section_id = ?1 AND account_id = ?2 AND "
      "company_id = ?3",
      {section_id, account_id, company}));
}

// ---- the ledger and the rules

core::Result<std::vector<ChartAccount>> chart(db::Executor& ex, std::string_view company) {
  return db::fetch_records<ChartAccount>(
      ex,
      "SELECT id, description, account_type, category, rgs_code FROM ledger_accounts WHERE "
      "company_id = ?1 ORDER BY id",
      {company});
}

// Global rules and the company's own come back together and unsorted. The priority is read along,
// so ranking them is up to the caller.
core::Result<std::vector<rules::SuggestionMatchRule>> suggestion_rules(db::Executor& ex,
                                                                       std::string_view company) {
  return db::fetch_records<rules::SuggestionMatchRule>(
      ex,
      "SELECT scope, prefix, account_type, section_label, priority FROM "
      "account_suggestion_rules WHERE scope = 'global' OR company_id = ?1",
      {company});
}

// `scope` decides here which rules apply to the company; `target_scope` is only passed on, for the
// matching to judge which accounts a rule may hit.
core::Result<std::vector<rules::ExclusionMatchRule>> exclusion_rules(db::Executor& ex,
                                                                     std::string_view company) {
  return db::fetch_records<rules::ExclusionMatchRule>(
      ex,
      "SELECT match_type, pattern, target_scope FROM account_exclusion_rules WHERE scope = "
      "'global' OR company_id = ?1",
      {company});
}

// Gives debit and credit per account and year in the same shape as the posted totals, as
// section_tree takes for `left_out`. Each year must be listed once, because a repeated year would
// add its booking twice. A year that is not closed, or whose closing booking is not posted, adds
// no entries.
core::Result<perf::TotalsByAccountYear> closing_booking_totals(db::Executor& ex,
                                                               std::string_view company,
                                                               std::span<const std::int32_t> years) {
  perf::TotalsByAccountYear totals;
  // The row callback can only answer with a bool, so a failed addition is kept here and returned
  // after the read.
  std::optional<core::DomainError> error;
  for (std::int32_t year : years) {
    KORVANTA_CHECK(db::each_record<ClosingBookingLine>(
        ex,
        // The year's row first, then its closing booking and that booking's lines; the join
        // order is pinned (CROSS JOIN), since led by the lines it reads every line of the
        // company.
        "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount "
        "FROM closed_years c CROSS JOIN transactions t ON t.company_id = c.company_id AND t.id = "
        "c.closing_transaction_id CROSS JOIN transaction_lines tl ON t.company_id = "
        "tl.company_id AND t.id = tl.transaction_id WHERE c.company_id = ?1 AND c.fiscal_year = "
        "?2 AND t.is_posted = 1",
        {company, year}, [&](const ClosingBookingLine& line) {
          // The first line of an account and year creates its entry; later ones add to it, so two
          // debit lines of 100 and 50 give a debit of 150.
          perf::AccountTotals& t = totals[line.account_id][year];
          core::Status added =
              perf::add_line(t, line.debit_credit, perf::parse_stored_or_zero(line.amount));
          if (!added) error = std::move(added.error());
          return added.has_value();
        }));
    // This is checked apart from the read's own status, which covers the database and not the
    // sums, and before the next year is read.
    if (error) return core::fail(std::move(*error));
  }
  return totals;
}

// Lists the accounts whose amounts can reach a group's totals. Calculated sections are left out
// because section_tree writes them without lines. DISTINCT is needed since an account may stand in
// several sections. A new group kind in the document has to be added to this list of parents, or
// its accounts go missing here.
core::Result<std::vector<std::string>> counted_accounts(db::Executor& ex,
                                                        std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<MappedAccount>(
                         ex,
                         "SELECT DISTINCT sa.account_id FROM annual_report_section_accounts sa "
                         "JOIN annual_report_sections s ON s.company_id = sa.company_id AND s.id "
                         "= sa.section_id WHERE sa.company_id = ?1 AND s.calculated = 0 AND "
                         "s.parent IN ('balance_assets', 'balance_liabilities', 'pl_revenue', "
                         "'pl_cost_of_sales', 'pl_expenses', 'pl_financial')",
                         {company}));
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.account_id));
  return out;
}

// ---- the layout

core::Result<std::vector<LayoutRow>> layout(db::Executor& ex, std::string_view company) {
  // A section with three accounts gives three rows that repeat its own columns, and one without
  // accounts gives a single row with a null account_id. The company test on the lines belongs in
  // the ON clause; in WHERE it would drop the empty sections. Ending the order on s.id keeps a
  // section's rows together, but the accounts within it have no set order.
  return db::fetch_records<LayoutRow>(
      ex,
      "SELECT s.parent, s.id, s.sort_order, s.label, s.calculated, sa.account_id FROM "
      "annual_report_sections s LEFT JOIN annual_report_section_accounts sa ON sa.section_id = "
      "s.id AND sa.company_id = s.company_id WHERE s.company_id = ?1 ORDER BY s.parent, "
      "s.sort_order, s.id",
      {company});
}

// Calculated sections are included, so that section_tree can keep their place. This order is the
// one in which the document shows them.
core::Result<std::vector<GroupSection>> group_sections(db::Executor& ex, std::string_view company,
                                                       std::string_view parent) {
  return db::fetch_records<GroupSection>(
      ex,
      "SELECT id, label, show_detail, calculated FROM annual_report_sections WHERE company_id = "
      "?1 AND parent = ?2 ORDER BY sort_order, id",
      {company, parent});
}

// The left join keeps a line whose account is not in the ledger; its description is then null and
// section_tree shows the account id in its place.
core::Result<std::vector<SectionLine>> section_lines(db::Executor& ex, std::string_view company,
                                                     std::int64_t section_id) {
  return db::fetch_records<SectionLine>(
      ex,
      "SELECT sa.account_id, sa.sub_label, la.description FROM annual_report_section_accounts "
      "sa LEFT JOIN ledger_accounts la ON la.company_id = sa.company_id AND la.id = "
      "sa.account_id WHERE sa.section_id = ?1 AND sa.company_id = ?2 ORDER BY sa.sort_order, "
      "sa.account_id",
      {section_id, company});
}

}  // namespace korvanta::annual_report::storage
