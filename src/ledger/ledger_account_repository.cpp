/*
 * Runs the SQL behind the chart of accounts: single lookups, filtered pages, writes, and the
 * totals and entries of one account. Every statement is limited to the given company and binds its
 * values; only fixed column names and directions are spliced into the text. Rows become records
 * through the row schemas of LedgerAccount and AccountEntry. Two write paths exist: one takes a
 * whole LedgerAccount, the other takes the type as text for approved held changes.
 */
#include "ledger/ledger_account_repository.h"

#include <fmt/format.h>

#include <array>

#include "db/fetch.h"
#include "ledger/ledger_records.h"

namespace korvanta::ledger::storage {

namespace {

// Each filter is a pair of a flag and a value: flag 0 makes its OR true, so the value is not
// consulted. One fixed text thus serves every combination of filters, and the count and the page
// always select the same rows.
constexpr std::string_view kListCondition =
    "company_id = ?1 AND (?2 = 0 OR (id LIKE ?3 OR description LIKE ?3)) AND (?4 = 0 OR "
    "account_type = ?5) AND (?6 = 0 OR category = ?7)";

// Only these column names and the two directions ever reach the statement text.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  // An absent sort_by equals neither name and sorts by id, as does an unknown name or one in other
  // case, such as "Description".
  if (sort_by == "description") return "description";
  if (sort_by == "account_type") return "account_type";
  return "id";
}

}  // namespace

// No matching row is a success holding an empty optional, so a caller has to test the result first
// and the optional after it.
core::Result<std::optional<LedgerAccount>> get_account(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view id) {
  return db::fetch_record<LedgerAccount>(
      ex, "SELECT * FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", {company_id, id});
}

core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(
    db::Executor& ex, std::string_view company_id, const AccountFilter& filter,
    const db::ListParams& params) {
  const bool has_search = filter.search.has_value();
  // An empty search is still a given search: its pattern becomes "%%", which matches every id.
  const std::string pattern = has_search ? fmt::format("%{}%", *filter.search) : "%";
  const bool has_type = filter.account_type.has_value();
  const std::string type_text =
      has_type ? std::string(db::to_text(*filter.account_type)) : std::string("%");
  const bool has_category = filter.category.has_value();
  const std::string category = filter.category.value_or("");

  // The position in this array is the placeholder number: element 0 is ?1, element 8 is ?9. A new
  // filter has to go in before the two paging values, and the numbers in both statements and the
  // length passed to first() move with it.
  const std::array<db::Param, 9> binds{db::Param(company_id),
                                       db::Param(has_search),
                                       db::Param(pattern),
                                       db::Param(has_type),
                                       db::Param(type_text),
                                       db::Param(has_category),
                                       db::Param(category),
                                       db::Param(static_cast<std::int64_t>(params.per_page)),
                                       db::Param(db::page_offset(params))};

  const std::span<const db::Param> all(binds);
  // The count statement ends at ?7, so it gets only the first seven values; LIMIT and OFFSET use
  // the last two. Any direction other than exactly "desc" sorts ascending.
  return db::fetch_page<LedgerAccount>(
      ex, company_id,
      {.count_sql = fmt::format("SELECT COUNT(*) FROM ledger_accounts WHERE {}", kListCondition),
       .count_params = all.first(7),
       .page_sql = fmt::format(
           "SELECT * FROM ledger_accounts WHERE {} ORDER BY {} {} LIMIT ?8 OFFSET ?9",
           kListCondition, sort_column(params.sort_by),
           params.sort_dir == "desc" ? "DESC" : "ASC"),
       .page_params = all},
      params);
}

core::Status insert_account(db::Executor& ex, const LedgerAccount& a) {
  return db::run(ex,
                 "INSERT INTO ledger_accounts (company_id, id, description, account_type, "
                 "category, rgs_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 {a.company_id, a.id, a.description, db::to_text(a.account_type), a.category,
                  a.rgs_code});
}

// Replaces every field outside the key, so an empty category or rgs_code clears the stored one:
// pass the complete account, not just what changed. An id that matches no row is still a success.
core::Status update_account(db::Executor& ex, const LedgerAccount& a) {
  return db::run(ex,
                 "UPDATE ledger_accounts SET description = ?3, account_type = ?4, category = ?5, "
                 "rgs_code = ?6, updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2",
                 {a.company_id, a.id, a.description, db::to_text(a.account_type), a.category,
                  a.rgs_code});
}

// The use check counts lines of all years, of posted and unposted bookings alike, since it looks
// at transaction_lines alone. Both statements share the same two bound values.
core::Status delete_account(db::Executor& ex, std::string_view company_id, std::string_view id) {
  return db::delete_unused(
      ex, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND account_id = ?2",
      "Cannot delete account '{}': {} transaction lines reference it", id,
      "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", {company_id, id});
}

core::Result<bool> account_exists(db::Executor& ex, std::string_view company_id,
                                  std::string_view id) {
  KORVANTA_TRY(n, db::fetch_count(
                      ex, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2",
                      {company_id, id}));
  return n > 0;
}

// Looks the account up first, so that an unknown id gives NotFound while a known account without
// bookings gives zero totals. The lines are then added up in code with checked decimals, and an
// overflow fails the whole call instead of returning a partial sum.
core::Result<AccountBalance> account_balance(db::Executor& ex, std::string_view company_id,
                                             std::string_view account_id, std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> last_period) {
  KORVANTA_TRY(account, get_account(ex, company_id, account_id));
  if (!account)
    return core::fail(core::DomainError::not_found("LedgerAccount", std::string(account_id)));

  // A line counts at its base_amount when it has one, else at its own amount. Without last_period
  // the flag ?4 is 0 and the bound 0 for ?5 plays no part; with last_period 3, periods 0 to 3
  // count.
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT COALESCE(tl.base_amount, tl.amount) AS amount, tl.debit_credit "
                         "FROM transaction_lines tl JOIN transactions t ON tl.company_id = "
                         "t.company_id AND tl.transaction_id = t.id WHERE tl.company_id = ?1 AND "
                         "tl.account_id = ?2 AND t.fiscal_year = ?3 AND (?4 = 0 OR "
                         "t.period_number <= ?5) AND t.is_posted = 1",
                         {company_id, account_id, fiscal_year, last_period.has_value(),
                          static_cast<int>(last_period.value_or(0))})));
  core::Decimal debit, credit;
  for (const auto& row : rows) {
    // An unreadable amount counts as zero; a line on neither side counts nowhere.
    core::Decimal amount;
    if (auto text = row.text("amount")) {
      if (auto d = core::Decimal::parse(*text)) amount = *d;
    }
    auto side = row.text("debit_credit");
    core::Decimal* sum = nullptr;
    if (side && *side == "Debit") sum = &debit;
    if (side && *side == "Credit") sum = &credit;
    if (!sum) continue;
    auto next = sum->checked_add(amount);
    if (!next)
      return core::fail(core::DomainError::internal(
          fmt::format("balance of account '{}' exceeds the decimal range", account_id)));
    *sum = *next;
  }
  // Debit minus credit whatever the account type: 107.00 debit and 31.75 credit give 75.25, and an
  // account with more credit than debit gets a negative balance.
  auto balance = debit.checked_sub(credit);
  if (!balance)
    return core::fail(core::DomainError::internal(
        fmt::format("balance of account '{}' exceeds the decimal range", account_id)));
  return AccountBalance{std::string(account_id),
                        std::move(account->description),
                        account->account_type,
                        debit,
                        credit,
                        *balance};
}

// Takes the type as text without passing it through AccountType. category and rgs_code are not
// named, so they get the defaults of their columns.
core::Status insert_account_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view account_type) {
  return db::run(ex,
                 "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "(?1, ?2, ?3, ?4)",
                 {company_id, id, description, account_type});
}

// Changes only the description and type; category and rgs_code keep their stored values, unlike in
// update_account. The placeholders are numbered differently here too: the new values come first,
// the key last.
core::Status update_account_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view account_type) {
  return db::run(ex,
                 "UPDATE ledger_accounts SET description = ?1, account_type = ?2 WHERE "
                 "company_id = ?3 AND id = ?4",
                 {description, account_type, company_id, id});
}

// Does not test that the account exists: an unknown one gives an empty page with total 0.
core::Result<db::PaginatedResult<AccountEntry>> account_entries(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page) {
  // The year's bookings first (CROSS JOIN keeps that order whatever the statistics say), so that
  // a card costs the year it shows and not the account's lines of every year; the page walks
  // them in date order and stops after its lines. Each booking's lines are found by the
  // booking: the account is a filter on them (+), never the index they are looked up by.
  constexpr std::string_view kFrom =
      "FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
      "tl.transaction_id = t.id WHERE t.company_id = ?1 AND +tl.account_id = ?2 AND "
      "t.fiscal_year = ?3 AND t.is_posted = 1";
  const std::array<db::Param, 5> binds{db::Param(company_id), db::Param(account_id),
                                       db::Param(fiscal_year),
                                       db::Param(static_cast<std::int64_t>(page.per_page)),
                                       db::Param(db::page_offset(page))};
  const std::span<const db::Param> all(binds);
  // Booking id and line number break ties between bookings of the same date. Without them the
  // order within a date would be open, and a line could show up on two pages or on none.
  return db::fetch_page<AccountEntry>(
      ex, company_id,
      {.count_sql = std::string("SELECT COUNT(*) ") + std::string(kFrom),
       .count_params = all.first(3),
       .page_sql = std::string("SELECT tl.transaction_id, tl.line_nr, t.journal_id, t.date AS "
                               "tx_date, t.description AS tx_desc, tl.description, tl.amount, "
                               "tl.debit_credit, tl.relation_id, tl.doc_ref ") +
                   std::string(kFrom) + " ORDER BY t.date, t.id, tl.line_nr LIMIT ?4 OFFSET ?5",
       .page_params = all},
      page);
}

}  // namespace korvanta::ledger::storage
