#pragma once
// Start-up seeding: the two pseudo-companies, the built-in bank profiles, the default settings
// of company default, then the permission catalogue and the system groups of every company.
// Only inserts what is missing, except the catalogue and the system groups' keys, which are
// rewritten at every start.

#include <optional>
#include <span>
#include <string_view>

#include "db/pool.h"

namespace korvanta::app {

struct BankProfileSeed {
  std::string_view id, name, description, delimiter;
  int has_header;
  int date_column;
  std::string_view date_format;
  int amount_column, description_column;
  std::optional<int> counterparty_name_column, counterparty_iban_column, reference_column;
  int amount_is_signed;
  std::optional<int> credit_debit_column;
};

struct SettingSeed {
  std::string_view key, value, description;
};

std::span<const BankProfileSeed> builtin_bank_profiles();
std::span<const SettingSeed> default_settings();

// The seeding step. Stops the process only when one of the two companies cannot be written;
// the other sub-steps stop at their first failing statement and start-up goes on.
void seed_defaults(const db::Pool& pool);

}  // namespace korvanta::app
