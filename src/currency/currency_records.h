#pragma once
// The request records of the currency routes (/api/v1/currency). Every body is read within the
// common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::currency {

// POST /currency/currencies.
struct SaveCurrencyBody {
  std::string code;  // trimmed and upper-cased by the route
  std::string name;
  std::optional<std::string> symbol;     // none: empty text
  std::optional<std::int32_t> decimals;  // none: 2
  std::optional<bool> active;            // none: true
};

// POST /currency/currencies/toggle.
struct ToggleCurrencyBody {
  std::string code;
  bool active = false;
};

// POST /currency/rates; rate and date are stored as sent.
struct SaveRateBody {
  std::string from_currency;
  std::optional<std::string> to_currency;  // none: EUR
  std::string rate;
  std::string date;
};

}  // namespace korvanta::currency

namespace korvanta {

template <>
inline constexpr auto json::schema<currency::SaveCurrencyBody> =
    json::record("SaveCurrencyBody", json::req(&currency::SaveCurrencyBody::code, "code"),
                 json::req(&currency::SaveCurrencyBody::name, "name"),
                 json::opt(&currency::SaveCurrencyBody::symbol, "symbol"),
                 json::opt(&currency::SaveCurrencyBody::decimals, "decimals"),
                 json::opt(&currency::SaveCurrencyBody::active, "active"));
template <>
inline constexpr auto json::schema<currency::ToggleCurrencyBody> =
    json::record("ToggleCurrencyBody", json::req(&currency::ToggleCurrencyBody::code, "code"),
                 json::req(&currency::ToggleCurrencyBody::active, "active"));
template <>
inline constexpr auto json::schema<currency::SaveRateBody> =
    json::record("SaveRateBody", json::req(&currency::SaveRateBody::from_currency, "from_currency"),
                 json::opt(&currency::SaveRateBody::to_currency, "to_currency"),
                 json::req(&currency::SaveRateBody::rate, "rate"),
                 json::req(&currency::SaveRateBody::date, "date"));

}  // namespace korvanta
