/*
 * Turns the rows of a rule query into typed rules through the row schemas in the header. The
 * export readers run the same read, then clear the id of each rule.
 */
#include "account_rules/rule_rows.h"

namespace korvanta::account_rules {

namespace {

template <class T>
core::Result<std::vector<T>> without_ids(core::Result<std::vector<T>> read) {
  // A failed read holds no vector to walk, so it is returned with its error unchanged.
  if (read)
    for (auto& r : *read) r.id.reset();
  return read;
}

}  // namespace

core::Result<std::vector<SuggestionRuleDto>> suggestion_from_row(const db::Rows& rows) {
  return db::read_rows<SuggestionRuleDto>(rows);
}
core::Result<std::vector<ExclusionRuleDto>> exclusion_from_row(const db::Rows& rows) {
  return db::read_rows<ExclusionRuleDto>(rows);
}
core::Result<std::vector<SuggestionRuleDto>> suggestion_export_from_row(const db::Rows& rows) {
  return without_ids(db::read_rows<SuggestionRuleDto>(rows));
}
core::Result<std::vector<ExclusionRuleDto>> exclusion_export_from_row(const db::Rows& rows) {
  return without_ids(db::read_rows<ExclusionRuleDto>(rows));
}

}  // namespace korvanta::account_rules
