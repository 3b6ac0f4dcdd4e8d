/*
 * Holds the SQL for the currency register and the exchange rates, with every value bound as a
 * parameter. Reads turn rows into records or a single text, and writes answer a status, or whether
 * a row was added. Codes, rates and dates are stored and compared as given, so checks and
 * normalising belong to the caller.
 */
#include "currency/repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::currency::storage {

core::Result<std::vector<Currency>> list_currencies(db::Executor& ex) {
  return db::fetch_records<Currency>(
      ex, "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code");
}

core::Status save_currency(db::Executor& ex, const Currency& c) {
  // A replace removes the old row and inserts a new one, so a column missing from this list would
  // lose its stored value.
  return db::run(ex,
                 "INSERT OR REPLACE INTO currencies (code, name, symbol, decimals, active) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)",
                 {c.code, c.name, c.symbol, c.decimals, c.active});
}

core::Status set_currency_active(db::Executor& ex, std::string_view code, bool active) {
  return db::run(ex, "UPDATE currencies SET active = ?1 WHERE code = ?2", {active, code});
}

core::Status delete_currency(db::Executor& ex, std::string_view code) {
  return db::run(ex, "DELETE FROM currencies WHERE code = ?1", {code});
}

core::Result<bool> add_currency_if_missing(db::Executor& ex, std::string_view code,
                                           std::string_view name) {
  // Calls execute directly because the number of changed rows is the answer: 1 for a new code, 0
  // when the insert was ignored. An existing row keeps its name, symbol and active flag.
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "INSERT OR IGNORE INTO currencies (code, name, symbol, decimals, "
                            "active) VALUES (?1, ?2, ?1, 2, 0)",
                            {code, name})));
  return changed > 0;
}

core::Result<std::vector<ExchangeRate>> list_rates(db::Executor& ex,
                                                   const std::optional<std::string>& from) {
  // ?1 tells whether a filter was given. Without one it is 0, the first condition holds for each
  // row and ?2 plays no part.
  return db::fetch_records<ExchangeRate>(
      ex,
      "SELECT id, from_currency, to_currency, rate, date FROM exchange_rates WHERE ?1 = 0 OR "
      "from_currency = ?2 ORDER BY date DESC, from_currency ASC LIMIT 100",
      {from.has_value(), from.value_or("")});
}

core::Status save_rate(db::Executor& ex, std::string_view from, std::string_view to,
                       std::string_view rate, std::string_view date) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO exchange_rates (from_currency, to_currency, rate, date) "
                 "VALUES (?1, ?2, ?3, ?4)",
                 {from, to, rate, date});
}

core::Result<std::optional<std::string>> latest_rate(db::Executor& ex, std::string_view from,
                                                     std::string_view to, std::string_view date) {
  // The cast hands the rate over as text for decimal parsing. With rows dated 2024-01-10 and
  // 2024-02-10, asking for 2024-02-01 gives the January rate.
  return db::fetch_text(ex,
                        "SELECT CAST(rate AS TEXT) AS rate FROM exchange_rates WHERE from_currency "
                        "= ?1 AND to_currency = ?2 AND date <= ?3 ORDER BY date DESC LIMIT 1",
                        "rate", {from, to, date});
}

}  // namespace korvanta::currency::storage
