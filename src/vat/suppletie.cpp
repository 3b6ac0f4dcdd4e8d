#include "vat/suppletie.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/text.h"
#include "perf/perf.h"

namespace korvanta::vat::suppletie {

namespace {

constexpr float kTop = 280;
constexpr float kBottom = 25;
constexpr std::array<float, 5> kColumns{20, 32, 95, 130, 165};
constexpr std::size_t kAdviceWidth = 95;  // bytes per advice line

void new_page(SuppletieLayout& layout) {
  layout.pages.push_back(std::move(layout.current));
  layout.current.clear();
  layout.cursor = kTop;
}

void advance(SuppletieLayout& layout, float d) {
  layout.cursor -= d;
  if (layout.cursor < kBottom) new_page(layout);
}

// The body's amounts were checked before the layout: one that does not read cannot get here.
core::Decimal amount_of(std::string_view text) {
  return parse_nl_decimal(text).value_or(core::Decimal());
}

std::string amount(std::string_view text) { return perf::format_decimal_comma(amount_of(text)); }

// "1.171,00": a sign, one to three digits, groups of a point and three digits, a comma and
// decimals.
bool thousands_with_comma(std::string_view s) {
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  const auto digits = [&](std::size_t from) {
    std::size_t n = 0;
    while (from + n < s.size() && std::isdigit(static_cast<unsigned char>(s[from + n]))) ++n;
    return n;
  };
  const std::size_t lead = digits(i);
  if (lead < 1 || lead > 3) return false;
  i += lead;
  std::size_t groups = 0;
  while (i < s.size() && s[i] == '.') {
    if (digits(i + 1) != 3) return false;
    i += 4;
    ++groups;
  }
  if (groups == 0 || i >= s.size() || s[i] != ',') return false;
  const std::size_t decimals = digits(i + 1);
  return decimals > 0 && i + 1 + decimals == s.size();
}

// Words at runs of white space, joined by single spaces into lines of at most kAdviceWidth
// bytes; a longer word stands alone.
std::vector<std::string> wrap(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (start == i) break;
    std::string_view word = text.substr(start, i - start);
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= kAdviceWidth) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(std::move(line));
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

void pdf_text(SuppletieLayout& layout, std::string_view text, float size, float x_mm, bool bold) {
  pdf::pdf_text(layout.current, text, size, x_mm, layout.cursor,
                bold ? pdf::Font::Bold : pdf::Font::Regular);
}

void pdf_row5(SuppletieLayout& layout, const std::array<std::string, 5>& texts, bool bold) {
  if (layout.cursor - 6 < kBottom) new_page(layout);
  for (std::size_t i = 0; i < texts.size(); ++i) pdf_text(layout, texts[i], 9, kColumns[i], bold);
  advance(layout, 5);
}

void pdf_hline(SuppletieLayout& layout) {
  pdf::pdf_line(layout.current, 20, layout.cursor, 195, layout.cursor);
}

std::optional<core::Decimal> parse_nl_decimal(std::string_view text) {
  std::string s = core::trim(text);
  if (s.empty()) return core::Decimal();
  if (thousands_with_comma(s)) s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
  std::replace(s.begin(), s.end(), ',', '.');
  auto d = core::Decimal::parse(s);
  if (!d) return std::nullopt;
  return *d;
}

core::Status check_amounts(const vat::SuppletiePdfBody& body) {
  // A figure read as zero would print a worksheet that says no correction is needed.
  const auto refuse = [](std::string_view row, std::string_view member) {
    return core::fail(core::DomainError::validation(
        fmt::format("error.suppletie.invalid_amount|row={}&member={}", row, member)));
  };
  for (std::size_t i = 0; i < body.rows.size(); ++i) {
    const auto& r = body.rows[i];
    const std::string row = std::to_string(i + 1);
    if (!parse_nl_decimal(r.aangegeven)) return refuse(row, "aangegeven");
    if (!parse_nl_decimal(r.correct)) return refuse(row, "correct");
    if (!parse_nl_decimal(r.verschil)) return refuse(row, "verschil");
  }
  if (!parse_nl_decimal(body.total_aangegeven)) return refuse("totaal", "total_aangegeven");
  if (!parse_nl_decimal(body.total_correct)) return refuse("totaal", "total_correct");
  if (!parse_nl_decimal(body.total_verschil)) return refuse("totaal", "total_verschil");
  return {};
}

std::vector<pdf::Page> worksheet_pages(const vat::SuppletiePdfBody& b) {
  SuppletieLayout layout;
  auto line = [&](std::string_view text, float size, bool bold, float then) {
    pdf_text(layout, text, size, 20, bold);
    advance(layout, then);
  };
  line("Suppletie omzetbelasting", 16, true, 8);
  line(fmt::format("Boekjaar {}", b.fiscal_year), 11, true, 7);
  if (!b.company_name.empty()) line(b.company_name, 10, false, 5);
  if (b.kvk && !b.kvk->empty()) line("KvK: " + *b.kvk, 9, false, 4.5f);
  if (b.btw_nr && !b.btw_nr->empty()) line("Btw-nummer: " + *b.btw_nr, 9, false, 4.5f);
  if (!b.generated_on.empty()) line("Opgesteld op: " + b.generated_on, 8, false, 4.5f);
  advance(layout, 3);
  line("Werkblad ter onderbouwing van de suppletie-aangifte omzetbelasting.", 8.5f, false, 7);
  pdf_row5(layout, {"", "", "Aangegeven", "Correct", "Verschil"}, true);
  advance(layout, 1);
  pdf_hline(layout);
  advance(layout, 5);
  for (const auto& r : b.rows)
    pdf_row5(layout, {r.rubriek, r.label, amount(r.aangegeven), amount(r.correct),
                      amount(r.verschil)},
             false);
  advance(layout, 1);
  pdf_hline(layout);
  advance(layout, 5);
  pdf_row5(layout,
           {"5g", "Totaal", amount(b.total_aangegeven), amount(b.total_correct),
            amount(b.total_verschil)},
           true);
  advance(layout, 4);

  // The verdict and the advice follow the sent total difference, not a sum of the rows.
  const core::Decimal v = amount_of(b.total_verschil);
  if (v.is_zero()) {
    line("Geen verschil: suppletie niet nodig.", 10, true, 7);
  } else {
    if (v.is_negative())
      line("Terug te ontvangen van de Belastingdienst: EUR " + perf::format_decimal_comma(-v), 10,
           true, 7);
    else
      line("Nog te betalen aan de Belastingdienst: EUR " + perf::format_decimal_comma(v), 10, true,
           7);
    const std::string_view advice =
        v.abs() >= core::Decimal(1000)
            ? "Het verschil is EUR 1.000 of meer. Dien hiervoor een afzonderlijke "
              "suppletie-aangifte in bij de Belastingdienst."
            : "Het verschil is kleiner dan EUR 1.000. Je mag dit verwerken in je eerstvolgende "
              "reguliere aangifte omzetbelasting; een aparte suppletie is niet verplicht.";
    for (const auto& text : wrap(advice)) {
      if (layout.cursor - 5 < kBottom) new_page(layout);
      line(text, 9, false, 4.5f);
    }
  }
  // The page in progress is the last page, even when the last advance left it empty.
  layout.pages.push_back(std::move(layout.current));
  return std::move(layout.pages);
}

core::Result<std::string> worksheet_pdf(const vat::SuppletiePdfBody& body) {
  KORVANTA_CHECK(check_amounts(body));
  auto bytes = pdf::write_pdf("Suppletie omzetbelasting", pdf::kA4Width, pdf::kA4Height,
                              worksheet_pages(body));
  if (!bytes) return core::fail(core::DomainError::export_error("PDF: " + bytes.error().text()));
  return std::move(*bytes);
}

}  // namespace korvanta::vat::suppletie
