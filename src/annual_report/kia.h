#pragma once
// The small-scale investment deduction of a year: the register's qualifying investments, the
// deduction of the built-in rate table, and the disposals that may call for an addition.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::kia {

struct KiaResult {
  std::int32_t rates_year = 0;
  core::Decimal total_investment;
  core::Decimal kia_amount;  // whole euros
  std::string rate_description;
  std::string source;
};

// The deduction for an investment total; none for a year without a built-in table (only 2026).
std::optional<KiaResult> rate_for_total(std::int32_t year, const core::Decimal& total);

// The answer of GET /fixed-assets/kia as JSON text.
core::Result<std::string> compute(db::Executor& ex, std::string_view company, std::int32_t year);

}  // namespace korvanta::kia
