#pragma once
// The CSV reader of bank exports: one file, read by the column layout of a bank profile, into
// a statement file with one statement.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/statement.h"
#include "core/error.h"

namespace korvanta::bank {

// One row of bank_profiles as the system handles it.
struct BankProfile {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string delimiter;
  bool has_header = true;
  std::int32_t date_column = 0;
  std::string date_format;
  std::int32_t amount_column = 1;
  std::int32_t description_column = 2;
  std::optional<std::int32_t> counterparty_name_column;
  std::optional<std::int32_t> counterparty_iban_column;
  std::optional<std::int32_t> reference_column;
  bool amount_is_signed = true;
  std::optional<std::int32_t> credit_debit_column;
  bool is_builtin = false;
};

namespace csv_bank {

// The layout used when the requested profile does not exist: comma, header, date, amount
// (signed), description, counterparty name and IBAN in columns 0 to 4.
BankProfile default_profile();

// The fields of one line split at the delimiter (the UTF-8 bytes of one character): RFC 4180 quoting (a delimiter inside quotes does not split, "" is one
// quote inside a quoted field), a quote elsewhere is an ordinary character.
std::vector<std::string> split_fields(std::string_view line, std::string_view delimiter);

// Reads a date by a strftime-style format (%Y, %m, %d, %y, %e, %%; a blank matches any run of
// white space); the whole text must match. Errors are the reason texts of the CSV messages.
std::expected<core::Date, std::string> parse_date(std::string_view text, std::string_view format);

// The whole file (UTF-8 text) by the profile; the account IBAN is the statement's own.
core::Result<BankStatementFile> parse_csv(std::string_view text, const BankProfile& profile,
                                          std::string_view account_iban);

}  // namespace csv_bank
}  // namespace korvanta::bank
