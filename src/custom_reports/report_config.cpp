/*
 * Writes a definition as text through the schema declared in its header.
 */
#include "custom_reports/report_config.h"

#include "json/json.h"

namespace korvanta::custom_reports {

std::string config_text(const ReportConfig& config) { return json::to_text(config); }

}  // namespace korvanta::custom_reports
