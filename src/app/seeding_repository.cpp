/*
 * Binds one seed row to an SQLite INSERT OR IGNORE on the caller's executor and returns the result
 * unexamined, leaving the caller to judge a failure.
 */
#include "app/seeding_repository.h"

namespace korvanta::app::storage {

db::DbResult<std::int64_t> insert_bank_profile(db::Executor& ex, const BankProfileSeed& p) {
  // Values bind by position, so their order must follow the column list. OR IGNORE also skips,
  // without an error, a row that breaks a NOT NULL or CHECK constraint.
  return ex.execute(
      "INSERT OR IGNORE INTO bank_profiles (id, name, description, delimiter, has_header, "
      "date_column, date_format, amount_column, description_column, counterparty_name_column, "
      "counterparty_iban_column, reference_column, amount_is_signed, credit_debit_column, "
      "is_builtin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,1)",
      {p.id, p.name, p.description, p.delimiter, p.has_header, p.date_column, p.date_format,
       p.amount_column, p.description_column, p.counterparty_name_column,
       p.counterparty_iban_column, p.reference_column, p.amount_is_signed,
       p.credit_debit_column});
}

db::DbResult<std::int64_t> insert_default_setting(db::Executor& ex, const SettingSeed& s) {
  // A default edited in the seed list does not reach a database that already holds that key.
  return ex.execute(
      "INSERT OR IGNORE INTO settings (company_id, key, value, description) "
      "VALUES ('default', ?1, ?2, ?3)",
      {s.key, s.value, s.description});
}

}  // namespace korvanta::app::storage
