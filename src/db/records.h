#pragma once
// The domain records of the books (VAT codes, journals, bookings and their lines, ledger
// accounts, relations, fiscal periods), their enumerations with the texts they are stored as,
// and the row readers that turn one result row into a record. They live in db::records, apart
// from the pool's own db::Transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::db::records {

// ---- enumerations -------------------------------------------------------------------------

enum class DebitCredit { Debit, Credit };
enum class AccountType { Balance, ProfitLoss };
enum class JournalType { Opening, Purchase, Sales, Bank, Cash, Memorial };
enum class PeriodStatus { Open, Closed };

// The stored text of each variant ("Debit", "ProfitLoss", "Memorial", "Closed", ...).
std::string_view to_text(DebitCredit v);
std::string_view to_text(AccountType v);
std::string_view to_text(JournalType v);
std::string_view to_text(PeriodStatus v);

// Exact, case-sensitive reads of the stored texts; nullopt for anything else.
std::optional<DebitCredit> debit_credit_from_text(std::string_view s);
std::optional<AccountType> account_type_from_text(std::string_view s);
std::optional<JournalType> journal_type_from_text(std::string_view s);
std::optional<PeriodStatus> period_status_from_text(std::string_view s);

// ---- records ------------------------------------------------------------------------------

struct VatCode {
  std::string company_id;
  std::string id;
  std::string description;
  core::Decimal rate;
  std::optional<std::string> to_pay_account_id;
  std::optional<std::string> to_claim_account_id;
  bool operator==(const VatCode&) const = default;
};

struct Journal {
  std::string company_id;
  std::string id;
  std::string description;
  JournalType journal_type = JournalType::Memorial;
  bool operator==(const Journal&) const = default;
};

struct TransactionLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  core::Date effective_date;
  std::string description;
  core::Decimal amount;  // never negative; the side is in debit_credit
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<core::Decimal> base_amount;  // in the company's base currency
  bool operator==(const TransactionLine&) const = default;
};

// A booking: its header and its lines.
struct Transaction {
  std::string company_id;
  std::int64_t id = 0;  // the booking number, per company
  std::string journal_id;
  std::string description;
  std::uint8_t period_number = 0;
  std::int32_t fiscal_year = 0;
  core::Date date;
  std::vector<TransactionLine> lines;
  std::optional<std::string> currency;  // absent for the base currency
  std::optional<core::Decimal> exchange_rate;
  std::optional<std::int64_t> reverses_id;
  bool operator==(const Transaction&) const = default;
};

struct LedgerAccount {
  std::string company_id;
  std::string id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
  bool operator==(const LedgerAccount&) const = default;
};

struct Address {
  std::string street;
  std::string city;
  std::string postal_code;
  std::string country;
  bool operator==(const Address&) const = default;
};

struct BankAccount {
  std::string account_nr;
  std::optional<std::string> bank_id;
  bool operator==(const BankAccount&) const = default;
};

// A customer or supplier.
struct Relation {
  std::string company_id;
  std::string id;
  std::string name;
  std::optional<std::string> contact;
  std::optional<std::string> telephone;
  std::optional<std::string> fax;
  std::optional<std::string> email;
  std::optional<std::string> website;
  std::optional<std::string> commerce_nr;
  std::string tax_registration_country;
  std::optional<std::string> tax_ident;
  Address street_address;
  std::optional<Address> postal_address;
  std::vector<BankAccount> bank_accounts;

  // Whether the relation may be stored: a name and an id that are not blank.
  core::Status validate() const;
  bool operator==(const Relation&) const = default;
};

struct FiscalPeriod {
  std::string company_id;
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  std::string description;
  core::Date start_date;
  core::Date end_date;
  PeriodStatus status = PeriodStatus::Open;
  bool operator==(const FiscalPeriod&) const = default;
};

// ---- paging -------------------------------------------------------------------------------

// Paging and sorting of a list call. Pages count from 1; each list maps sort_by through its
// own whitelist.
struct ListParams {
  std::optional<std::string> sort_by = std::nullopt;
  std::optional<std::string> sort_dir = std::nullopt;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

template <class T>
struct PaginatedResult {
  std::vector<T> items;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

// The row offset of a page, worked out so that nothing wraps: page 0 is read as page 1, and an
// offset past the signed 64-bit range is clamped to it (the page is then empty).
std::int64_t page_offset(const ListParams& params);

// ---- row readers --------------------------------------------------------------------------
// Each reads the columns of a whole-table row by name. A column that breaks its invariant
// (missing, NULL where the schema forbids it, the wrong storage class) is a Storage error.

core::Result<VatCode> row_to_vat_code(const db::Row& row);
core::Result<Journal> row_to_journal(const db::Row& row);
core::Result<Transaction> row_to_transaction(const db::Row& row);  // lines left empty
core::Result<TransactionLine> row_to_transaction_line(const db::Row& row);
core::Result<LedgerAccount> row_to_ledger_account(const db::Row& row);
core::Result<Relation> row_to_relation(const db::Row& row);  // bank accounts left empty
core::Result<BankAccount> row_to_bank_account(const db::Row& row);
core::Result<FiscalPeriod> row_to_fiscal_period(const db::Row& row);

// Maps every row in order; the first row that fails ends the list with its error.
template <class T, class Rows, class Reader>
core::Result<std::vector<T>> map_rows(const Rows& rows, Reader reader) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto rec = reader(row);
    if (!rec) return std::unexpected(std::move(rec.error()));
    out.push_back(std::move(*rec));
  }
  return out;
}

}  // namespace korvanta::db::records

namespace korvanta::db {

// A result of the access layer as a domain result: a failed statement becomes Storage with
// the error's display text.
template <class T>
core::Result<T> storage_result(DbResult<T> r) {
  if (!r) return std::unexpected(to_storage_error(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// The same, dropping a successful statement's value (the changed-row count).
template <class T>
core::Status storage_status(DbResult<T> r) {
  if (!r) return std::unexpected(to_storage_error(std::move(r.error())));
  return {};
}

// The single integer of a one-row query (a COUNT(*)), on a pool, a connection or a
// transaction.
template <class Executor>
core::Result<std::int64_t> fetch_count(Executor& ex, std::string_view sql, Params params) {
  auto row = ex.fetch_one(sql, params);
  if (!row) return std::unexpected(to_storage_error(std::move(row.error())));
  return storage_result(row->i64(0));
}

}  // namespace korvanta::db

// Unwraps a Result into `var`, or returns its error from the enclosing function.
#define KORVANTA_TRY(var, expr)                                                 \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error())); \
  auto var = std::move(*var##_result_)

// Returns the error of a Status-like result from the enclosing function.
#define KORVANTA_CHECK(expr)                                             \
  do {                                                                   \
    auto korvanta_check_result_ = (expr);                                \
    if (!korvanta_check_result_)                                         \
      return std::unexpected(std::move(korvanta_check_result_.error())); \
  } while (0)
