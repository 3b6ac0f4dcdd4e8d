#pragma once
// The routes under /api/v1/imports: the CSV imports of relations, VAT codes, exchange rates
// and currencies, each taking the file as the form field "file" of a multipart body.

#include <cstddef>

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::imports {

// The largest multipart body an import accepts, framing included.
inline constexpr std::size_t kUploadLimit = 20 * 1024 * 1024;

http::Router routes(const state::AppState& state);

}  // namespace korvanta::imports
