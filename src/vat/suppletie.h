#pragma once
// The VAT correction (suppletie) worksheet: the declared, correct and differing amounts per box
// that the client sends, laid out on A4 pages with the verdict and the advice by the EUR 1.000
// threshold. Nothing is read from or written to the database.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "pdf/document.h"
#include "vat/vat_records.h"

namespace korvanta::vat::suppletie {

// The pages laid out so far and the baseline height (mm above the bottom edge) of the next line.
struct SuppletieLayout {
  std::vector<pdf::Page> pages;
  pdf::Page current;
  float cursor = 280;
};

// One text run at (x, cursor); the cursor stays.
void pdf_text(SuppletieLayout& layout, std::string_view text, float size, float x_mm, bool bold);
// One table row of five 9 pt texts; a new page first when the row would pass the bottom margin.
void pdf_row5(SuppletieLayout& layout, const std::array<std::string, 5>& texts, bool bold);
// A rule across the table at the cursor height.
void pdf_hline(SuppletieLayout& layout);
// An amount as the worksheet's body writes it, trimmed, in exactly these forms: an optional
// sign and digits, optionally with one decimal point or comma and one or two decimals ("1171",
// "-1171", "1171.5", "1171,00"); thousands points in groups of three before a decimal comma and
// one or two decimals ("1.171,00"); two or more thousands points without a comma
// ("12.171.000"); the empty text (0). None for any other text, among them those that read two
// ways ("1.171", "1.500"), a third decimal ("63,005"), "1_1" and the English "1,171.00".
std::optional<core::Decimal> parse_nl_decimal(std::string_view text);
// Every amount of the body reads: else Validation
// "error.suppletie.invalid_amount|row={}&member={}" naming the first that does not, by its
// position in `rows` counted from 1 (or "totaal" for the totals) and its member.
core::Status check_amounts(const vat::SuppletiePdfBody& body);

// The pages of the worksheet, in order.
std::vector<pdf::Page> worksheet_pages(const vat::SuppletiePdfBody& body);
// The worksheet as PDF bytes; a failure is the writer's.
core::Result<std::string> worksheet_pdf(const vat::SuppletiePdfBody& body);

}  // namespace korvanta::vat::suppletie
