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
  tx.exchange_rate = rate;
  return settle_base_amounts(tx);
}

core::Status settle_base_amounts(Transaction& tx) {
  const bool foreign = tx.currency && !tx.currency->empty() && tx.exchange_rate;
  // A rate of zero or below would book every line at nothing or at a negative value.
  if (foreign && (tx.exchange_rate->is_negative() || tx.exchange_rate->is_zero()))
    return core::fail(core::DomainError::validation(fmt::format(
        "exchange_rate must be greater than 0, got {}", tx.exchange_rate->to_string())));
  std::vector<bool> converted(tx.lines.size(), false);
  bool any_base = false;
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    auto& line = tx.lines[i];
    if (line.base_amount) {
      if (line.base_amount->is_negative())
        return core::fail(core::DomainError::validation(
            fmt::format("Line {} has negative base_amount {}", line.line_nr,
                        line.base_amount->to_string())));
      any_base = true;
      continue;
    }
    if (!foreign) continue;
    auto value = line.amount.checked_mul(*tx.exchange_rate);
    if (!value)
      return core::fail(core::DomainError::validation(
          fmt::format("Line {}: amount times exchange rate is too large", line.line_nr)));
    line.base_amount = value->round(2);
    converted[i] = true;
    any_base = true;
  }
  // A booking without base amounts counts at its own amounts.
  if (!any_base) return {};

  // The ledger sums a line's base amount where it has one and its own amount otherwise.
  core::Decimal debit, credit, own_debit, own_credit;
  std::size_t rounded = 0;
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    const auto& line = tx.lines[i];
    const bool is_debit = line.debit_credit == DebitCredit::Debit;
    auto& total = is_debit ? debit : credit;
    auto& own = is_debit ? own_debit : own_credit;
    auto sum = total.checked_add(line.base_amount.value_or(line.amount));
    auto own_sum = own.checked_add(line.amount);
    if (!sum || !own_sum)
      return core::fail(core::DomainError::validation(
          fmt::format("Line {}: the total of the booking is too large", line.line_nr)));
    total = *sum;
    own = *own_sum;
    if (converted[i]) ++rounded;
  }
  // A booking whose own amounts do not balance is the validation's to refuse, with its own
  // totals; its base amounts say nothing more.
  if (own_debit != own_credit) return {};
  auto unbalanced = [&] {
    return core::fail(core::DomainError::validation(
        fmt::format("Base amounts do not balance: debit {}, credit {}", debit.to_string(),
                    credit.to_string())));
  };
  if (debit == credit) return {};
  // Each converted line was rounded by at most half a cent, so the lines rounded apart by no
  // more than that many half cents; a larger difference lies in amounts the caller gave.
  const core::Decimal difference = (debit - credit).abs();
  const core::Decimal half_cent = *core::Decimal::from_scaled(5, 3);
  auto allowed = half_cent.checked_mul(core::Decimal(static_cast<std::int64_t>(rounded)));
  if (!allowed || difference > *allowed) return unbalanced();

  // The difference goes to the largest converted line of the short side, so the booking's
  // figures stay as close to amount times rate as two decimals allow. A short side without a
  // converted line gives the long side's largest converted line less instead.
  const DebitCredit short_side = debit < credit ? DebitCredit::Debit : DebitCredit::Credit;
  auto largest_converted = [&](DebitCredit side) -> TransactionLine* {
    TransactionLine* found = nullptr;
    for (std::size_t i = 0; i < tx.lines.size(); ++i)
      if (converted[i] && tx.lines[i].debit_credit == side &&
          (!found || *tx.lines[i].base_amount > *found->base_amount))
        found = &tx.lines[i];
    return found;
  };
  if (auto* line = largest_converted(short_side)) {
    line->base_amount = *line->base_amount + difference;
  } else {
    auto* other = largest_converted(short_side == DebitCredit::Debit ? DebitCredit::Credit
                                                                     : DebitCredit::Debit);
    if (!other || *other->base_amount < difference) return unbalanced();
    other->base_amount = *other->base_amount - difference;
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
