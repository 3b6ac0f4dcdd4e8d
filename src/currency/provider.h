#pragma once
// The outside exchange-rate provider: its descriptor, the fetch of one day's rates into
// exchange_rates and the sync of its currency list into the register. Its base address is the
// setting fx_provider_url of company default (administrators only write settings).

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "currency/answer_records.h"
#include "currency/query_records.h"
#include "db/pool.h"

namespace korvanta::currency {

ProviderList list_providers();

// One day's rates for a base currency, stored as the price of one unit of each currency in the
// base (the reciprocal of the provider's figure, six decimals).
core::Result<FetchAnswer> fetch_rates(db::Executor& ex, const RateFetchQuery& q);
// The provider's currencies that the register lacks, added switched off.
core::Result<SyncAnswer> sync_currencies(db::Executor& ex);

// The time limit of one provider request (connecting and the whole answer); tests shorten it.
std::chrono::milliseconds provider_time_limit();
void set_provider_time_limit(std::chrono::milliseconds limit);

// ---- the parts of a rates answer, apart for their tests

// What a rates answer says: its `date` member when that is a text, and the members of its
// `rates` object in order, each with its figure when the value is a JSON number that reads as a
// decimal (read from the number's own text, never through a double).
struct RatesAnswer {
  std::optional<std::string> date;
  struct Figure {
    std::string code;
    std::optional<core::Decimal> figure;
  };
  std::vector<Figure> rates;
};
// The JSON reader's message when the body is not JSON.
std::expected<RatesAnswer, std::string> read_rates_answer(std::string_view body);

// The stored rate of a provider figure: 1 / figure rounded half to even to exactly six
// decimals; none for a figure that is not above 0.
std::optional<std::string> stored_rate(const core::Decimal& figure);

}  // namespace korvanta::currency
