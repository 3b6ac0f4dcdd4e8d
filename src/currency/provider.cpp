/*
 * Talks to the outside rate service over HTTP and turns its JSON into stored rates and register
 * entries. A fetch takes the base address from the settings, builds one URL, streams the answer
 * through a SAX reader that collects date and figures, inverts the figures and saves them under
 * one day. The currency sync shares the address check, the client limits and the status check, but
 * parses its list into a JSON value. Failures on the provider's side come back as import errors;
 * an unknown provider is a validation error found before any request. The time limit is the only
 * mutable state kept between calls.
 */
#include "currency/provider.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "currency/repository.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "http/response.h"
#include "json/bounded.h"
#include "net/http_client.h"

namespace korvanta::currency {

namespace {

constexpr std::string_view kProviderId = "frankfurter";
constexpr std::string_view kDefaultApiUrl = "https://api.frankfurter.app";
constexpr std::string_view kDefaultSymbols = "USD,GBP,CHF,SEK,DKK,NOK,PLN,CZK,JPY,CNY";
// A rates or currency answer is a few kilobytes.
constexpr std::size_t kMaxAnswer = 1024 * 1024;

// Atomic, so a request may read it while another thread sets it; the next client built takes the
// new value.
std::atomic<std::int64_t> g_time_limit_ms{10'000};

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// The provider's base address without trailing slashes; only http and https are spoken.
std::expected<std::string, std::string> provider_base_url(db::Executor& ex) {
  std::string base = db::get_setting(ex, "default", "fx_provider_url", kDefaultApiUrl);
  auto url = net::parse_url(base);
  if (!url) return std::unexpected(url.error());
  if (url->scheme != "http" && url->scheme != "https")
    return std::unexpected(fmt::format("unsupported scheme {} in fx_provider_url", url->scheme));
  while (base.ends_with('/')) base.pop_back();
  // Without a trailing slash the callers can append /v1/... and get exactly one slash at the
  // joint.
  return base;
}

net::HttpClient provider_client() {
  net::ClientOptions options{};
  options.connect_timeout = provider_time_limit();
  options.total_timeout = provider_time_limit();
  options.max_response_bytes = kMaxAnswer;
  return net::HttpClient(options);
}

std::string status_text(int status) {
  std::string_view reason = http::reason_phrase(status);
  if (reason == "Unknown") return std::to_string(status);
  return fmt::format("{} {}", status, reason);
}

// Reads a rates answer as it streams past, keeping the text of each figure: the member `date`
// and the members of `rates` of the top-level object; everything else is skipped. It builds no
// value, and holds the answer to the nesting bound of every outside answer all the same.
class RatesReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  RatesAnswer answer;
  std::string error;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  // The parser reports negative integers here and the others through number_unsigned.
  bool number_integer(number_integer_t v) override {
    return scalar(core::Decimal(static_cast<std::int64_t>(v)));
  }
  bool number_unsigned(number_unsigned_t v) override {
    // By way of text, since values above the signed 64-bit maximum would change in the cast used
    // for negative ones.
    auto d = core::Decimal::parse(std::to_string(v));
    return scalar(d ? std::optional<core::Decimal>(*d) : std::nullopt);
  }
  bool number_float(number_float_t, const string_t& text) override {
    // The double is ignored; the number's own characters keep 1.0870 as 1.0870, trailing zero
    // included.
    auto d = core::Decimal::parse_json_text(text);
    return scalar(d ? std::optional<core::Decimal>(*d) : std::nullopt);
  }
  bool string(string_t& s) override {
    if (depth_ == 1 && top_object_ && top_key_ == "date") {
      answer.date = s;
      return true;
    }
    return scalar(std::nullopt);
  }
  bool binary(binary_t&) override { return scalar(std::nullopt); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1 && top_object_) top_key_ = k;
    if (depth_ == 2 && in_rates_) rate_key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // A value that is not a container, at the current depth.
  bool scalar(std::optional<core::Decimal> figure) {
    if (depth_ == 1 && top_object_) {
      // A later member of the same name replaces what an earlier one said.
      if (top_key_ == "date") answer.date.reset();
      if (top_key_ == "rates") answer.rates.clear();
    } else if (depth_ == 2 && in_rates_) {
      answer.rates.push_back({rate_key_, std::move(figure)});
    }
    return true;
  }
  bool open(bool object) {
    // Tested before the counter rises: with 128 containers open, the 129th is refused. Returning
    // false ends the parse, and the message set here is the one read_rates_answer returns.
    if (depth_ >= json::Reader::kDefaultBudget) {
      error = "nested deeper than " + std::to_string(json::Reader::kDefaultBudget) + " levels";
      return false;
    }
    if (depth_ == 0) {
      top_object_ = object;
    } else if (depth_ == 1 && top_object_) {
      if (top_key_ == "date") answer.date.reset();
      if (top_key_ == "rates") {
        answer.rates.clear();
        in_rates_ = object;
      }
    } else if (depth_ == 2 && in_rates_) {
      // A nested value counts once, as a member without a figure; what it holds lies at depth 3 or
      // more and is passed over.
      answer.rates.push_back({rate_key_, std::nullopt});
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    // Back at depth 1 the rates object, if it was open, has ended. Without this reset the members
    // of a later object beside it would be added as rates.
    if (depth_ == 1) in_rates_ = false;
    return true;
  }

  // Counts the open containers: 1 is inside the top-level value, 2 inside one of its members. For
  // {"rates":{"USD":1.08}} the two objects raise it to 2, key() notes rates and then USD, and the
  // number reaches scalar(), which appends USD with 1.08.
  int depth_ = 0;
  bool top_object_ = false;
  bool in_rates_ = false;
  std::string top_key_, rate_key_;
};

}  // namespace

std::chrono::milliseconds provider_time_limit() {
  return std::chrono::milliseconds(g_time_limit_ms.load());
}
void set_provider_time_limit(std::chrono::milliseconds limit) {
  g_time_limit_ms.store(limit.count());
}

ProviderList list_providers() {
  return ProviderList{{Provider{
      std::string(kProviderId), "ECB via Frankfurter",
      "Daily exchange rates from the European Central Bank. Free, no API key needed.",
      "https://www.frankfurter.app", false}}};
}

std::expected<RatesAnswer, std::string> read_rates_answer(std::string_view body) {
  RatesReader reader;
  if (!nlohmann::json::sax_parse(body, &reader)) return std::unexpected(reader.error);
  return std::move(reader.answer);
}

std::optional<std::string> stored_rate(const core::Decimal& figure) {
  if (!(figure > core::Decimal(0))) return std::nullopt;
  auto rate = core::Decimal(1).checked_div(figure);
  if (!rate) return std::nullopt;
  // round picks the value, rescale then pads to six places: 0.8 gives 1.25 and is stored as
  // 1.250000, while 1.08 gives 0.925926.
  auto six = rate->round(6).rescale(6);
  if (!six) return std::nullopt;
  return six->to_string();
}

core::Result<FetchAnswer> fetch_rates(db::Executor& ex, const RateFetchQuery& q) {
  const std::string provider = q.provider.value_or(std::string(kProviderId));
  const std::string base = q.base.value_or("EUR");
  const std::string date = q.date.value_or("latest");
  const std::string symbols = q.currencies.value_or(std::string(kDefaultSymbols));
  if (provider != kProviderId)
    return core::fail(core::DomainError::validation(
        fmt::format("Unknown provider: {}. Available: frankfurter", provider)));

  auto base_url = provider_base_url(ex);
  if (!base_url) return core::fail(import_error("Could not fetch rates: " + base_url.error()));
  const std::string path = date == "latest" ? "/v1/latest" : "/v1/" + net::percent_encode(date);
  const std::string url = fmt::format("{}{}?base={}&symbols={}", *base_url, path,
                                      net::percent_encode(base), net::percent_encode(symbols));
  auto reply = provider_client().get(url);
  if (!reply)
    return core::fail(import_error("Could not fetch rates: " + reply.error().message));
  if (reply->status < 200 || reply->status > 299)
    return core::fail(import_error(
        fmt::format("Provider returned error {}: {}", status_text(reply->status), url)));
  auto answer = read_rates_answer(reply->body);
  if (!answer) return core::fail(import_error("Invalid JSON: " + answer.error()));

  // Lookups compare dates as texts: rows are stored under a real day, the one the answer names,
  // else the one asked for.
  std::optional<core::Date> day;
  // Asked for a Sunday, an answer that names the Friday before is stored under Friday. Only if it
  // names no readable day does the requested one count, and latest is no day, so that case ends in
  // the error below.
  if (answer->date)
    if (auto d = core::Date::parse(*answer->date)) day = *d;
  if (!day && date != "latest")
    if (auto d = core::Date::parse(date)) day = *d;
  if (!day) return core::fail(import_error("Provider answer names no date for its rates"));
  const std::string stored_date = day->to_string();
  std::int64_t saved = 0;
  for (const auto& [code, figure] : answer->rates) {
    if (!figure) continue;
    auto rate = stored_rate(*figure);
    if (!rate) continue;
    // The order is from, to: one unit of code is worth rate units of base, the inverse of the
    // provider's direction. Rows go in one by one, and no transaction is opened here.
    KORVANTA_CHECK(storage::save_rate(ex, code, base, *rate, stored_date));
    ++saved;
  }
  return FetchAnswer{"fetched", provider, "European Central Bank (ECB)", stored_date, saved};
}

core::Result<SyncAnswer> sync_currencies(db::Executor& ex) {
  auto base_url = provider_base_url(ex);
  if (!base_url)
    return core::fail(import_error("Could not fetch currencies: " + base_url.error()));
  const std::string url = *base_url + "/v1/currencies";
  auto reply = provider_client().get(url);
  if (!reply)
    return core::fail(import_error("Could not fetch currencies: " + reply.error().message));
  // An error answer's body is the provider's message, not its list.
  if (reply->status < 200 || reply->status > 299)
    return core::fail(import_error(
        fmt::format("Provider returned error {}: {}", status_text(reply->status), url)));
  auto list = json::parse_bounded<nlohmann::json>(reply->body);
  if (!list) return core::fail(import_error(fmt::format("Invalid JSON: {}", list.error().text)));
  bool texts = list->is_object();
  // The whole list is checked before the first insert, so a single value that is no text means
  // nothing is added; it also keeps get<std::string>() below from throwing.
  for (auto it = list->begin(); texts && it != list->end(); ++it) texts = it->is_string();
  if (!texts)
    return core::fail(import_error("Invalid JSON: expected an object of currency names"));
  SyncAnswer out{"synced", static_cast<std::int64_t>(list->size()), 0};
  for (auto it = list->begin(); it != list->end(); ++it) {
    // added is false for a code the register already has, which then counts only in
    // total_available.
    KORVANTA_TRY(added, storage::add_currency_if_missing(ex, it.key(), it->get<std::string>()));
    if (added) ++out.added;
  }
  return out;
}

}  // namespace korvanta::currency
