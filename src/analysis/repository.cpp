/*
 * Runs the SQL for dimensions, values and line tags, each function binding its arguments by
 * position to one statement, or two in value_usage. Every statement filters on the company or
 * writes it, so an id from another company matches no row. Reads return records, deletes of
 * dimensions and values return a row count, and put_tag folds its check and its write into one
 * statement. The two updates share the flag and value helpers to tell a member left out from one
 * sent as null.
 */
#include "analysis/repository.h"

#include "db/fetch.h"

namespace korvanta::analysis::storage {

namespace {

// The flag and the value of a member that may be absent, null or given: flag 1 when it is
// present (null included), so that "CASE WHEN flag = 1 THEN value ELSE column END" applies it.
db::Param flag(const json::Clearable<std::string>& c) { return c.given(); }
// Absent and null both give an empty Param here, so this must be bound together with flag. For a
// description: absent binds 0 and NULL and keeps the column, null binds 1 and NULL and empties it,
// "x" binds 1 and "x" and stores it.
db::Param value(const json::Clearable<std::string>& c) {
  return c.is_set() ? db::Param(c.value()) : db::Param();
}

}  // namespace

// Dimensions with the same sort_order, such as those left at the default 0, fall back to the order
// of their codes.
core::Result<std::vector<AnalysisDimension>> list_dimensions(db::Executor& ex,
                                                             std::string_view company) {
  return db::fetch_records<AnalysisDimension>(
      ex,
      "SELECT id, code, name, description, icon, sort_order, active, created_at, updated_at "
      "FROM analysis_dimensions WHERE company_id = ?1 ORDER BY sort_order, code",
      {company});
}

// `created_at` and `updated_at` are not in the column list, so the table's own defaults fill them.
core::Status insert_dimension(db::Executor& ex, std::string_view company, std::string_view id,
                              std::string_view code, std::string_view name,
                              const DimensionPayload& p) {
  return db::run(ex,
                 "INSERT INTO analysis_dimensions (id, company_id, code, name, description, icon, "
                 "sort_order, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 {id, company, code, name, p.description, p.icon, p.sort_order, p.active});
}

// Two rules for members left out: COALESCE keeps the old code, name, sort_order or active when the
// parameter is NULL, so these four cannot be emptied; description and icon can, through their
// flag. A sort_order of 0 or an active of false is not NULL and is therefore written. The id only
// selects the row and is never changed.
core::Status update_dimension(db::Executor& ex, std::string_view company,
                              const UpdateDimensionPayload& p, std::string_view updated_at) {
  return db::run(ex,
                 "UPDATE analysis_dimensions SET code = COALESCE(?1, code), "
                 "name = COALESCE(?2, name), "
                 "description = CASE WHEN ?3 = 1 THEN ?4 ELSE description END, "
                 "icon = CASE WHEN ?5 = 1 THEN ?6 ELSE icon END, "
                 "sort_order = COALESCE(?7, sort_order), active = COALESCE(?8, active), "
                 "updated_at = ?9 WHERE company_id = ?10 AND id = ?11",
                 {p.code, p.name, flag(p.description), value(p.description), flag(p.icon),
                  value(p.icon), p.sort_order, p.active, updated_at, company, p.id});
}

// A count of 0 tells the caller that the company has no dimension with this id.
core::Result<std::int64_t> delete_dimension(db::Executor& ex, std::string_view company,
                                            std::string_view id) {
  return db::storage_result(ex.execute(
      "DELETE FROM analysis_dimensions WHERE company_id = ?1 AND id = ?2", {company, id}));
}

core::Result<std::vector<AnalysisValue>> list_values(db::Executor& ex, std::string_view company,
                                                     std::optional<std::string_view> dimension_id,
                                                     bool include_archived) {
  return db::fetch_records<AnalysisValue>(
      ex,
      "SELECT id, dimension_id, code, name, description, parent_id, status, start_date, "
      "end_date, lead_user_id, budget_amount, created_at, updated_at FROM analysis_values "
      "WHERE company_id = ?1 AND (?2 = 0 OR dimension_id = ?3) AND (?4 = 1 OR status = 'active') "
      "ORDER BY code",
      {company, dimension_id.has_value(), dimension_id.value_or(""), include_archived});
}

// `status` is left to the column's default along with the two timestamps; a value gets another
// status through update_value.
core::Status insert_value(db::Executor& ex, std::string_view company, std::string_view id,
                          std::string_view code, std::string_view name, const ValuePayload& p) {
  return db::run(ex,
                 "INSERT INTO analysis_values (id, company_id, dimension_id, code, name, "
                 "description, parent_id, start_date, end_date, lead_user_id, budget_amount) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                 {id, company, p.dimension_id, code, name, p.description, p.parent_id,
                  p.start_date, p.end_date, p.lead_user_id, p.budget_amount});
}

// The parameter list must follow the numbers in the SQL exactly. Each member that can be cleared
// takes two places, flag then value, so adding one shifts every number after it. An end_date sent
// as null binds ?10 = 1 and ?11 = NULL and removes the date; one left out binds ?10 = 0 and keeps
// it. `status` goes through COALESCE and cannot be emptied.
core::Status update_value(db::Executor& ex, std::string_view company,
                          const UpdateValuePayload& p, std::string_view updated_at) {
  return db::run(
      ex,
      "UPDATE analysis_values SET code = COALESCE(?1, code), name = COALESCE(?2, name), "
      "description = CASE WHEN ?3 = 1 THEN ?4 ELSE description END, "
      "parent_id = CASE WHEN ?5 = 1 THEN ?6 ELSE parent_id END, "
      "status = COALESCE(?7, status), "
      "start_date = CASE WHEN ?8 = 1 THEN ?9 ELSE start_date END, "
      "end_date = CASE WHEN ?10 = 1 THEN ?11 ELSE end_date END, "
      "lead_user_id = CASE WHEN ?12 = 1 THEN ?13 ELSE lead_user_id END, "
      "budget_amount = CASE WHEN ?14 = 1 THEN ?15 ELSE budget_amount END, "
      "updated_at = ?16 WHERE company_id = ?17 AND id = ?18",
      {p.code, p.name, flag(p.description), value(p.description), flag(p.parent_id),
       value(p.parent_id), p.status, flag(p.start_date), value(p.start_date), flag(p.end_date),
       value(p.end_date), flag(p.lead_user_id), value(p.lead_user_id), flag(p.budget_amount),
       value(p.budget_amount), updated_at, company, p.id});
}

core::Result<std::int64_t> delete_value(db::Executor& ex, std::string_view company,
                                        std::string_view id) {
  return db::storage_result(
      ex.execute("DELETE FROM analysis_values WHERE company_id = ?1 AND id = ?2", {company, id}));
}

core::Result<ValueUsage> value_usage(db::Executor& ex, std::string_view company,
                                     std::string_view value_id) {
  KORVANTA_TRY(transactions,
               db::fetch_count(ex,
                               "SELECT COUNT(DISTINCT transaction_id) FROM transaction_line_analysis "
                               "WHERE company_id = ?1 AND value_id = ?2",
                               {company, value_id}));
  KORVANTA_TRY(lines, db::fetch_count(ex,
                                      "SELECT COUNT(*) FROM transaction_line_analysis "
                                      "WHERE company_id = ?1 AND value_id = ?2",
                                      {company, value_id}));
  return ValueUsage{transactions, lines};
}

// Both joins match on company as well as id, so a tag never picks up another company's code or
// name. They are inner joins: a tag whose dimension or value row is gone drops out of the answer.
// Tags come line by line, and within a line in the order list_dimensions uses.
core::Result<std::vector<TransactionTag>> transaction_tags(db::Executor& ex,
                                                           std::string_view company,
                                                           std::int64_t transaction_id) {
  return db::fetch_records<TransactionTag>(
      ex,
      "SELECT tla.line_nr, tla.dimension_id, d.code AS dimension_code, d.name AS dimension_name, "
      "d.icon AS dimension_icon, tla.value_id, v.code AS value_code, v.name AS value_name "
      "FROM transaction_line_analysis tla "
      "JOIN analysis_dimensions d ON d.company_id = tla.company_id AND d.id = tla.dimension_id "
      "JOIN analysis_values v ON v.company_id = tla.company_id AND v.id = tla.value_id "
      "WHERE tla.company_id = ?1 AND tla.transaction_id = ?2 "
      "ORDER BY tla.line_nr, d.sort_order, d.code",
      {company, transaction_id});
}

// The same joins as transaction_tags, narrowed to one line; the line number and the dimension's
// icon are not selected.
core::Result<std::vector<LineTag>> line_tags(db::Executor& ex, std::string_view company,
                                             std::int64_t transaction_id, std::int64_t line_nr) {
  return db::fetch_records<LineTag>(
      ex,
      "SELECT tla.dimension_id, d.code AS dimension_code, d.name AS dimension_name, "
      "tla.value_id, v.code AS value_code, v.name AS value_name "
      "FROM transaction_line_analysis tla "
      "JOIN analysis_dimensions d ON d.company_id = tla.company_id AND d.id = tla.dimension_id "
      "JOIN analysis_values v ON v.company_id = tla.company_id AND v.id = tla.value_id "
      "WHERE tla.company_id = ?1 AND tla.transaction_id = ?2 AND tla.line_nr = ?3 "
      "ORDER BY d.sort_order, d.code",
      {company, transaction_id, line_nr});
}

// The SELECT has no FROM, so it yields one row when both EXISTS hold and none otherwise. If v1
// belongs to d2 and the call names d1, the second EXISTS fails, nothing is inserted and the line's
// present tag stays. Checking inside the INSERT leaves no gap between check and write in which the
// line or value could disappear.
core::Result<bool> put_tag(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                           std::int64_t line_nr, std::string_view dimension_id,
                           std::string_view value_id) {
  KORVANTA_TRY(changed,
               db::storage_result(ex.execute(
                   "INSERT OR REPLACE INTO transaction_line_analysis (company_id, transaction_id, "
                   "line_nr, dimension_id, value_id) SELECT ?1, ?2, ?3, ?4, ?5 "
                   "WHERE EXISTS (SELECT 1 FROM transaction_lines WHERE company_id = ?1 "
                   "AND transaction_id = ?2 AND line_nr = ?3) "
                   "AND EXISTS (SELECT 1 FROM analysis_values WHERE company_id = ?1 AND id = ?5 "
                   "AND dimension_id = ?4)",
                   {company, transaction_id, line_nr, dimension_id, value_id})));
  // Replacing a tag with the same value still writes a row, so that answers true as well; 0 means
  // that one of the two conditions failed.
  return changed > 0;
}

// No value is named: whichever value the line has for this dimension is removed.
core::Status delete_tag(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                        std::int64_t line_nr, std::string_view dimension_id) {
  return db::run(ex,
                 "DELETE FROM transaction_line_analysis WHERE company_id = ?1 AND "
                 "transaction_id = ?2 AND line_nr = ?3 AND dimension_id = ?4",
                 {company, transaction_id, line_nr, dimension_id});
}

}  // namespace korvanta::analysis::storage
