/*
 * Keeps the currency register and the dated rates, and converts amounts at those rates. The
 * register and rate calls check or default their input, then hand it to one storage statement on
 * the caller's executor, so they run inside whatever transaction the caller holds. Conversion goes
 * through pair_rate, which tries the stored pair first and the opposite pair second. The rate test
 * used before storing is used again on each rate read back.
 */
#include "currency/rates.h"

#include <fmt/format.h>

#include "core/date.h"
#include "core/text.h"
#include "currency/repository.h"

namespace korvanta::currency {

namespace {

// A stored rate text that can price anything: a decimal above 0. Anything else (0, a decimal
// comma, an empty text) would turn every amount into 0 or worse.
std::optional<core::Decimal> usable_rate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto rate = core::Decimal::parse(*text);
  if (!rate || !(*rate > core::Decimal(0))) return std::nullopt;
  return *rate;
}

core::DomainError too_large() {
  return core::DomainError::validation("Converted amount is out of range");
}

}  // namespace

core::Result<CurrencyList> list_currencies(db::Executor& ex) {
  KORVANTA_TRY(items, storage::list_currencies(ex));
  return CurrencyList{std::move(items)};
}

core::Result<SavedCurrencyAnswer> save_currency(db::Executor& ex, const SaveCurrencyBody& body) {
  std::string code = core::to_upper(core::trim(body.code));
  // Three bytes, whatever they are: the register holds codes of its own making too.
  if (code.size() != 3)
    return core::fail(core::DomainError::validation("error.currency.invalid_code"));
  // Storage rewrites the whole row, so a field left out of the body falls back to its default here
  // instead of keeping its stored value: saving a switched-off currency without `active` switches
  // it on again.
  Currency row{code, body.name, body.symbol.value_or(""), body.decimals.value_or(2),
               body.active.value_or(true)};
  KORVANTA_CHECK(storage::save_currency(ex, row));
  return SavedCurrencyAnswer{"saved", std::move(code)};
}

core::Result<ToggledAnswer> toggle_currency(db::Executor& ex, const ToggleCurrencyBody& body) {
  KORVANTA_CHECK(storage::set_currency_active(ex, body.code, body.active));
  return ToggledAnswer{"updated", body.code, body.active};
}

core::Result<StatusAnswer> delete_currency(db::Executor& ex, const std::string& code) {
  // Rates and conversions fall back to EUR when no target is sent, so its row must stay.
  if (code == "EUR")
    return core::fail(core::DomainError::validation("error.currency.cannot_delete_base"));
  KORVANTA_CHECK(storage::delete_currency(ex, code));
  return StatusAnswer{"deleted"};
}

core::Result<RateList> list_rates(db::Executor& ex, const RateListQuery& q) {
  KORVANTA_TRY(items, storage::list_rates(ex, q.from));
  return RateList{std::move(items)};
}

core::Result<StatusAnswer> add_rate(db::Executor& ex, const SaveRateBody& body) {
  if (!usable_rate(body.rate))
    return core::fail(core::DomainError::validation("error.currency.invalid_rate"));
  // Lookups compare dates as texts, so only the one written form of a real day may be stored.
  auto date = core::Date::parse(body.date);
  // Comparing the printed date with the input refuses other spellings. As a text "2024-1-5" sorts
  // after "2024-01-31", and latest_rate would pick the wrong row.
  if (!date || date->to_string() != body.date)
    return core::fail(core::DomainError::validation("error.currency.invalid_date"));
  KORVANTA_CHECK(storage::save_rate(ex, body.from_currency, body.to_currency.value_or("EUR"),
                                    body.rate, body.date));
  return StatusAnswer{"saved"};
}

core::Result<std::optional<PairRate>> pair_rate(db::Executor& ex, std::string_view from,
                                                std::string_view to, std::string_view date) {
  // Only the latest row on or before the date is tried in each direction. A usable direct rate
  // from January wins over an inverse one from March, and an unusable latest direct rate leads to
  // the inverse, not to an older direct row.
  KORVANTA_TRY(direct, storage::latest_rate(ex, from, to, date));
  if (auto rate = usable_rate(direct)) return std::optional<PairRate>(PairRate{*rate, false});
  KORVANTA_TRY(inverse, storage::latest_rate(ex, to, from, date));
  if (auto rate = usable_rate(inverse)) return std::optional<PairRate>(PairRate{*rate, true});
  return std::optional<PairRate>{};
}

core::Result<ConvertAnswer> convert(db::Executor& ex, const ConvertQuery& q) {
  const std::string to = q.to.value_or("EUR");
  // Sorts after the dates in ordinary use, so without a date the newest stored rate applies.
  const std::string date = q.date.value_or("9999-12-31");
  auto amount = core::Decimal::parse(q.amount);
  if (!amount)
    return core::fail(
        core::DomainError::validation(fmt::format("Invalid amount: {}", amount.error())));
  // The same currency needs no stored rate, so this answers before the lookup could fail with not
  // found.
  if (q.from == to) return ConvertAnswer{*amount, core::Decimal(1), *amount};

  KORVANTA_TRY(found, pair_rate(ex, q.from, to, date));
  if (!found)
    return core::fail(
        core::DomainError::not_found("Exchange rate", fmt::format("{} -> {}", q.from, to)));
  if (!found->inverse) {
    auto converted = amount->checked_mul(found->stored);
    if (!converted) return core::fail(too_large());
    return ConvertAnswer{*amount, found->stored, *converted};
  }
  // The amount is multiplied by the unrounded quotient and rounding to 6 places comes last. With 3
  // stored for the opposite pair, 300 converts to 100, while the rounded rate 0.333333 would give
  // 99.9999.
  auto rate = core::Decimal(1).checked_div(found->stored);
  if (!rate) return core::fail(too_large());
  auto converted = amount->checked_mul(*rate);
  if (!converted) return core::fail(too_large());
  return ConvertAnswer{*amount, rate->round(6), converted->round(6)};
}

}  // namespace korvanta::currency
