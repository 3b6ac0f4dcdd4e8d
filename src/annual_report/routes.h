#pragma once
// The route tables under /api/v1/annual-report, which the API router mounts together in this
// order: the section tree and its mappings, the proposals and the automatic assignment; the note
// texts, stakeholders, profit shares and capital; the fixed assets; the template, the
// configuration document, the multi-year totals and the data document; and the PDF.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::annual_report {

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
