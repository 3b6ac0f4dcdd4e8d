#pragma once
// The VAT table of a receipt rebuilt from the OCR service's line boxes: a header row naming
// VAT and net or gross amounts, and one VAT line per rate row below it.

#include <vector>

#include "ocr/receipt.h"

namespace korvanta::ocr::table {

std::vector<VatLine> extract_vat_lines(const std::vector<OcrLine>& lines);

}  // namespace korvanta::ocr::table
