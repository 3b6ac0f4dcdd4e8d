/*
 * Plain aggregates carry what the currency routes send out, and the specialisations below them tie
 * the members to the names used in JSON and in database rows. A function fills a struct, and
 * json::schema settles which members reach the client and under which names. Only Currency and
 * ExchangeRate also have a db::row_schema, so those two structs serve both for reading rows and
 * for answering. The outside names are string literals, so renaming a C++ member leaves them
 * alone, while a new member stays unsent until it is listed.
 */
#pragma once
// The answers of the currency routes and the stored rows they are made of.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "db/row_schema.h"
#include "journal/approval_gate.h"
#include "json/record.h"

namespace korvanta::currency {

// One row of the register.
struct Currency {
  std::string code;
  std::string name;
  std::string symbol;
  // Wider than the 32-bit value a save request carries, so any such value fits. 2 is also what a
  // save request without decimals means.
  std::int64_t decimals = 2;
  bool active = true;
};
struct CurrencyList {
  std::vector<Currency> items;
};

// One row of exchange_rates: from `date` on, one unit of from_currency is worth `rate` units of
// to_currency.
struct ExchangeRate {
  std::int64_t id = 0;
  std::string from_currency;
  std::string to_currency;
  // Decimal text, not a floating-point number, so no digits are lost on the way out. A provider
  // figure of 1.08 dollars for one euro is held as from USD, to EUR, rate 0.925926.
  std::string rate;
  // Lookups compare this as text, which gives calendar order only for zero-padded year-month-day
  // dates such as 2024-03-15.
  std::string date;
};
struct RateList {
  std::vector<ExchangeRate> items;
};

struct ConvertAnswer {
  core::Decimal amount;
  core::Decimal rate;
  core::Decimal converted;
};

struct StatusAnswer {
  std::string status;
};
struct SavedCurrencyAnswer {
  std::string status;
  std::string code;
};
struct ToggledAnswer {
  std::string status;
  std::string code;
  bool active = false;
};

// Filled by position in list_providers, where four texts stand in a row. Swapping two of the
// string members here would still compile and put, say, the url into the description.
struct Provider {
  std::string id;
  std::string name;
  std::string description;
  std::string url;
  bool requires_key = false;
};
struct ProviderList {
  std::vector<Provider> providers;
};
// Also built by position. Keep the order of the members in step with the return at the end of
// fetch_rates.
struct FetchAnswer {
  std::string status;
  std::string provider;
  std::string source;
  // The day the rows were stored under. It may differ from the requested date, since a date named
  // in the provider's answer comes first.
  std::string date;
  // Counts rows written, not figures received: members without a usable figure are left out, so an
  // answer with ten rates of which one is null gives 9.
  std::int64_t rates_saved = 0;
};
struct SyncAnswer {
  std::string status;
  // The length of the provider's list, whatever the register already held. With 30 names offered
  // and 28 of them present, this is 30 and added is 2.
  std::int64_t total_available = 0;
  std::int64_t added = 0;
};

// One open foreign-currency item with its difference in the base currency.
struct RevaluationItem {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  // The currency of original_amount. The amounts after it are in the base currency, so the two
  // kinds must not be added together.
  std::string currency;
  core::Decimal original_amount;
  core::Decimal historical_base;
  core::Decimal current_base;
  core::Decimal delta;
};
struct PreviewAnswer {
  std::string as_of;
  std::int32_t year = 0;
  std::int32_t period = 0;
  std::int64_t count = 0;
  core::Decimal total_delta;
  std::vector<RevaluationItem> items;
};
struct NoAdjustmentsAnswer {
  std::string status;
  std::int64_t count = 0;
};
// A booked revaluation: status "posted" when it counts in the books, "held" while a hard
// approval rule holds it; `approval` only when a rule matched it.
struct BookedAnswer {
  std::string status;
  std::int64_t transaction_id = 0;
  std::int64_t count = 0;
  core::Decimal total_gain;
  core::Decimal total_loss;
  std::optional<journal::CreateResult> approval;
};

}  // namespace korvanta::currency

namespace korvanta {

// A specialisation of json::schema has to stand in a namespace that encloses it, hence the switch
// from korvanta::currency to korvanta. inline lets many source files include the definition, and
// it must be visible before the first use that would instantiate the template for its type.
template <>
inline constexpr auto json::schema<currency::Currency> = json::record(
    "Currency", json::req(&currency::Currency::code, "code"),
    json::req(&currency::Currency::name, "name"), json::req(&currency::Currency::symbol, "symbol"),
    json::req(&currency::Currency::decimals, "decimals"),
    json::req(&currency::Currency::active, "active"));
template <>
inline constexpr auto json::schema<currency::CurrencyList> =
    json::record("CurrencyList", json::req(&currency::CurrencyList::items, "items"));
template <>
inline constexpr auto json::schema<currency::ExchangeRate> = json::record(
    "ExchangeRate", json::req(&currency::ExchangeRate::id, "id"),
    json::req(&currency::ExchangeRate::from_currency, "from_currency"),
    json::req(&currency::ExchangeRate::to_currency, "to_currency"),
    json::req(&currency::ExchangeRate::rate, "rate"),
    json::req(&currency::ExchangeRate::date, "date"));
template <>
inline constexpr auto json::schema<currency::RateList> =
    json::record("RateList", json::req(&currency::RateList::items, "items"));
template <>
inline constexpr auto json::schema<currency::ConvertAnswer> = json::record(
    "ConvertAnswer", json::req(&currency::ConvertAnswer::amount, "amount"),
    json::req(&currency::ConvertAnswer::rate, "rate"),
    json::req(&currency::ConvertAnswer::converted, "converted"));
template <>
inline constexpr auto json::schema<currency::StatusAnswer> =
    json::record("StatusAnswer", json::req(&currency::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<currency::SavedCurrencyAnswer> =
    json::record("SavedCurrencyAnswer", json::req(&currency::SavedCurrencyAnswer::status, "status"),
                 json::req(&currency::SavedCurrencyAnswer::code, "code"));
template <>
inline constexpr auto json::schema<currency::ToggledAnswer> =
    json::record("ToggledAnswer", json::req(&currency::ToggledAnswer::status, "status"),
                 json::req(&currency::ToggledAnswer::code, "code"),
                 json::req(&currency::ToggledAnswer::active, "active"));
template <>
inline constexpr auto json::schema<currency::Provider> = json::record(
    "Provider", json::req(&currency::Provider::id, "id"),
    json::req(&currency::Provider::name, "name"),
    json::req(&currency::Provider::description, "description"),
    json::req(&currency::Provider::url, "url"),
    json::req(&currency::Provider::requires_key, "requires_key"));
template <>
inline constexpr auto json::schema<currency::ProviderList> =
    json::record("ProviderList", json::req(&currency::ProviderList::providers, "providers"));
template <>
inline constexpr auto json::schema<currency::FetchAnswer> = json::record(
    "FetchAnswer", json::req(&currency::FetchAnswer::status, "status"),
    json::req(&currency::FetchAnswer::provider, "provider"),
    json::req(&currency::FetchAnswer::source, "source"),
    json::req(&currency::FetchAnswer::date, "date"),
    json::req(&currency::FetchAnswer::rates_saved, "rates_saved"));
template <>
inline constexpr auto json::schema<currency::SyncAnswer> =
    json::record("SyncAnswer", json::req(&currency::SyncAnswer::status, "status"),
                 json::req(&currency::SyncAnswer::total_available, "total_available"),
                 json::req(&currency::SyncAnswer::added, "added"));
template <>
inline constexpr auto json::schema<currency::RevaluationItem> = json::record(
    "RevaluationItem", json::req(&currency::RevaluationItem::account_id, "account_id"),
    json::opt(&currency::RevaluationItem::relation_id, "relation_id"),
    json::opt(&currency::RevaluationItem::invoice_ref, "invoice_ref"),
    json::req(&currency::RevaluationItem::currency, "currency"),
    json::req(&currency::RevaluationItem::original_amount, "original_amount"),
    json::req(&currency::RevaluationItem::historical_base, "historical_base"),
    json::req(&currency::RevaluationItem::current_base, "current_base"),
    json::req(&currency::RevaluationItem::delta, "delta"));
template <>
inline constexpr auto json::schema<currency::PreviewAnswer> = json::record(
    "PreviewAnswer", json::req(&currency::PreviewAnswer::as_of, "as_of"),
    json::req(&currency::PreviewAnswer::year, "year"),
    json::req(&currency::PreviewAnswer::period, "period"),
    json::req(&currency::PreviewAnswer::count, "count"),
    json::req(&currency::PreviewAnswer::total_delta, "total_delta"),
    json::req(&currency::PreviewAnswer::items, "items"));
template <>
inline constexpr auto json::schema<currency::NoAdjustmentsAnswer> =
    json::record("NoAdjustmentsAnswer", json::req(&currency::NoAdjustmentsAnswer::status, "status"),
                 json::req(&currency::NoAdjustmentsAnswer::count, "count"));
// approval carries omit() besides opt, so it is left out when there is none; relation_id and
// invoice_ref above are plain opt.
template <>
inline constexpr auto json::schema<currency::BookedAnswer> = json::record(
    "BookedAnswer", json::req(&currency::BookedAnswer::status, "status"),
    json::req(&currency::BookedAnswer::transaction_id, "transaction_id"),
    json::req(&currency::BookedAnswer::count, "count"),
    json::req(&currency::BookedAnswer::total_gain, "total_gain"),
    json::req(&currency::BookedAnswer::total_loss, "total_loss"),
    json::opt(&currency::BookedAnswer::approval, "approval").omit());

// Row names and JSON names are the same but form separate lists: a renamed column is changed here,
// a renamed answer member in json::schema.
template <>
inline constexpr auto db::row_schema<currency::Currency> =
    db::row(db::req(&currency::Currency::code, "code"), db::req(&currency::Currency::name, "name"),
            db::req(&currency::Currency::symbol, "symbol"),
            db::req(&currency::Currency::decimals, "decimals"),
            db::req(&currency::Currency::active, "active"));
template <>
inline constexpr auto db::row_schema<currency::ExchangeRate> =
    db::row(db::req(&currency::ExchangeRate::id, "id"),
            db::req(&currency::ExchangeRate::from_currency, "from_currency"),
            db::req(&currency::ExchangeRate::to_currency, "to_currency"),
            db::req(&currency::ExchangeRate::rate, "rate"),
            db::req(&currency::ExchangeRate::date, "date"));

}  // namespace korvanta
