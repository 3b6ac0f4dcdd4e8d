#pragma once
// What the VAT routes do besides the worksheet and the ICP listing: the box mapping, the VAT
// codes, the rate periods with the effective rate, and the filed status of returns. Each
// function takes the executor it runs on and the company the route resolved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "vat/answer_records.h"
#include "vat/vat_records.h"

namespace korvanta::vat {

struct ReturnStatusList;
struct MarkFiledBody;

// The company's own mapping grouped by key; never the built-in one.
core::Result<ObMappingList> get_ob_mapping(db::Executor& ex, std::string_view company_id);
core::Result<ObMappingSaved> save_ob_mapping(db::Executor& ex, std::string_view company_id,
                                             const SaveObMappingBody& body);

// The code must exist: NotFound ("VatCode", id) otherwise. Its rate periods go with it.
core::Status delete_code(db::Executor& ex, std::string_view company_id, std::string_view id);

// The rate of the period covering the date, else the code's own rate; NotFound ("VatCode",
// code) when neither exists.
core::Result<std::variant<EffectiveRate, FallbackRate>> effective_rate(
    db::Executor& ex, std::string_view company_id, std::string_view code, std::string_view date);

// "month", "quarter" or "year", exactly; otherwise "error.invalid_period_type".
core::Status check_period_type(std::string_view period_type);
core::Result<ReturnStatusList> list_return_status(db::Executor& ex, std::string_view company_id,
                                                  std::int32_t fiscal_year);
core::Status mark_filed(db::Executor& ex, std::string_view company_id, const MarkFiledBody& body,
                        const std::optional<std::string>& filed_by);

}  // namespace korvanta::vat
