#pragma once
// The analysis tables: dimensions, their values and the tags on booking lines. Every statement
// is bound; a refused key or constraint comes back as the database's own Storage text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_records.h"
#include "analysis/answer_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::analysis::storage {

core::Result<std::vector<AnalysisDimension>> list_dimensions(db::Executor& ex,
                                                             std::string_view company);
// `code` and `name` as the caller settled them.
core::Status insert_dimension(db::Executor& ex, std::string_view company, std::string_view id,
                              std::string_view code, std::string_view name,
                              const DimensionPayload& p);
core::Status update_dimension(db::Executor& ex, std::string_view company,
                              const UpdateDimensionPayload& p, std::string_view updated_at);
// The number of rows deleted.
core::Result<std::int64_t> delete_dimension(db::Executor& ex, std::string_view company,
                                            std::string_view id);

// Only the given dimension's values when `dimension_id` is set; archived values only when asked.
core::Result<std::vector<AnalysisValue>> list_values(db::Executor& ex, std::string_view company,
                                                     std::optional<std::string_view> dimension_id,
                                                     bool include_archived);
core::Status insert_value(db::Executor& ex, std::string_view company, std::string_view id,
                          std::string_view code, std::string_view name, const ValuePayload& p);
core::Status update_value(db::Executor& ex, std::string_view company,
                          const UpdateValuePayload& p, std::string_view updated_at);
core::Result<std::int64_t> delete_value(db::Executor& ex, std::string_view company,
                                        std::string_view id);
// Bookings and lines that carry the value.
core::Result<ValueUsage> value_usage(db::Executor& ex, std::string_view company,
                                     std::string_view value_id);

core::Result<std::vector<TransactionTag>> transaction_tags(db::Executor& ex,
                                                           std::string_view company,
                                                           std::int64_t transaction_id);
core::Result<std::vector<LineTag>> line_tags(db::Executor& ex, std::string_view company,
                                             std::int64_t transaction_id, std::int64_t line_nr);
// Sets the line's value of the dimension, replacing the one it had. Stores nothing, answering
// false, unless the booking has the line and the value belongs to the dimension.
core::Result<bool> put_tag(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                           std::int64_t line_nr, std::string_view dimension_id,
                           std::string_view value_id);
core::Status delete_tag(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                        std::int64_t line_nr, std::string_view dimension_id);

}  // namespace korvanta::analysis::storage
