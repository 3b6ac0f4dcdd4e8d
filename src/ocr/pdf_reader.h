#pragma once
// The PDF text reader program as the PDF reader starts it, and the refusals both share.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ocr/child_process.h"
#include "ocr/engine.h"

namespace korvanta::ocr::engine::detail {

core::DomainError pdf_too_large(const PdfBudget& budget);
core::DomainError pdf_unreadable();

// The text of every page, read by the text reader program: the PDF on its standard input, the
// text on its standard output, its own limits of memory and processor time, killed at the
// deadline; a few run at once. None when the extractor cannot load the PDF. Past the budget
// pdf_too_large, a reader that fails otherwise pdf_unreadable, one that cannot be started an
// internal error.
core::Result<std::optional<std::string>> text_layer(std::string_view pdf, const PdfBudget& budget,
                                                    Clock::time_point deadline);

}  // namespace korvanta::ocr::engine::detail
