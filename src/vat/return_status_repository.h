#pragma once
// The filed VAT return periods (vat_return_status): a row means the period's return was filed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::vat::storage {

struct FiledRow {
  std::string period_type;
  std::int64_t period_number = 0;
  std::string filed_at;
  std::optional<std::string> filed_by;
  std::optional<std::string> reference;
  std::optional<std::string> rubrieken_json;
};

struct FiledPeriod {
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;
};

// The company's filed periods of the year, ordered by period type (as text), then number.
core::Result<std::vector<FiledRow>> list_filed(db::Executor& ex, std::string_view company_id,
                                               std::int32_t fiscal_year);
// One statement: a period marked before is replaced whole (new id, new filed_at).
core::Status mark_filed(db::Executor& ex, std::string_view company_id, const FiledPeriod& period,
                        const std::optional<std::string>& filed_by,
                        const std::optional<std::string>& reference,
                        const std::optional<std::string>& rubrieken_json);
// A period that was never marked changes nothing.
core::Status delete_filed(db::Executor& ex, std::string_view company_id,
                          const FiledPeriod& period);

}  // namespace korvanta::vat::storage
