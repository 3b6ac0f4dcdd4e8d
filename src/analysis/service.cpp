/*
 * Carries out the operations of the analysis administration on top of the storage functions, which
 * do the reading and writing for one company. Creates settle the code and name and make an id
 * before they insert; deletes turn a count of zero rows into a not-found error. Both tagging
 * operations go through one helper, so a single tag and a batch are refused in the same way.
 * Nothing is kept between calls: state lives in the database behind the executor that the caller
 * passes in.
 */
#include "analysis/service.h"

#include <algorithm>

#include "analysis/repository.h"
#include "core/date.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::analysis {

namespace {

// "dim_" or "av_" and the 32 hexadecimal digits of a fresh version-4 UUID.
std::string new_id(std::string_view prefix) {
  // A UUID in text form has 36 characters, 4 of them hyphens. Without these 32 remain, so an id
  // with "av_" in front is 35 characters long.
  std::string uuid = core::new_uuid_v4();
  std::erase(uuid, '-');
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::string(prefix) + uuid;
}

// The moment of the call as UTC text, handed to the update statements as their time of change.
std::string update_time() { return core::rfc3339_utc(core::now()); }

struct CodeName {
  std::string code, name;
};
// The code and name of a new dimension or value, trimmed; neither may be empty then.
core::Result<CodeName> code_and_name(std::string_view code, std::string_view name,
                                     std::string_view empty_key) {
  // The checks below look at the trimmed texts, so a code of blanks only is refused like a missing
  // one.
  CodeName out{core::trim(code), core::trim(name)};
  if (out.code.empty() || out.name.empty())
    return core::fail(core::DomainError::validation(std::string(empty_key)));
  return out;
}

// The same refusal the database gives a tag whose booking is missing, so that a missing line or
// a value of another dimension is answered alike.
core::DomainError invalid_reference() {
  // Built through db::constraint_error, so the refusal takes its form from the same place as a
  // foreign-key failure and the two can't drift apart.
  return db::constraint_error(db::Constraint::ForeignKey, "FOREIGN KEY constraint failed");
}

// Stores one tag and maps the two ways it can go wrong: a database failure is passed on as it is,
// while a false answer from storage becomes the foreign-key refusal.
core::Status put_tag(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                     std::int64_t line_nr, std::string_view dimension_id,
                     std::string_view value_id) {
  KORVANTA_TRY(stored,
               storage::put_tag(ex, company, transaction_id, line_nr, dimension_id, value_id));
  if (!stored) return core::fail(invalid_reference());
  return {};
}

}  // namespace

core::Result<DimensionList> list_dimensions(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(items, storage::list_dimensions(ex, company));
  return DimensionList{std::move(items)};
}

core::Result<Created> create_dimension(db::Executor& ex, std::string_view company,
                                       const DimensionPayload& p) {
  KORVANTA_TRY(settled,
               code_and_name(p.code, p.name, "error.analysis.dimension.code_or_name_empty"));
  Created created{new_id("dim_")};
  // The settled code and name go in as separate arguments because p still holds the texts as they
  // were sent.
  KORVANTA_CHECK(
      storage::insert_dimension(ex, company, created.id, settled.code, settled.name, p));
  return created;
}

core::Result<StatusAnswer> update_dimension(db::Executor& ex, std::string_view company,
                                            const UpdateDimensionPayload& p) {
  KORVANTA_CHECK(storage::update_dimension(ex, company, p, update_time()));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> delete_dimension(db::Executor& ex, std::string_view company,
                                            std::string_view id) {
  KORVANTA_TRY(deleted, storage::delete_dimension(ex, company, id));
  // Zero deleted rows is no failure to the database; it is turned into NotFound here so that the
  // caller doesn't read "deleted" for an unknown id.
  if (deleted == 0)
    return core::fail(core::DomainError::not_found("AnalysisDimension", std::string(id)));
  return StatusAnswer{"deleted"};
}

core::Result<ValueList> list_values(db::Executor& ex, std::string_view company,
                                    const std::optional<std::string>& dimension_id,
                                    bool include_archived) {
  std::optional<std::string_view> filter;
  // An absent and an empty dimension id both leave the filter unset. The view points into the
  // caller's string, which outlives the storage call.
  if (dimension_id && !dimension_id->empty()) filter = *dimension_id;
  KORVANTA_TRY(items, storage::list_values(ex, company, filter, include_archived));
  return ValueList{std::move(items)};
}

core::Result<Created> create_value(db::Executor& ex, std::string_view company,
                                   const ValuePayload& p) {
  KORVANTA_TRY(settled, code_and_name(p.code, p.name, "error.analysis.value.code_or_name_empty"));
  Created created{new_id("av_")};
  KORVANTA_CHECK(storage::insert_value(ex, company, created.id, settled.code, settled.name, p));
  return created;
}

core::Result<StatusAnswer> update_value(db::Executor& ex, std::string_view company,
                                        const UpdateValuePayload& p) {
  KORVANTA_CHECK(storage::update_value(ex, company, p, update_time()));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> delete_value(db::Executor& ex, std::string_view company,
                                        std::string_view id) {
  // Usage is read before the delete, so a value still carried by lines gets the in_use refusal. An
  // unused or unknown value goes on to the delete, whose count tells these two apart.
  KORVANTA_TRY(usage, storage::value_usage(ex, company, id));
  if (usage.lines > 0)
    return core::fail(core::DomainError::validation("error.analysis.value.in_use"));
  KORVANTA_TRY(deleted, storage::delete_value(ex, company, id));
  if (deleted == 0)
    return core::fail(core::DomainError::not_found("AnalysisValue", std::string(id)));
  return StatusAnswer{"deleted"};
}

core::Result<ValueUsage> value_usage(db::Executor& ex, std::string_view company,
                                     std::string_view value_id) {
  return storage::value_usage(ex, company, value_id);
}

core::Result<TransactionTagList> list_transaction_tags(db::Executor& ex, std::string_view company,
                                                       std::int64_t transaction_id) {
  KORVANTA_TRY(items, storage::transaction_tags(ex, company, transaction_id));
  return TransactionTagList{std::move(items)};
}

core::Result<LineTagList> list_line_tags(db::Executor& ex, std::string_view company,
                                         std::int64_t transaction_id, std::int64_t line_nr) {
  KORVANTA_TRY(items, storage::line_tags(ex, company, transaction_id, line_nr));
  return LineTagList{std::move(items)};
}

core::Result<StatusAnswer> tag_line(db::Executor& ex, std::string_view company,
                                    const TagPayload& p) {
  KORVANTA_CHECK(put_tag(ex, company, p.transaction_id, p.line_nr, p.dimension_id, p.value_id));
  return StatusAnswer{"tagged"};
}

core::Result<TaggedBatch> tag_lines_batch(db::Executor& ex, std::string_view company,
                                          const TagBatchPayload& p) {
  // The count is the number of tags in the request, not of rows changed: the same tag sent twice
  // counts as 2.
  TaggedBatch answer{"tagged", static_cast<std::int64_t>(p.tags.size())};
  // An empty batch answers "tagged" with 0 and opens no transaction.
  if (p.tags.empty()) return answer;
  // One transaction: the first refused item drops the whole batch (the transaction rolls back
  // when it goes out of scope uncommitted).
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  for (const auto& item : p.tags)
    KORVANTA_CHECK(
        put_tag(*tx, company, item.transaction_id, item.line_nr, item.dimension_id, item.value_id));
  // The commit itself can fail, so its status is checked before the answer goes out.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return answer;
}

core::Result<StatusAnswer> untag_line(db::Executor& ex, std::string_view company,
                                      const UntagPayload& p) {
  // Only a failure of the statement is reported here; in every other case the answer is
  // "untagged".
  KORVANTA_CHECK(storage::delete_tag(ex, company, p.transaction_id, p.line_nr, p.dimension_id));
  return StatusAnswer{"untagged"};
}

}  // namespace korvanta::analysis
