#pragma once
// The annual report as an A4 PDF: the company's data document for a fiscal year, rendered by
// pdf/. Used by the PDF route and by the workbench's archive of many companies.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "pdf/annual_report.h"
#include "state/app_state.h"

namespace korvanta::annual_report {

// Builds the company's data document and renders it; the document's errors come back unchanged.
core::Result<pdf::AnnualReportPdf> render_pdf(const state::AppState& state,
                                              std::string_view company_id,
                                              std::int32_t fiscal_year,
                                              bool post_result_destination,
                                              bool exclude_result_accounts);

}  // namespace korvanta::annual_report
