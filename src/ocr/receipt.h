#pragma once
// What OCR reads from a receipt: the recognised lines with their boxes, and the parse of the
// receipt's text (date, VAT per rate, totals, a supplier guess and the VAT check).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "json/record.h"

namespace korvanta::ocr {

// One line as the OCR service reports it; `y` is the top edge, growing downwards.
struct OcrLine {
  std::string text;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct VatLine {
  std::uint8_t rate = 0;  // whole percent
  core::Decimal amount;
};

struct ReceiptValidation {
  std::optional<bool> vat_consistent;  // absent: no check was possible
  std::vector<std::string> warnings;
};

struct ParsedReceipt {
  std::optional<std::string> date;  // "%Y-%m-%d"
  std::optional<core::Decimal> total;
  std::optional<core::Decimal> vat_amount;
  std::optional<std::uint8_t> vat_rate;
  std::vector<VatLine> vat_lines;
  std::optional<core::Decimal> subtotal;
  std::optional<std::string> supplier_guess;
  ReceiptValidation validation;
  std::string raw_text;
};

}  // namespace korvanta::ocr

namespace korvanta {
template <>
inline constexpr auto json::schema<ocr::VatLine> = json::record(
    "VatLine", json::req(&ocr::VatLine::rate, "rate"), json::req(&ocr::VatLine::amount, "amount"));
template <>
inline constexpr auto json::schema<ocr::ReceiptValidation> = json::record(
    "ReceiptValidation", json::opt(&ocr::ReceiptValidation::vat_consistent, "vat_consistent"),
    json::req(&ocr::ReceiptValidation::warnings, "warnings"));
}  // namespace korvanta
