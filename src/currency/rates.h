#pragma once
// The currency register, the dated exchange rates and the conversion of an amount at them.

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "currency/answer_records.h"
#include "currency/currency_records.h"
#include "currency/query_records.h"
#include "db/pool.h"

namespace korvanta::currency {

// ---- the register

core::Result<CurrencyList> list_currencies(db::Executor& ex);
// The code trimmed and upper-cased must be three bytes long ("error.currency.invalid_code").
core::Result<SavedCurrencyAnswer> save_currency(db::Executor& ex, const SaveCurrencyBody& body);
core::Result<ToggledAnswer> toggle_currency(db::Executor& ex, const ToggleCurrencyBody& body);
// EUR itself stays ("error.currency.cannot_delete_base").
core::Result<StatusAnswer> delete_currency(db::Executor& ex, const std::string& code);

// ---- rates

core::Result<RateList> list_rates(db::Executor& ex, const RateListQuery& q);
// The rate must be a decimal above 0 and the date a "%Y-%m-%d" date; codes are kept as sent.
core::Result<StatusAnswer> add_rate(db::Executor& ex, const SaveRateBody& body);

// The rate a pair holds on a day: the stored rate of (from, to) when it is a decimal above 0,
// else the stored rate of (to, from) under the same test with `inverse` set (the caller divides);
// none when neither direction has a usable rate.
struct PairRate {
  core::Decimal stored;
  bool inverse = false;
};
core::Result<std::optional<PairRate>> pair_rate(db::Executor& ex, std::string_view from,
                                                std::string_view to, std::string_view date);

core::Result<ConvertAnswer> convert(db::Executor& ex, const ConvertQuery& q);

}  // namespace korvanta::currency
