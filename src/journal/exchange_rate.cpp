#include "journal/exchange_rate.h"

#include <fmt/format.h>

#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/transaction_repository.h"

namespace korvanta::journal {

namespace {

core::DomainError rate_not_found(const std::string& currency, const std::string& date) {
  return core::DomainError::validation(
      fmt::format("error.currency.rate_not_found|currency={}&date={}", currency, date));
}

core::Result<core::Decimal> look_up_rate(db::Pool& pool, const std::string& currency,
                                         const std::string& base, const std::string& date) {
  KORVANTA_TRY(direct, storage::latest_rate(pool, currency, base, date));
  if (direct) {
    auto rate = direct->rate ? core::Decimal::parse(*direct->rate) : std::unexpected(std::string());
    if (!rate) return core::fail(rate_not_found(currency, date));
    return *rate;
  }
  KORVANTA_TRY(inverse, storage::latest_rate(pool, base, currency, date));
  if (!inverse) return core::fail(rate_not_found(currency, date));
  auto stored =
      inverse->rate ? core::Decimal::parse(*inverse->rate) : std::unexpected(std::string());
  // An unreadable or zero inverse rate converts one to one rather than dividing by nothing.
  if (!stored || stored->is_zero()) return core::Decimal(1);
  auto rate = core::Decimal(1).checked_div(*stored);
  if (!rate) return core::fail(rate_not_found(currency, date));
  return rate->round(8);
}

}  // namespace

core::Status apply_exchange_rate(db::Pool& pool, Transaction& tx) {
  auto in_base_currency = [&] {
    tx.currency.reset();
    tx.exchange_rate.reset();
    for (auto& line : tx.lines) line.base_amount.reset();
  };
  // A booking that names no currency is in the base currency, whichever that is.
  if (!tx.currency || tx.currency->empty()) {
    in_base_currency();
    return {};
  }
  const std::string base = db::get_setting(pool, "default", "base_currency", "EUR");
  if (*tx.currency == base) {
    in_base_currency();
    return {};
  }
  core::Decimal rate;
  if (tx.exchange_rate) {
    rate = *tx.exchange_rate;
  } else {
    KORVANTA_TRY(found, look_up_rate(pool, *tx.currency, base, tx.date.to_string()));
    rate = found;
  }
  // A rate of zero or below would book every line at nothing or at a negative value.
  if (rate.is_negative() || rate.is_zero())
    return core::fail(core::DomainError::validation(
        fmt::format("exchange_rate must be greater than 0, got {}", rate.to_string())));
  tx.exchange_rate = rate;
  for (auto& line : tx.lines) {
    if (line.base_amount) {
      if (line.base_amount->is_negative())
        return core::fail(core::DomainError::validation(
            fmt::format("Line {} has negative base_amount {}", line.line_nr,
                        line.base_amount->to_string())));
      continue;
    }
    auto converted = line.amount.checked_mul(rate);
    if (!converted)
      return core::fail(core::DomainError::validation(
          fmt::format("Line {}: amount times exchange rate is too large", line.line_nr)));
    line.base_amount = converted->round(2);
  }
  return {};
}

core::Decimal parse_decimals(const std::vector<std::string>& texts) {
  core::Decimal sum;
  for (const auto& t : texts) {
    auto value = core::Decimal::parse(core::trim(t));
    if (!value) continue;
    if (auto next = sum.checked_add(*value)) sum = *next;
  }
  return sum;
}

}  // namespace korvanta::journal
