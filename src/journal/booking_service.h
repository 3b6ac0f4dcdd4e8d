#pragma once
// The booking service: the one place where bookings are validated, numbered and stored, changed
// and removed. It knows nothing of requests, users or approvals beyond the hooks its callers hand
// it; they settle the company first and decide what follows the store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/journal_check.h"
#include "db/paging.h"
#include "db/pool.h"
#include "journal/booking_table_repository.h"
#include "journal/entry_repository.h"
#include "journal/transaction.h"
#include "journal/transaction_repository.h"

namespace korvanta::journal {

// The rules every booking meets before it is stored: at least one line, no negative amount,
// no amount beyond the one bound on amounts (core::within_amount_bound), no blank account,
// debit total equal to credit total (exactly, as decimals). Reads nothing.
core::Status validate_transaction(const Transaction& tx);

// Refuses (Validation, "{member} '…' is not a journal of the company") a journal the company
// does not have. Every booking is checked with it inside its write transaction, and whatever
// names a journal to be booked into later (a template, an integration, a setting) is checked
// with it before it is saved, naming the member or key that holds it.
using db::require_journal;

// Refuses a company that has no row, with the refusal of the schema's company triggers (answered
// as 400 error.invalid_company_id, "Invalid company reference"). Every route that books for a
// company calls it before it reads accounts or relations, so that a mistyped company_id is named
// as what it is rather than as its first unknown account.
core::Status require_company(db::Executor& ex, std::string_view company_id);

// What one line names: an account (none for what is not a line, such as a template's own
// relation) and a relation (a blank one names none).
struct LineReference {
  std::optional<std::string_view> account_id;
  std::string_view relation_id;
};

// Refuses (Validation, "account '…' does not exist" / "relation '…' does not exist") the first
// reference whose account or relation the company does not have, in the order given. Every
// booking is checked with it inside its write transaction, and whatever is stored to be booked
// later (a template) is checked the same way before it is stored. The accounts found, with their
// descriptions, go to `accounts` when given.
core::Status check_references(db::Executor& ex, std::string_view company_id,
                              const std::vector<LineReference>& references,
                              std::vector<storage::AccountName>* accounts = nullptr);

// What create_transaction would refuse of the booking as it stands, read without writing: its
// validation, its journal, its accounts and relations, a closed stated period, in that order. For
// a caller that must not offer to store what the store would refuse; the store checks them all
// again in its own transaction.
core::Status check_storable(db::Executor& ex, const Transaction& tx);

// Work that must commit or roll back together with the stored booking (the approval gate, a
// reversal's own test). It runs inside the booking's write transaction and gets the new id.
using InTransaction = std::function<core::Status(db::Executor& tx, std::int64_t id)>;

// What the store does with the base amounts of a booking: settle them (settle_base_amounts: a
// foreign booking's lines are converted and the booking balances in the base currency, or it is
// refused), or keep them as given, for a reversal, which mirrors a stored booking line for line
// so that the two cancel out in the ledger even where the stored one does not balance.
enum class BaseAmounts { Settle, Mirrored };

// Validates, settles the base amounts (refusing a base amount beyond the bound on amounts,
// "Line {} has base_amount {} beyond the bound of …"), refuses a journal the company does not
// have (require_journal), then a line whose account, or whose relation when one is named, the
// company does not have ("account '{id}' does not exist", "relation '{id}' does not exist", for the
// first such line), refuses a closed stated period, and stores the booking with its lines under
// the company's next number, all in one BEGIN IMMEDIATE transaction: a booking that fails uses no
// number. `before` runs after the reference check inside that transaction (a refusal stores
// nothing), `after` once the booking is stored; either failing rolls everything back. Inside a
// transaction the caller holds open it joins it (the caller commits), so what the caller read
// before deciding on the booking stays as read until the booking is stored. The accounts the
// check found, with their descriptions, go to `accounts` when given.
core::Result<std::int64_t> create_transaction(db::Executor& ex, const Transaction& tx,
                                              const InTransaction& before = {},
                                              const InTransaction& after = {},
                                              std::vector<storage::AccountName>* accounts = nullptr,
                                              BaseAmounts base = BaseAmounts::Settle);

// Replaces header and lines of a stored booking (company and number kept), its base amounts
// settled as create_transaction settles them. Refuses a closed period, the stored one first,
// then the one the new state names, then a journal, and then a line on an account or relation,
// that the company does not have (as create_transaction); a number the company does not have is
// NotFound. `after` runs in the same write transaction once the new state is stored.
core::Status update_transaction(db::Executor& ex, const Transaction& tx,
                                const InTransaction& after = {});

// Stores a booking whose other rules its writer settles itself, in one write transaction (or
// the caller's): only the bound on amounts and the journal and reference checks of
// create_transaction, then the store under the next number. For the year-end close, which books
// into the year it closes whatever the state of its periods, and the audit-file import, which
// judges the periods of the whole file at once.
core::Result<std::int64_t> store_transaction(db::Executor& ex, const Transaction& tx);

// Moves lines of the selected bookings to `to_account`: every line, or with `from_account` only
// the lines on that account. Refuses, in the caller's transaction, an account the company does
// not have ("account '{id}' does not exist"). Answers the lines moved.
core::Result<std::int64_t> move_lines(db::Executor& ex, std::string_view company_id,
                                      const storage::BookingSelection& selection,
                                      std::string_view to_account,
                                      const std::optional<std::string>& from_account);

// Moves lines of the selected bookings by one mapping of accounts (see
// storage::move_selected_lines_by_account): each line once, so that moves that chain or swap
// move no line twice. Refuses, in the caller's transaction, a to_account the company does not
// have ("account '{id}' does not exist"). Answers the lines moved.
core::Result<std::int64_t> move_lines_by_account(db::Executor& ex, std::string_view company_id,
                                                 const storage::BookingSelection& selection,
                                                 const std::vector<storage::LineMove>& moves);

// Removes a booking with its lines and the rows that cascade with it. A booking in a closed
// period stays; a number the company does not have is NotFound.
core::Status delete_transaction(db::Executor& ex, std::string_view company_id,
                                std::int64_t id);

// A page of the company's bookings with their lines. A page or page size of 0 answers no rows,
// with the true total.
core::Result<db::PaginatedResult<Transaction>> list_transactions(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 const TransactionFilter& filter,
                                                                 const db::ListParams& params);

// The distinct fiscal years of the company's bookings, ascending.
core::Result<std::vector<std::int64_t>> fiscal_years(db::Executor& ex,
                                                     std::string_view company_id);

}  // namespace korvanta::journal
