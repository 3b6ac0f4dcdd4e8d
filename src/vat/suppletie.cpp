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

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// "1.171" or "12.171.000": one to three digits, then groups of a point and three digits; the
// digits without the points go to `digits`.
bool thousands(std::string_view s, std::size_t min_groups, std::string& digits) {
  const std::size_t first = s.find('.');
  if (first == std::string_view::npos || first < 1 || first > 3) return false;
  digits.assign(s.substr(0, first));
  std::size_t groups = 0;
  for (std::size_t i = first; i < s.size(); i += 4, ++groups) {
    const std::string_view group = s.substr(i + 1, 3);
    if (s[i] != '.' || group.size() != 3 || !all_digits(group)) return false;
    digits += group;
  }
  return all_digits(s.substr(0, first)) && groups >= min_groups;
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
  const std::string trimmed = core::trim(text);
  std::string_view s = trimmed;
  if (s.empty()) return core::Decimal();
  std::string plain;  // the amount as Decimal::parse reads it: sign, digits, point, decimals
  if (s.front() == '-' || s.front() == '+') {
    if (s.front() == '-') plain = "-";
    s.remove_prefix(1);
  }
  const std::size_t comma = s.find(',');
  const std::size_t points = static_cast<std::size_t>(std::count(s.begin(), s.end(), '.'));
  std::string digits;
  std::string_view decimals;
  if (comma != std::string_view::npos) {
    // A decimal comma with one or two decimals, after plain digits or thousands points.
    const std::string_view whole = s.substr(0, comma);
    decimals = s.substr(comma + 1);
    if (decimals.empty() || decimals.size() > 2 || !all_digits(decimals)) return std::nullopt;
    if (points == 0) {
      if (!all_digits(whole)) return std::nullopt;
      digits.assign(whole);
    } else if (!thousands(whole, 1, digits)) {
      return std::nullopt;
    }
  } else if (points == 1) {
    // A decimal point with one or two decimals. One point before exactly three digits reads two
    // ways (1.171 is 1171 to a Dutch reader, 1.171 to an English one) and is refused.
    const std::size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    decimals = s.substr(point + 1);
    if (!all_digits(whole) || decimals.empty() || decimals.size() > 2 || !all_digits(decimals))
      return std::nullopt;
    digits.assign(whole);
  } else if (points >= 2) {
    // Thousands points alone: 12.171.000.
    if (!thousands(s, 2, digits)) return std::nullopt;
  } else {
    if (!all_digits(s)) return std::nullopt;
    digits.assign(s);
  }
  plain += digits;
  if (!decimals.empty()) {
    plain += '.';
    plain += decimals;
  }
  auto d = core::Decimal::parse(plain);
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
