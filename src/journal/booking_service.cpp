/*
 * Checks bookings and writes them through the storage functions, keeping no state between calls.
 * The writers share one shape: tests that need no database come first, then a write scope is
 * opened, then journal, references or periods are checked as the operation requires, then the rows
 * are written and the scope is committed. KORVANTA_CHECK and KORVANTA_TRY leave at the first
 * failure, so a refusal never reaches the commit. Checks and writes must use *scope, not the outer
 * executor, to stay within the same transaction.
 */
#include "journal/booking_service.h"

#include <fmt/format.h>

#include <unordered_set>

#include "core/amount_bound.h"
#include "core/text.h"
#include "db/fetch.h"
#include "journal/entry_repository.h"
#include "journal/exchange_rate.h"
#include "journal/journal_repository.h"
#include "periods/closed_check.h"

namespace korvanta::journal {

namespace {

// A closed period or year refuses every change of the bookings filed under it.
using periods::storage::require_open_period;

// Used by update and delete alike. Both look the number up within the company, so a number that
// only another company has gives this same answer.
core::DomainError not_found(std::int64_t id) {
  return core::DomainError::not_found("Transaction", std::to_string(id));
}

// One wording for the reference check and for both ways of moving lines.
core::DomainError missing_account(std::string_view id) {
  return core::DomainError::validation(fmt::format("account '{}' does not exist", id));
}

// `member` is the field name as the JSON body spells it, "amount" or "base_amount", so the caller
// can find the offending value from the text.
core::DomainError beyond_bound(std::int64_t line_nr, std::string_view member,
                               const core::Decimal& amount) {
  return core::DomainError::validation(fmt::format("Line {} has {} {} beyond the bound of {}",
                                                   line_nr, member, amount.to_string(),
                                                   core::kAmountBoundText));
}

// The converted amounts are held to the same bound as the amounts themselves: a rate can carry
// an amount inside it to a base amount beyond it.
core::Status check_base_amounts(const Transaction& tx) {
  // A line without a base amount has nothing converted to test and is passed over.
  for (const auto& line : tx.lines)
    if (line.base_amount && !core::within_amount_bound(*line.base_amount))
      return core::fail(beyond_bound(line.line_nr, "base_amount", *line.base_amount));
  return {};
}

// The bound alone, for the writers that settle the other rules themselves.
core::Status check_amounts(const Transaction& tx) {
  for (const auto& line : tx.lines)
    if (!core::within_amount_bound(line.amount))
      return core::fail(beyond_bound(line.line_nr, "amount", line.amount));
  // store_transaction does not settle base amounts, so for its bookings this is the only look this
  // service takes at the values given.
  return check_base_amounts(tx);
}

// The result holds views into the strings of `tx` and must not outlive it. It has one element per
// line in line order, which is what makes check_references name the first offending line; a
// missing relation becomes an empty view, meaning none.
std::vector<LineReference> references_of(const Transaction& tx) {
  std::vector<LineReference> out;
  out.reserve(tx.lines.size());
  for (const auto& line : tx.lines)
    out.push_back({line.account_id, line.relation_id ? std::string_view(*line.relation_id)
                                                     : std::string_view()});
  return out;
}

}  // namespace

// Gathers the distinct ids, reads accounts and relations in one call each, then walks the original
// list so that the refusal follows the given order. Within one reference the account is judged
// before the relation: for (1000, R9) and (7777, none), with R9 and 7777 unknown, the answer names
// R9.
core::Status check_references(db::Executor& ex, std::string_view company_id,
                              const std::vector<LineReference>& references,
                              std::vector<storage::AccountName>* accounts) {
  // Each id asked once: a booking of many lines names few accounts.
  std::vector<std::string> account_ids, relations;
  // Holds views into the strings behind `references`. insert().second is true only the first time,
  // so 1000, 4000, 1000 asks for 1000 and 4000.
  std::unordered_set<std::string_view> asked;
  for (const auto& r : references)
    if (r.account_id && asked.insert(*r.account_id).second) account_ids.emplace_back(*r.account_id);
  // Accounts and relations are separate sets of ids. Without this, a relation spelled like an
  // account already seen would not be looked up and would then be refused as unknown.
  asked.clear();
  for (const auto& r : references)
    if (!r.relation_id.empty() && asked.insert(r.relation_id).second)
      relations.emplace_back(r.relation_id);
  // The descriptions come along in the same read: the booking checks look at them afterwards.
  KORVANTA_TRY(names, storage::account_names(ex, company_id, account_ids));
  // Owns copies of the ids, since `names` is moved from below while this set is still needed.
  std::unordered_set<std::string> known_accounts;
  for (const auto& a : names)
    if (a.id) known_accounts.insert(*a.id);
  // Filled before the verdict, so the caller's list may be set even when the check then refuses.
  if (accounts) *accounts = std::move(names);
  KORVANTA_TRY(known_relations, storage::existing_relations(ex, company_id, relations));
  for (const auto& r : references) {
    if (r.account_id && !known_accounts.contains(std::string(*r.account_id)))
      return core::fail(missing_account(*r.account_id));
    if (!r.relation_id.empty() && !known_relations.contains(std::string(r.relation_id)))
      return core::fail(core::DomainError::validation(
          fmt::format("relation '{}' does not exist", r.relation_id)));
  }
  return {};
}

// Stops at the first fault, going line by line; the balance is compared only when every line has
// passed.
core::Status validate_transaction(const Transaction& tx) {
  if (tx.lines.empty())
    return core::fail(core::DomainError::validation("Transaction must have at least one line"));
  core::Decimal debit, credit;
  for (const auto& line : tx.lines) {
    // Zero is allowed; the side is told by debit_credit, never by the sign.
    if (line.amount.is_negative())
      return core::fail(core::DomainError::validation(
          fmt::format("Line {} has negative amount {}", line.line_nr, line.amount.to_string())));
    if (!core::within_amount_bound(line.amount))
      return core::fail(beyond_bound(line.line_nr, "amount", line.amount));
    // Trimming serves this test only; the id is kept and later looked up exactly as given.
    if (core::trim(line.account_id).empty())
      return core::fail(core::DomainError::validation(
          fmt::format("Line {} has empty account_id", line.line_nr)));
    // A reference to the running total of the line's side, so the assignment at the end of the
    // loop updates the right one.
    auto& total = line.debit_credit == DebitCredit::Debit ? debit : credit;
    // Lines that each lie within the bound can still add up to more than a Decimal holds, hence
    // the checked addition.
    auto sum = total.checked_add(line.amount);
    if (!sum)
      return core::fail(core::DomainError::validation(
          fmt::format("Line {}: the total of the booking is too large", line.line_nr)));
    total = *sum;
  }
  // No rounding tolerance: debits of 100.00 and 21.00 match a credit of 121.00, but not one of
  // 120.99.
  if (debit != credit) return core::fail(core::DomainError::not_balanced(debit, credit));
  return {};
}

// A failed lookup is returned as its own error; only a lookup that succeeds and finds no row gives
// the company refusal.
core::Status require_company(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(exists, storage::company_exists(ex, company_id));
  if (!exists)
    return core::fail(
        db::constraint_error(db::Constraint::Company, std::string(db::kMissingCompanyText)));
  return {};
}

// Opens no write scope, so its answer can be outdated by the time the booking is stored.
core::Status check_storable(db::Executor& ex, const Transaction& tx) {
  KORVANTA_CHECK(validate_transaction(tx));
  KORVANTA_CHECK(require_journal(ex, tx.company_id, tx.journal_id));
  KORVANTA_CHECK(check_references(ex, tx.company_id, references_of(tx)));
  return require_open_period(ex, tx.company_id, tx.fiscal_year, tx.period_number);
}

core::Result<std::int64_t> create_transaction(db::Executor& ex, const Transaction& tx,
                                              const InTransaction& before,
                                              const InTransaction& after,
                                              std::vector<storage::AccountName>* accounts,
                                              BaseAmounts base) {
  KORVANTA_CHECK(validate_transaction(tx));
  // Every writer's booking balances in the base currency too, whoever converted it.
  Transaction booking = tx;
  // Works on the copy, as `tx` is const, and must precede the bound check because settling
  // produces the very amounts that check looks at.
  if (base == BaseAmounts::Settle) KORVANTA_CHECK(settle_base_amounts(booking));
  KORVANTA_CHECK(check_base_amounts(booking));
  // One write transaction checks the journal and the references, draws the number, checks the
  // period and stores header and lines, so a refused or failed booking leaves no gap in the
  // numbering, and a journal or account removed meanwhile cannot slip in between the check and
  // the store.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(require_journal(*scope, booking.company_id, booking.journal_id));
  KORVANTA_CHECK(check_references(*scope, booking.company_id, references_of(booking), accounts));
  // The hook gets 0 because no number has been drawn yet. An omitted hook is an empty
  // std::function, which tests false.
  if (before) KORVANTA_CHECK(before(*scope, 0));
  KORVANTA_CHECK(
      require_open_period(*scope, booking.company_id, booking.fiscal_year, booking.period_number));
  KORVANTA_TRY(id, storage::insert_transaction(*scope, booking));
  // The rows are already written in this transaction, so the hook can read or change the booking
  // by its number.
  if (after) KORVANTA_CHECK(after(*scope, id));
  // The number is handed out only past a successful commit; a failed one is returned as an error.
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return id;
}

core::Status update_transaction(db::Executor& ex, const Transaction& tx,
                                const InTransaction& after) {
  KORVANTA_CHECK(validate_transaction(tx));
  Transaction booking = tx;
  KORVANTA_CHECK(settle_base_amounts(booking));
  KORVANTA_CHECK(check_base_amounts(booking));
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  // Read inside the scope so that the period tested next is the one the booking is still filed
  // under when it is replaced.
  KORVANTA_TRY(stored, storage::get_transaction(*scope, tx.company_id, tx.id));
  if (!stored) return core::fail(not_found(tx.id));
  // Without this, a booking could be taken out of a closed period by naming an open one: stored in
  // 2023 period 12, closed, and sent with 2024 period 1, it is refused here.
  KORVANTA_CHECK(
      require_open_period(*scope, tx.company_id, stored->fiscal_year, stored->period_number));
  // The opposite direction: a booking from an open period cannot be moved into a closed one.
  KORVANTA_CHECK(require_open_period(*scope, tx.company_id, tx.fiscal_year, tx.period_number));
  KORVANTA_CHECK(require_journal(*scope, booking.company_id, booking.journal_id));
  KORVANTA_CHECK(check_references(*scope, booking.company_id, references_of(booking)));
  // Stores the settled copy; passing `tx` would write the base amounts as the caller sent them.
  KORVANTA_CHECK(storage::update_transaction(*scope, booking));
  if (after) KORVANTA_CHECK(after(*scope, tx.id));
  return db::storage_status(scope.commit());
}

// Writes `tx` itself without a settled copy, so the base amounts are stored as the writer gave
// them.
core::Result<std::int64_t> store_transaction(db::Executor& ex, const Transaction& tx) {
  KORVANTA_CHECK(check_amounts(tx));
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(require_journal(*scope, tx.company_id, tx.journal_id));
  KORVANTA_CHECK(check_references(*scope, tx.company_id, references_of(tx)));
  KORVANTA_TRY(id, storage::insert_transaction(*scope, tx));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return id;
}

core::Result<std::int64_t> move_lines(db::Executor& ex, std::string_view company_id,
                                      const storage::BookingSelection& selection,
                                      std::string_view to_account,
                                      const std::optional<std::string>& from_account) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(known, storage::existing_accounts(*scope, company_id, {std::string(to_account)}));
  // A single id was asked for, so an empty answer means that the company lacks it. `from_account`
  // is not looked up here.
  if (known.empty()) return core::fail(missing_account(to_account));
  KORVANTA_TRY(moved, storage::move_selected_lines(*scope, company_id, selection, to_account,
                                                   from_account));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return moved;
}

core::Result<std::int64_t> move_lines_by_account(db::Executor& ex, std::string_view company_id,
                                                 const storage::BookingSelection& selection,
                                                 const std::vector<storage::LineMove>& moves) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  std::vector<std::string> targets;
  for (const storage::LineMove& m : moves) targets.push_back(m.to_account);
  KORVANTA_TRY(known, storage::existing_accounts(*scope, company_id, targets));
  // All targets are checked before the first line moves, and the first unknown one in the order of
  // `moves` is named. Repeated targets do no harm.
  for (const std::string& id : targets)
    if (!known.contains(id)) return core::fail(missing_account(id));
  KORVANTA_TRY(moved,
               storage::move_selected_lines_by_account(*scope, company_id, selection, moves));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return moved;
}

core::Status delete_transaction(db::Executor& ex, std::string_view company_id,
                                std::int64_t id) {
  // The period test and the delete share one transaction: a period closed meanwhile wins.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  // Fetches what the period test needs, and an empty result also tells that the booking does not
  // exist.
  KORVANTA_TRY(found, storage::filed_under(*scope, company_id, id));
  if (!found) return core::fail(not_found(id));
  // Narrows the stored values to the types the period check takes.
  KORVANTA_CHECK(require_open_period(*scope, company_id,
                                     static_cast<std::int32_t>(found->fiscal_year),
                                     static_cast<std::uint8_t>(found->period_number)));
  KORVANTA_CHECK(storage::delete_transaction(*scope, company_id, id));
  return db::storage_status(scope.commit());
}

core::Result<db::PaginatedResult<Transaction>> list_transactions(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 const TransactionFilter& filter,
                                                                 const db::ListParams& params) {
  // Both values must be non-zero for an ordinary page; either being 0 takes the path below.
  if (params.page != 0 && params.per_page != 0)
    return storage::list_transactions(ex, company_id, filter, params);
  // Page 0 lies before the first page: no rows, but the true total.
  db::ListParams none = params;
  none.page = 1;
  none.per_page = 0;
  KORVANTA_TRY(result, storage::list_transactions(ex, company_id, filter, none));
  // Guarantees the empty page whatever the storage call returns for a page size of 0; the total is
  // left as counted.
  result.items.clear();
  // Restores what the caller asked for: page 0 with 50 per page answers page 0 and 50, not the
  // substituted 1 and 0.
  result.page = params.page;
  result.per_page = params.per_page;
  return result;
}

core::Result<std::vector<std::int64_t>> fiscal_years(db::Executor& ex,
                                                     std::string_view company_id) {
  return storage::fiscal_years(ex, company_id);
}

}  // namespace korvanta::journal
