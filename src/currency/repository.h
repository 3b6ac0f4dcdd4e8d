#pragma once
// The statements on the installation-wide currency tables: the register (currencies) and the
// dated rates (exchange_rates). Neither table has a company.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "currency/answer_records.h"
#include "db/pool.h"

namespace korvanta::currency::storage {

// Every row, switched on or off, by code.
core::Result<std::vector<Currency>> list_currencies(db::Executor& ex);
// Inserts the row, or rewrites all five columns of the row with that code.
core::Status save_currency(db::Executor& ex, const Currency& c);
// Sets active on the row with exactly this code; a code no row has changes nothing.
core::Status set_currency_active(db::Executor& ex, std::string_view code, bool active);
core::Status delete_currency(db::Executor& ex, std::string_view code);
// Adds a switched-off row (the code as symbol, 2 decimals) when the code is not registered;
// answers whether it did.
core::Result<bool> add_currency_if_missing(db::Executor& ex, std::string_view code,
                                           std::string_view name);

// At most 100 rows, newest date first, then by from_currency; only from_currency `from` when
// given.
core::Result<std::vector<ExchangeRate>> list_rates(db::Executor& ex,
                                                   const std::optional<std::string>& from);
// Inserts the rate, replacing the row of the same (from, to, date) with a new id.
core::Status save_rate(db::Executor& ex, std::string_view from, std::string_view to,
                       std::string_view rate, std::string_view date);
// The rate text of the row of the pair with the greatest date on or before `date` (dates
// compared as texts, codes exactly); none when the pair has no such row.
core::Result<std::optional<std::string>> latest_rate(db::Executor& ex, std::string_view from,
                                                     std::string_view to, std::string_view date);

}  // namespace korvanta::currency::storage
