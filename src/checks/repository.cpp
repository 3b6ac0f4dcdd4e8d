/*
 * Runs the checks' reads as fixed SQL texts with the caller's values bound as parameters, and
 * turns the rows into small records through the row schemas below. The three reads of a relation's
 * history share one condition on the booking, so they agree on which bookings count; the invoice
 * lookup asks only that a booking stands. The calls share nothing but SQL texts built once, so
 * they can be made in any order.
 */
#include "checks/repository.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/row_schema.h"
#include "periods/standing_booking.h"

namespace korvanta::checks::storage {

namespace {

// One-column row for both account lists; a statement read into it has to name its column `id`.
struct AccountId {
  std::optional<std::string> id;
};
struct Amount {
  std::optional<core::Decimal> amount;
};

// The earlier bookings `t` a relation's history is read from: standing, and of the year's own
// business.
std::string history_condition() {
  // Both conditions are made for the alias `t`, so a statement that takes this text must call its
  // transactions table `t`.
  return periods::storage::standing_booking_condition("t") + " AND " +
         periods::storage::business_booking_condition("t");
}

// Rows without a readable id are dropped, and the set folds repeats: three VAT codes paying to one
// account give one entry.
core::Result<std::set<std::string>> id_set(db::Executor& ex, std::string_view sql,
                                           std::string_view company) {
  KORVANTA_TRY(rows, db::fetch_records<AccountId>(ex, sql, {company}));
  std::set<std::string> out;
  for (auto& r : rows)
    if (r.id) out.insert(std::move(*r.id));
  return out;
}

}  // namespace

}  // namespace korvanta::checks::storage

namespace korvanta {
// The quoted names are the result columns of the SELECTs below; renaming a column or alias there
// means changing it here too.
template <>
inline constexpr auto db::row_schema<checks::storage::InvoiceUse> =
    db::row(db::tolerant(&checks::storage::InvoiceUse::id, "id"),
            db::tolerant(&checks::storage::InvoiceUse::date, "date"));
template <>
inline constexpr auto db::row_schema<checks::storage::AccountId> =
    db::row(db::tolerant(&checks::storage::AccountId::id, "id"));
template <>
inline constexpr auto db::row_schema<checks::storage::Amount> =
    db::row(db::tolerant(&checks::storage::Amount::amount, "amount"));
template <>
inline constexpr auto db::row_schema<checks::storage::CreditLine> =
    db::row(db::tolerant(&checks::storage::CreditLine::account_id, "account_id"),
            db::tolerant(&checks::storage::CreditLine::amount, "amount"));
}  // namespace korvanta

namespace korvanta::checks::storage {

// DISTINCT works on the booking, not the line: an invoice split over three matching lines joins to
// three rows but takes one of the five places. There is no ORDER BY, so with more than five
// matches it is not settled which five come back. The condition is standing only, without the
// business condition of the relation history.
core::Result<std::vector<InvoiceUse>> invoice_uses(db::Executor& ex, std::string_view company,
                                                   std::string_view from, std::string_view to,
                                                   std::string_view relation,
                                                   std::string_view invoice_ref,
                                                   std::string_view side,
                                                   std::string_view account_pattern) {
  // A rejected booking is left out before the limit, so that it never takes the place of a
  // booking that is one.
  static const std::string sql = fmt::format(
      "SELECT DISTINCT t.id, t.date FROM transactions t INNER JOIN transaction_lines l ON "
      "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
      "t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4 AND l.invoice_ref = ?5 AND "
      "l.debit_credit = ?6 AND l.account_id LIKE ?7 AND {} LIMIT 5",
      periods::storage::standing_booking_condition("t"));
  // The order of this list is the numbering ?1 to ?7 in the text; both have to change together.
  return db::fetch_records<InvoiceUse>(
      ex, sql, {company, from, to, relation, invoice_ref, side, account_pattern});
}

core::Result<std::set<std::string>> vat_payable_accounts(db::Executor& ex,
                                                         std::string_view company) {
  // The alias gives the column the name that the shared one-column record expects.
  return id_set(ex,
                "SELECT to_pay_account_id AS id FROM vat_codes WHERE company_id = ?1 AND "
                "to_pay_account_id IS NOT NULL",
                company);
}

core::Result<std::set<std::string>> profit_loss_accounts(db::Executor& ex,
                                                         std::string_view company) {
  return id_set(
      ex, "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'",
      company);
}

// The relation's history is read from its own lines (the relation index), each booking looked up
// by key: the join is pinned (CROSS JOIN), since the other order reads every line of the
// relation once per booking of the window.
core::Result<std::int64_t> relation_booking_count(db::Executor& ex, std::string_view company,
                                                  std::string_view from, std::string_view to,
                                                  std::string_view relation) {
  // Counts bookings, not lines: a booking with two lines for the relation joins twice and still
  // counts once.
  static const std::string sql = fmt::format(
      "SELECT COUNT(DISTINCT t.id) FROM transaction_lines l CROSS JOIN transactions t ON "
      "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
      "t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4 AND {}",
      history_condition());
  return db::fetch_count(ex, sql, {company, from, to, relation});
}

// The relation is tested in a subquery, not a join, so each credit line comes once. Joined
// instead, a booking with two lines of the relation would hand over a credit of 100 twice and a
// sum would reach 200.
core::Status each_relation_credit_line(db::Executor& ex, std::string_view company,
                                       std::string_view from, std::string_view to,
                                       std::string_view relation,
                                       const std::function<bool(const CreditLine&)>& on_line) {
  // The bookings of the window that have a line of the relation (that line found through the
  // relation index), and their lines by booking.
  static const std::string sql = fmt::format(
      "SELECT c.account_id, c.amount FROM transactions t CROSS JOIN transaction_lines c ON "
      "c.company_id = t.company_id AND c.transaction_id = t.id WHERE t.company_id = ?1 AND "
      "t.date BETWEEN ?2 AND ?3 AND t.id IN (SELECT l.transaction_id FROM transaction_lines l "
      "WHERE l.company_id = ?1 AND l.relation_id = ?4) AND c.debit_credit = 'Credit' AND {}",
      history_condition());
  // The record lives only for this call, so a receiver that wants to keep the line has to copy it.
  return db::each_record<CreditLine>(ex, sql, {company, from, to, relation},
                                     [&](CreditLine line) { return on_line(line); });
}

// There is no DISTINCT here: two lines of one booking on the same account are two amounts, even
// when equal.
core::Result<std::vector<std::optional<core::Decimal>>> line_amounts(
    db::Executor& ex, std::string_view company, std::string_view from, std::string_view to,
    std::string_view account, std::string_view relation, std::string_view side) {
  static const std::string sql = fmt::format(
      "SELECT l.amount FROM transaction_lines l CROSS JOIN transactions t ON t.company_id = "
      "l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND t.date BETWEEN ?2 AND "
      "?3 AND l.account_id = ?4 AND l.relation_id = ?5 AND l.debit_credit = ?6 AND {} ORDER "
      "BY t.date ASC",
      history_condition());
  KORVANTA_TRY(rows, db::fetch_records<Amount>(ex, sql,
                                               {company, from, to, account, relation, side}));
  // An unreadable amount keeps its place as an empty entry, so the size is the number of lines
  // found and the caller has to skip the empty ones.
  std::vector<std::optional<core::Decimal>> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.amount));
  return out;
}

}  // namespace korvanta::checks::storage
