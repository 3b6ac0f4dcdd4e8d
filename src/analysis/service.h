#pragma once
// The analysis dimensions, their values and the line tags of one company. Reads answer their
// lists; writes answer what the routes report. Each write is one statement, except the tag
// batch, which is all-or-nothing in one transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "analysis/analysis_records.h"
#include "analysis/answer_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::analysis {

core::Result<DimensionList> list_dimensions(db::Executor& ex, std::string_view company);
// Validation "error.analysis.dimension.code_or_name_empty" when the trimmed code or name is empty.
core::Result<Created> create_dimension(db::Executor& ex, std::string_view company,
                                       const DimensionPayload& p);
core::Result<StatusAnswer> update_dimension(db::Executor& ex, std::string_view company,
                                            const UpdateDimensionPayload& p);
// NotFound "AnalysisDimension" when the company has no such dimension.
core::Result<StatusAnswer> delete_dimension(db::Executor& ex, std::string_view company,
                                            std::string_view id);

// An empty dimension id lists the values of every dimension.
core::Result<ValueList> list_values(db::Executor& ex, std::string_view company,
                                    const std::optional<std::string>& dimension_id,
                                    bool include_archived);
core::Result<Created> create_value(db::Executor& ex, std::string_view company,
                                   const ValuePayload& p);
core::Result<StatusAnswer> update_value(db::Executor& ex, std::string_view company,
                                        const UpdateValuePayload& p);
// Validation "error.analysis.value.in_use" while lines carry it; NotFound "AnalysisValue".
core::Result<StatusAnswer> delete_value(db::Executor& ex, std::string_view company,
                                        std::string_view id);
core::Result<ValueUsage> value_usage(db::Executor& ex, std::string_view company,
                                     std::string_view value_id);

core::Result<TransactionTagList> list_transaction_tags(db::Executor& ex, std::string_view company,
                                                       std::int64_t transaction_id);
core::Result<LineTagList> list_line_tags(db::Executor& ex, std::string_view company,
                                         std::int64_t transaction_id, std::int64_t line_nr);
// A tag names a line the booking has and a value of its own dimension; otherwise the refusal of
// a foreign key (400 error.invalid_reference) and nothing is stored.
core::Result<StatusAnswer> tag_line(db::Executor& ex, std::string_view company,
                                    const TagPayload& p);
core::Result<TaggedBatch> tag_lines_batch(db::Executor& ex, std::string_view company,
                                          const TagBatchPayload& p);
core::Result<StatusAnswer> untag_line(db::Executor& ex, std::string_view company,
                                      const UntagPayload& p);

}  // namespace korvanta::analysis
