/*
 * Lays a booking out as voucher pages and turns them into one PDF. `voucher_pages` draws the
 * heading, then one row per line from the top down, adding up debit and credit as it goes, and
 * closes with the totals and the stamp; `render_voucher` passes the result to the PDF writer.
 * Positions are millimetres from the lower left corner, so y shrinks towards the foot of the page.
 */
#include "journal/voucher.h"

#include <fmt/format.h>

namespace korvanta::journal {
namespace {

using pdf::Font;
using pdf::Page;

// Rows stand at 223, 218 and so on. The 39th is at 223 - 38 * 5 = 33 and the next would be at 28,
// below the limit of 30, so a page holds 39 rows.
constexpr float kVoucherFirstRowY = 223;
constexpr float kVoucherRowStep = 5;
constexpr float kVoucherLowestRowY = 30;  // below this no row is written on a page

void voucher_heading(Page& page, const Transaction& b, std::string_view company_name) {
  pdf::pdf_text(page, company_name, 16, 20, 277, Font::Bold);
  pdf::pdf_line(page, 20, 267, 190, 267);
  pdf::pdf_text(page, fmt::format("Boeking #{}", b.id), 14, 20, 259, Font::Bold);
  pdf::pdf_text(page, fmt::format("Datum: {}", b.date.to_string()), 10, 20, 251, Font::Regular);
  pdf::pdf_text(page, fmt::format("Dagboek: {}", b.journal_id), 10, 100, 251, Font::Regular);
  pdf::pdf_text(page, fmt::format("Periode: {} / Boekjaar: {}", b.period_number, b.fiscal_year), 10, 20,
           246, Font::Regular);
  pdf::pdf_text(page, fmt::format("Omschrijving: {}", b.description), 10, 20, 241, Font::Regular);
  // The x positions of these column titles are repeated in the rows and totals of `voucher_pages`;
  // move them together.
  pdf::pdf_text(page, "#", 9, 20, 231, Font::Bold);
  pdf::pdf_text(page, "Rekening", 9, 30, 231, Font::Bold);
  pdf::pdf_text(page, "Omschrijving", 9, 65, 231, Font::Bold);
  pdf::pdf_text(page, "Debet", 9, 140, 231, Font::Bold);
  pdf::pdf_text(page, "Credit", 9, 165, 231, Font::Bold);
  pdf::pdf_line(page, 20, 228, 190, 228);
}

}  // namespace

std::string voucher_amount(const core::Decimal& amount) {
  auto two = amount.round(2).rescale(2);
  return two ? two->to_string() : amount.to_string();
}

std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
  // Past this check `text[max_bytes]` exists, which the loop below relies on.
  if (text.size() <= max_bytes) return std::string(text);
  // `end` points at the first byte left out. While that is a UTF-8 continuation byte, the cut
  // would split a character, so it moves back: 39 letters and a two-byte "é" cut at 40 keep 39
  // bytes.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::vector<Page> voucher_pages(const Transaction& b, std::string_view company_name,
                                std::string_view generated_at) {
  std::vector<Page> pages(1);
  voucher_heading(pages.back(), b, company_name);
  // The totals add the unrounded amounts and are rounded only when printed: two lines of 1.005
  // show 1.00 each and a total of 2.01.
  core::Decimal debit_total{0};
  core::Decimal credit_total{0};
  float y = kVoucherFirstRowY;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    if (y < kVoucherLowestRowY) {  // only reached with lines left: they go onto the next page
      pages.emplace_back();
      voucher_heading(pages.back(), b, company_name);
      y = kVoucherFirstRowY;
    }
    const auto& line = b.lines[i];
    // Taken after the possible `emplace_back`, which may move the pages and would leave an earlier
    // reference dangling.
    Page& page = pages.back();
    bool debit = line.debit_credit == DebitCredit::Debit;
    (debit ? debit_total : credit_total) += line.amount;
    pdf::pdf_text(page, std::to_string(line.line_nr), 9, 20, y, Font::Regular);
    pdf::pdf_text(page, line.account_id, 9, 30, y, Font::Regular);
    pdf::pdf_text(page, cut_utf8(line.description, 40), 9, 65, y, Font::Regular);
    // A zero amount leaves both columns blank, but the row is still written.
    if (!line.amount.is_zero())
      pdf::pdf_text(page, voucher_amount(line.amount), 9, debit ? 140 : 165, y, Font::Regular);
    y -= kVoucherRowStep;
  }
  // Here y is one step below the last row. Even after a full page it is 28, so the totals stand at
  // 21, still above the stamp at 10, and need no page of their own.
  Page& last = pages.back();
  pdf::pdf_line(last, 20, y - 2, 190, y - 2);
  pdf::pdf_text(last, "Totaal", 9, 65, y - 7, Font::Bold);
  pdf::pdf_text(last, voucher_amount(debit_total), 9, 140, y - 7, Font::Bold);
  pdf::pdf_text(last, voucher_amount(credit_total), 9, 165, y - 7, Font::Bold);
  for (auto& page : pages)
    pdf::pdf_text(page, fmt::format("Gegenereerd op {}", generated_at), 7, 20, 10, Font::Regular);
  return pages;
}

core::Result<std::string> render_voucher(const Transaction& b, std::string_view company_name,
                                         std::string_view generated_at) {
  return pdf::write_pdf(fmt::format("Boeking {}", b.id), pdf::kA4Width, pdf::kA4Height,
                   voucher_pages(b, company_name, generated_at));
}

}  // namespace korvanta::journal
