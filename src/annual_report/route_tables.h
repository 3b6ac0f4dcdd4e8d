#pragma once
// What the area's route tables share: the five tables that routes() mounts together (kept in
// files of their own so that none of them is heavy to compile), the two permissions most of
// their rows ask, and the company a query names.

#include <optional>
#include <string>

#include "http/router.h"
#include "routes/route.h"
#include "state/app_state.h"

namespace korvanta::annual_report {

inline constexpr routes::Permission kReads =
    routes::no_key("every member of the company reads its annual report");
inline constexpr routes::Permission kManage = routes::key("ledger.manage");

// The company of a query; none is company default.
inline std::string query_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

// The section tree, its mappings and the proposals.
http::Router structure_routes(const state::AppState& state);
// The note texts, stakeholders, profit shares and capital.
http::Router data_routes(const state::AppState& state);
// The fixed-asset register, its depreciation and the investment deduction.
http::Router asset_routes(const state::AppState& state);
// The template, the configuration document, the multi-year totals and the data document.
http::Router document_routes(const state::AppState& state);
// The annual report as a PDF.
http::Router pdf_routes(const state::AppState& state);

}  // namespace korvanta::annual_report
