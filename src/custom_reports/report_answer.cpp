/*
 * Builds the answer for one report by joining its list members with its stored definition. The
 * list part comes from list_row_json, the definition is parsed separately, and both go into a
 * private record whose schema fixes the member names and order of the output.
 */
#include "custom_reports/report_answer.h"

// The stored definition has no record shape of its own here: rows written before the current
// definition record, or by hand, are answered as they are, so it is read as a free JSON value.
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace korvanta::custom_reports {

namespace {

struct ReportAnswer {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;
  // The ordered JSON type keeps the keys of the stored text in the order they were written; the
  // plain nlohmann type would sort them.
  nlohmann::ordered_json config;
  std::string visibility;
  std::optional<std::string> owner_user_id;
  std::string chart_type;
  bool pinned_dashboard = false;
  std::string created_at;
  std::string updated_at;
};

}  // namespace

}  // namespace korvanta::custom_reports

namespace korvanta {
// A specialization has to stand in a namespace that encloses the template, hence the reopened
// outer namespace, and before its first use in report_answer_text.
template <>
inline constexpr auto json::schema<custom_reports::ReportAnswer> = json::record(
    "ReportAnswer", json::req(&custom_reports::ReportAnswer::id, "id"),
    json::req(&custom_reports::ReportAnswer::name, "name"),
    json::opt(&custom_reports::ReportAnswer::description, "description"),
    json::req(&custom_reports::ReportAnswer::report_type, "report_type"),
    json::req(&custom_reports::ReportAnswer::config, "config"),
    json::req(&custom_reports::ReportAnswer::visibility, "visibility"),
    json::opt(&custom_reports::ReportAnswer::owner_user_id, "owner_user_id"),
    json::req(&custom_reports::ReportAnswer::chart_type, "chart_type"),
    json::req(&custom_reports::ReportAnswer::pinned_dashboard, "pinned_dashboard"),
    json::req(&custom_reports::ReportAnswer::created_at, "created_at"),
    json::req(&custom_reports::ReportAnswer::updated_at, "updated_at"));
}  // namespace korvanta

namespace korvanta::custom_reports {

std::string report_answer_text(const StoredReport& row) {
  ListItem item = list_row_json(row);
  // With exceptions switched off, malformed text such as `{"rows":` gives a discarded value
  // instead of a throw.
  auto config = nlohmann::ordered_json::parse(row.config_json.value_or("{}"), nullptr, false);
  // A discarded value has no valid JSON form, so it is replaced before writing.
  if (config.is_discarded()) config = nullptr;
  // The initializers are matched by position, and several neighbours are strings, so a swapped
  // pair would still compile.
  return json::to_text(ReportAnswer{std::move(item.id), std::move(item.name),
                                    std::move(item.description), std::move(item.report_type),
                                    std::move(config), std::move(item.visibility),
                                    std::move(item.owner_user_id), std::move(item.chart_type),
                                    item.pinned_dashboard, std::move(item.created_at),
                                    std::move(item.updated_at)});
}

}  // namespace korvanta::custom_reports
