#pragma once
// The dated rates of VAT codes (vat_rate_periods). Dates are "%Y-%m-%d" texts, compared as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "vat/answer_records.h"
#include "vat/vat_records.h"

namespace korvanta::vat::storage {

// The company's periods, of one code when `code` is given (an empty code is a code), ordered
// by code, newest valid_from first.
core::Result<std::vector<RatePeriod>> list_rate_periods(db::Executor& ex,
                                                        std::string_view company_id,
                                                        const std::optional<std::string>& code);
// A code the company does not have fails on the foreign key.
core::Status insert_rate_period(db::Executor& ex, std::string_view company_id,
                                const VatRatePeriod& period);
// An id that does not exist changes nothing.
core::Status delete_rate_period(db::Executor& ex, std::string_view company_id, std::int64_t id);
// The period of the code that covers the date (both bounds included) with the latest
// valid_from; none when no period covers it.
core::Result<std::optional<RatePeriod>> covering_rate_period(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::string_view code,
                                                             std::string_view date);

}  // namespace korvanta::vat::storage
