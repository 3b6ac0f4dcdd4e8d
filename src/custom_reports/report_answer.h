#pragma once
// The answer of GET /custom-reports/get: the report's list members with its stored definition
// in the middle, answered as whatever JSON the row holds.

#include <string>

#include "custom_reports/saved.h"

namespace korvanta::custom_reports {

// The JSON text of the answer. A definition that is not well-formed JSON is answered as null;
// a row without one as {}.
std::string report_answer_text(const StoredReport& row);

}  // namespace korvanta::custom_reports
