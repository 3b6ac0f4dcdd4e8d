#pragma once
// /api/v1/ocr: receipt extraction, the OCR program's status and the supplier rules.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::ocr {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::ocr
