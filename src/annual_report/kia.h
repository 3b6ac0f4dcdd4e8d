#pragma once
// The small-scale investment deduction of a year: the register's qualifying investments, the
// deduction of the built-in rate table, and the disposals that may call for an addition.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::annual_report::kia {

struct KiaResult {
  std::int32_t rates_year = 0;
  core::Decimal total_investment;
  core::Decimal kia_amount;  // whole euros
  std::string rate_description;
  std::string source;
};

// The deduction for an investment total; none for a year without a built-in table (only 2026).
std::optional<KiaResult> rate_for_total(std::int32_t year, const core::Decimal& total);

// An asset of the register in the answer; the disposal date only for a disposal candidate.
struct KiaAsset {
  std::string id;
  std::string description;
  std::string purchase_date;  // as stored
  core::Decimal purchase_price;
  std::optional<core::Date> disposed_date;
};

// The answer of GET /fixed-assets/kia: the year's qualifying investments, the deduction (null
// for a year without a table) and the disposals within five years of purchase.
struct KiaAnswer {
  std::int32_t year = 0;
  std::string company_id;
  core::Decimal total_investment;
  std::uint64_t qualifying_count = 0;
  std::vector<KiaAsset> qualifying_assets;
  std::optional<KiaResult> kia;
  bool kia_available = false;
  std::vector<KiaAsset> disposal_candidates;
  std::int64_t min_investment_per_asset = 0;
};

core::Result<KiaAnswer> compute(db::Executor& ex, std::string_view company, std::int32_t year);

}  // namespace korvanta::annual_report::kia

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::kia::KiaResult> =
    json::record("KiaResult", json::req(&annual_report::kia::KiaResult::rates_year, "rates_year"),
                 json::req(&annual_report::kia::KiaResult::total_investment, "total_investment"),
                 json::req(&annual_report::kia::KiaResult::kia_amount, "kia_amount"),
                 json::req(&annual_report::kia::KiaResult::rate_description, "rate_description"),
                 json::req(&annual_report::kia::KiaResult::source, "source"));
template <>
inline constexpr auto json::schema<annual_report::kia::KiaAsset> =
    json::record("KiaAsset", json::req(&annual_report::kia::KiaAsset::id, "id"),
                 json::req(&annual_report::kia::KiaAsset::description, "description"),
                 json::req(&annual_report::kia::KiaAsset::purchase_date, "purchase_date"),
                 json::req(&annual_report::kia::KiaAsset::purchase_price, "purchase_price"),
                 json::opt(&annual_report::kia::KiaAsset::disposed_date, "disposed_date").omit());
template <>
inline constexpr auto json::schema<annual_report::kia::KiaAnswer> = json::record(
    "KiaAnswer", json::req(&annual_report::kia::KiaAnswer::year, "year"),
    json::req(&annual_report::kia::KiaAnswer::company_id, "company_id"),
    json::req(&annual_report::kia::KiaAnswer::total_investment, "total_investment"),
    json::req(&annual_report::kia::KiaAnswer::qualifying_count, "qualifying_count"),
    json::req(&annual_report::kia::KiaAnswer::qualifying_assets, "qualifying_assets"),
    json::opt(&annual_report::kia::KiaAnswer::kia, "kia"),
    json::req(&annual_report::kia::KiaAnswer::kia_available, "kia_available"),
    json::req(&annual_report::kia::KiaAnswer::disposal_candidates, "disposal_candidates"),
    json::req(&annual_report::kia::KiaAnswer::min_investment_per_asset,
              "min_investment_per_asset"));
}  // namespace korvanta
