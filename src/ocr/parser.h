#pragma once
// The receipt text parser: a pure reading of OCR text into a ParsedReceipt. It never fails;
// what it cannot find stays empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "ocr/receipt.h"

namespace korvanta::ocr::parser {

// The last money amount of a line (two decimals after ',' or '.'); none when there is none.
std::optional<core::Decimal> find_amount(std::string_view line);
// The first percentage of a line ("21%", "21 %", "21,00%"), 0 to 255.
std::optional<std::uint8_t> find_percentage(std::string_view line);
// Whether the (lower-cased) text holds a VAT keyword anywhere.
bool vat_keywords(std::string_view text);

// `lines`: the OCR service's lines with their boxes, empty when the engine gave none.
ParsedReceipt parse_receipt(std::string_view text, const std::vector<OcrLine>& lines = {});

// The lines of a text: split at line feeds, one carriage return at each end dropped, no empty
// line after a final line feed.
std::vector<std::string_view> text_lines(std::string_view text);
std::string ascii_lower(std::string_view s);

}  // namespace korvanta::ocr::parser

namespace korvanta::ocr::receipt {

// Whether the VAT amount fits the total at the rate; no check with several VAT lines or a
// missing total, amount or rate.
ReceiptValidation check_vat_rate(const ParsedReceipt& parsed);

}  // namespace korvanta::ocr::receipt
