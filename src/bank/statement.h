#pragma once
// The statement model that every bank-file reader produces (CSV, MT940, CAMT.053), the
// matcher fills in and the import answers as JSON; and the dedup hash that identifies a bank
// line across uploads in the staging table.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "json/record.h"

namespace korvanta::bank {

// Which reader produced a file.
enum class SourceFormat { Camt053, Mt940, Csv };

// The side of a bank line seen from the account holder: Credit is money coming in, Debit money
// leaving. Not the journal's DebitCredit, though both travel as "Debit" and "Credit".
enum class CreditDebit { Credit, Debit };

std::string_view side_text(CreditDebit side);

// The most entries one statement file may hold. The import's answer lists every entry, and each
// costs about a kilobyte while it is read, matched and answered, so a file of very short lines
// would otherwise take memory many times its own size. A year of 300 lines on every working day
// is under 80 000; bank exports are monthly or daily statements well below that.
inline constexpr std::size_t kMaxEntriesPerFile = 100000;

struct BankEntry {
  std::optional<std::string> entry_id;
  core::Date date;
  std::optional<core::Date> value_date;
  // Without direction: the side alone tells which way the money went.
  core::Decimal amount;
  CreditDebit credit_debit = CreditDebit::Credit;
  std::optional<std::string> counterparty_name;
  std::optional<std::string> counterparty_iban;
  std::optional<std::string> counterparty_bic;
  std::string description;
  std::optional<std::string> reference;
  std::optional<std::string> transaction_type;
  // The matcher's proposals; a reader leaves them empty and the confidence at 0.
  std::optional<std::string> matched_relation_id;
  std::optional<std::string> matched_account_id;
  float match_confidence = 0.0f;
  bool booked = false;
  std::optional<std::string> matched_invoice_ref;
  std::optional<std::string> match_open_item_reason;
};

struct BankStatement {
  std::string account_iban;
  std::optional<std::string> account_name;
  std::string currency = "EUR";
  core::Decimal opening_balance;
  core::Decimal closing_balance;
  std::optional<core::Date> from_date;
  std::optional<core::Date> to_date;
  std::vector<BankEntry> entries;
};

struct BankStatementFile {
  std::vector<BankStatement> statements;
  SourceFormat source_format = SourceFormat::Csv;
};

// SHA-256, as 64 lower-case hex digits, of company, date, amount, side and description joined
// with "|" (nothing escaped, nothing trimmed).
std::string dedup_hash(std::string_view company_id, std::string_view date,
                       std::string_view amount, std::string_view side,
                       std::string_view description);

}  // namespace korvanta::bank

namespace korvanta {

template <>
inline constexpr auto json::schema<bank::SourceFormat> =
    json::enumeration<bank::SourceFormat>("SourceFormat", "Camt053", "Mt940", "Csv");
template <>
inline constexpr auto json::schema<bank::CreditDebit> =
    json::enumeration<bank::CreditDebit>("CreditDebit", "Credit", "Debit");

template <>
inline constexpr auto json::schema<bank::BankEntry> = json::record(
    "BankEntry", json::opt(&bank::BankEntry::entry_id, "entry_id"),
    json::req(&bank::BankEntry::date, "date"),
    json::opt(&bank::BankEntry::value_date, "value_date"),
    json::req(&bank::BankEntry::amount, "amount"),
    json::req(&bank::BankEntry::credit_debit, "credit_debit"),
    json::opt(&bank::BankEntry::counterparty_name, "counterparty_name"),
    json::opt(&bank::BankEntry::counterparty_iban, "counterparty_iban"),
    json::opt(&bank::BankEntry::counterparty_bic, "counterparty_bic"),
    json::req(&bank::BankEntry::description, "description"),
    json::opt(&bank::BankEntry::reference, "reference"),
    json::opt(&bank::BankEntry::transaction_type, "transaction_type"),
    json::opt(&bank::BankEntry::matched_relation_id, "matched_relation_id"),
    json::opt(&bank::BankEntry::matched_account_id, "matched_account_id"),
    json::req(&bank::BankEntry::match_confidence, "match_confidence"),
    json::req(&bank::BankEntry::booked, "booked"),
    json::opt_tail(&bank::BankEntry::matched_invoice_ref, "matched_invoice_ref").omit(),
    json::opt_tail(&bank::BankEntry::match_open_item_reason, "match_open_item_reason").omit());

template <>
inline constexpr auto json::schema<bank::BankStatement> = json::record(
    "BankStatement", json::req(&bank::BankStatement::account_iban, "account_iban"),
    json::opt(&bank::BankStatement::account_name, "account_name"),
    json::req(&bank::BankStatement::currency, "currency"),
    json::req(&bank::BankStatement::opening_balance, "opening_balance"),
    json::req(&bank::BankStatement::closing_balance, "closing_balance"),
    json::opt(&bank::BankStatement::from_date, "from_date"),
    json::opt(&bank::BankStatement::to_date, "to_date"),
    json::req(&bank::BankStatement::entries, "entries"));

template <>
inline constexpr auto json::schema<bank::BankStatementFile> = json::record(
    "BankStatementFile", json::req(&bank::BankStatementFile::statements, "statements"),
    json::req(&bank::BankStatementFile::source_format, "source_format"));

}  // namespace korvanta
