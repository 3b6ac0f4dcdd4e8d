/*
 * Reads dates, amounts, VAT, total and supplier out of receipt text with hand-written scanners
 * that keep no state between calls. parse_receipt drives them in a fixed order: VAT comes first
 * because the search for the total leaves the VAT amount out, the subtotal needs both, and
 * check_vat_rate judges the filled fields last. The lines passed between these steps are views
 * into the input text, which must outlive them.
 */
#include "ocr/parser.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/date.h"
#include "core/text.h"
#include "ocr/table.h"

namespace korvanta::ocr::parser {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compared with lower-cased lines, so entries must be lower-case. They are tested before the total
// words because "subtotaal" contains "totaal".
constexpr std::array<std::string_view, 6> kSubtotalWords{
    "subtotaal", "subtotal", "sub-total", "surtotaal", "zwischensumme", "sous-total"};
// These are compared with a whole trimmed line: "Kassa" alone is passed over as a supplier, "Kassa
// 2" is not.
constexpr std::array<std::string_view, 7> kLabelWords{"btw",   "ref",   "bon",    "tijd",
                                                      "datum", "kassa", "factuur"};

bool contains(std::string_view s, std::string_view word) {
  return s.find(word) != std::string_view::npos;
}

// Digits at `i`, at most `max` of them; their value and how many there were.
std::pair<int, std::size_t> read_digits(std::string_view s, std::size_t i, std::size_t max) {
  int v = 0;
  std::size_t n = 0;
  while (i + n < s.size() && n < max && is_digit(s[i + n])) v = v * 10 + (s[i + n++] - '0');
  return {v, n};
}

// Tries both layouts at one position and answers as yyyy-mm-dd. "2024-03-12" cannot pass as day
// first: two digits are read as the day, and the next character is a digit instead of a separator.
std::optional<std::string> date_at(std::string_view s, std::size_t i) {
  auto valid = [](int y, int m, int d) -> std::optional<std::string> {
    // The year must lie from 1970 to 2100, and from_ymd then refuses days such as 31-02.
    if (y < 1970 || y > 2100) return std::nullopt;
    auto date = core::Date::from_ymd(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    if (!date) return std::nullopt;
    return date->to_string();
  };
  // Day first: d{1,2} sep m{1,2} sep y{2,4}, the same separator twice.
  {
    auto [day, dn] = read_digits(s, i, 2);
    std::size_t p = i + dn;
    if (dn >= 1 && p < s.size() && (s[p] == '-' || s[p] == '.' || s[p] == '/')) {
      const char sep = s[p++];
      auto [month, mn] = read_digits(s, p, 2);
      p += mn;
      if (mn >= 1 && p < s.size() && s[p] == sep) {
        // At most four digits are read, so "01-02-20245" still gives 2024-02-01.
        auto [year, yn] = read_digits(s, p + 1, 4);
        if (yn >= 2) {
          // Two-digit years all fall in this century: 24 becomes 2024.
          if (year < 100) year += 2000;
          if (auto d = valid(year, month, day)) return d;
        }
      }
    }
  }
  // Year first: yyyy-m{1,2}-d{1,2}.
  auto [year, yn] = read_digits(s, i, 4);
  std::size_t p = i + yn;
  if (yn == 4 && p < s.size() && s[p] == '-') {
    auto [month, mn] = read_digits(s, p + 1, 2);
    p += 1 + mn;
    if (mn >= 1 && p < s.size() && s[p] == '-') {
      auto [day, dn] = read_digits(s, p + 1, 2);
      if (dn >= 1) return valid(year, month, day);
    }
  }
  return std::nullopt;
}

// Returns the first valid date. In "31-02-2024, 01-03-2024" the first fails the calendar, its
// later digit runs fit no layout, and the second gives 2024-03-01.
std::optional<std::string> find_date(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    if (auto d = date_at(s, i)) return d;
    while (i < s.size() && is_digit(s[i])) ++i;
    // This may step past the end of the text, which the loop condition allows for.
    ++i;  // the character that ends the run
  }
  return std::nullopt;
}

// Counts ASCII digits and alphabetic characters (ASCII letters or Unicode alphabetic).
std::pair<std::size_t, std::size_t> letters_and_digits(std::string_view s) {
  std::size_t letters = 0, digits = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
      ++letters;
  }
  return {letters, digits};
}

// Takes the first line that looks like a name: at least three letters and no more digits than
// letters.
std::optional<std::string> find_supplier(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    const std::string t = core::trim(line);
    if (t.empty()) continue;
    auto [letters, digits] = letters_and_digits(t);
    if (letters < 3 || digits > letters) continue;
    // A short line ending in a colon, such as "Datum:", is taken as a label; a line longer than 10
    // bytes may end in one.
    if (t.size() <= 10 && t.back() == ':') continue;
    const std::string lower = ascii_lower(t);
    if (std::find(kLabelWords.begin(), kLabelWords.end(), lower) != kLabelWords.end()) continue;
    return t;
  }
  return std::nullopt;
}

// How often an amount occurs and the last line it stands on, used to rank candidates when no line
// names the total.
struct Seen {
  std::size_t count = 0;
  std::size_t last_line = 0;
};

// An amount on a line with a total word wins over any other. Without one, the choice goes by
// repetition and position among the larger amounts.
std::optional<core::Decimal> find_total(const std::vector<std::string_view>& lines,
                                        const std::optional<core::Decimal>& vat_amount) {
  std::optional<core::Decimal> keyword_total;
  std::unordered_map<core::Decimal, Seen> seen;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string lower = ascii_lower(lines[n]);
    if (std::any_of(kSubtotalWords.begin(), kSubtotalWords.end(),
                    [&](std::string_view w) { return contains(lower, w); }))
      continue;
    const bool total_line = contains(lower, "totaal") || lower.starts_with("total") ||
                            contains(lower, "te betalen") || contains(lower, "bedrag");
    auto amount = find_amount(lines[n]);
    if (!amount) continue;
    // A line such as "Totaal BTW 2,10" names the VAT and not the total, so VAT words rule it out.
    // Of several total lines the greatest amount counts.
    if (total_line && !vat_keywords(lower) && (!keyword_total || *amount > *keyword_total))
      keyword_total = amount;
    // Keeps the VAT itself from being picked as the total; a keyword line above has already had
    // its say.
    if (vat_amount && *amount == *vat_amount) continue;
    auto& s = seen[*amount];
    ++s.count;
    s.last_line = n;
  }
  if (keyword_total) return keyword_total;
  if (seen.empty()) return std::nullopt;
  core::Decimal greatest = seen.begin()->first;
  for (const auto& [amount, s] : seen) greatest = std::max(greatest, amount);
  // Half of an amount never overflows.
  const core::Decimal half = greatest / core::Decimal(2);
  std::optional<core::Decimal> best;
  Seen best_seen;
  for (const auto& [amount, s] : seen) {
    // Small items drop out: with 12,10 as the greatest, anything below 6.05 is ignored. If all
    // amounts are negative, half of the greatest lies above it, and no total is returned.
    if (amount < half) continue;
    // More occurrences win, then the later line: 7,00 printed twice beats 12,10 printed once, and
    // 8,00 below a single 12,10 beats it. The ranking must settle ties itself because an
    // unordered_map has no fixed order.
    const bool better = !best || s.count > best_seen.count ||
                        (s.count == best_seen.count &&
                         (s.last_line > best_seen.last_line ||
                          (s.last_line == best_seen.last_line && amount > *best)));
    if (better) {
      best = amount;
      best_seen = s;
    }
  }
  return best;
}

}  // namespace

std::string ascii_lower(std::string_view s) { return core::ascii_lower(s); }

// The result holds views, not copies. Blank lines stay in as empty entries, so an index matches
// the line's place in the text.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Cuts the line into runs of digits, commas, dots and hyphens, and keeps the last run that reads
// as money.
std::optional<core::Decimal> find_amount(std::string_view line) {
  std::optional<core::Decimal> last;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (!is_digit(c) && c != '-') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // Hyphens stay inside the run, so "1-2,00" is one token that fails to parse and does not yield
    // 2.00.
    while (end < line.size() && (is_digit(line[end]) || line[end] == ',' || line[end] == '-' ||
                                 line[end] == '.'))
      ++end;
    const std::string_view token = line.substr(i, end - i);
    // A run directly behind a colon is passed over: "Totaal:12,50" gives nothing, "Totaal: 12,50"
    // gives 12.50.
    const bool after_colon = i > 0 && line[i - 1] == ':';
    i = end;
    if (after_colon || token.size() < 3) continue;
    // The last separator, comma or dot, marks the decimals and earlier ones are dropped, so
    // "1.234,56" and "1,234.56" both give 1234.56. Exactly two digits must follow it, which rules
    // out "1,234" and "15.01.2024".
    const std::size_t sep = token.find_last_of(",.");
    if (sep == std::string_view::npos || token.size() - sep - 1 != 2 ||
        !is_digit(token[sep + 1]) || !is_digit(token[sep + 2]))
      continue;
    std::string text;
    for (std::size_t k = 0; k < token.size(); ++k) {
      if (k == sep)
        text += '.';
      else if (token[k] != ',' && token[k] != '.')
        text += token[k];
    }
    if (text.empty() || text.find('_') != std::string::npos) continue;
    if (auto v = core::Decimal::parse(text)) last = *v;
  }
  return last;
}

std::optional<std::uint8_t> find_percentage(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    const std::string_view integer = line.substr(start, i - start);
    // The fraction is stepped over and not rounded: "21.5 %" gives 21.
    if (i + 1 < line.size() && (line[i] == ',' || line[i] == '.') && is_digit(line[i + 1])) {
      i += 1;
      while (i < line.size() && is_digit(line[i])) ++i;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] == ' ') ++j;
    if (j < line.size() && line[j] == '%') {
      // An integer part above 255 is no percentage: the search goes on after it.
      const std::string_view digits = integer.substr(std::min(integer.find_first_not_of('0'),
                                                              integer.size()));
      // Leading zeros are already gone, so three digits bound the value before it is computed.
      // "300% en 9%" fails the limit below and goes on to 9.
      if (digits.size() <= 3) {
        int v = 0;
        for (char d : digits) v = v * 10 + (d - '0');
        if (v <= 255) return static_cast<std::uint8_t>(v);
      }
    }
  }
  return std::nullopt;
}

// Matches inside words as well, so "taxi" counts through "tax". The text must be lower-case
// already.
bool vat_keywords(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kWords{
      "btw", "b.t.w", "vat", "tax", "omzetbelasting", "mwst", "mehrwertsteuer", "tva"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return contains(text, w); });
}

ParsedReceipt parse_receipt(std::string_view text, const std::vector<OcrLine>& ocr_lines) {
  ParsedReceipt out;
  out.raw_text = std::string(text);
  out.date = find_date(text);
  const auto lines = text_lines(text);

  // Boxes allow a table to be read by position. The keyword lines are tried only when that gives
  // no VAT line.
  if (!ocr_lines.empty()) out.vat_lines = table::extract_vat_lines(ocr_lines);
  if (out.vat_lines.empty()) {
    for (std::string_view line : lines) {
      if (!vat_keywords(ascii_lower(line))) continue;
      auto rate = find_percentage(line);
      // Rates of 31 or more are not taken as VAT, so "BTW 100% 5,00" makes no VAT line.
      if (!rate || *rate >= 31) continue;
      if (auto amount = find_amount(line)) out.vat_lines.push_back({*rate, *amount});
    }
  }
  if (!out.vat_lines.empty()) {
    const VatLine* best = &out.vat_lines.front();
    // The line with the greatest amount supplies the single VAT fields, and a later line wins a
    // tie.
    for (const auto& v : out.vat_lines)
      if (v.amount >= best->amount) best = &v;
    out.vat_amount = best->amount;
    out.vat_rate = best->rate;
  } else {
    // No line gave both a usable rate and an amount, so each is taken on its own, possibly from
    // different lines. Later lines overwrite earlier ones.
    for (std::string_view line : lines) {
      if (!vat_keywords(ascii_lower(line))) continue;
      if (auto rate = find_percentage(line); rate && *rate < 31) out.vat_rate = rate;
      if (auto amount = find_amount(line)) out.vat_amount = amount;
    }
  }

  out.total = find_total(lines, out.vat_amount);
  if (out.total && out.vat_amount) {
    auto diff = out.total->checked_sub(*out.vat_amount);
    // A subtotal is given only when it is positive; otherwise it stays empty.
    if (diff && *diff > core::Decimal(0)) out.subtotal = diff;
  }
  out.supplier_guess = find_supplier(lines);
  out.validation = receipt::check_vat_rate(out);
  return out;
}

}  // namespace korvanta::ocr::parser

namespace korvanta::ocr::receipt {

// vat_consistent has three states: true, false, and empty when no check was possible. The total
// includes VAT, so the expected VAT is total × rate / (100 + rate): 12.10 × 21 / 121 = 2.10.
ReceiptValidation check_vat_rate(const ParsedReceipt& p) {
  ReceiptValidation v;
  if (p.vat_lines.size() >= 2 || !p.total || !p.vat_amount || !p.vat_rate) return v;
  if (*p.vat_rate == 0) {
    // At 0% the amount must be exactly zero; the tolerance below does not apply.
    v.vat_consistent = p.vat_amount->is_zero();
    if (!*v.vat_consistent)
      v.warnings.push_back(fmt::format(
          "BTW-tarief 0% maar bon vermeldt BTW-bedrag {}; mogelijk verkeerd tarief gelezen",
          p.vat_amount->to_string()));
    return v;
  }
  const core::Decimal rate(static_cast<std::int64_t>(*p.vat_rate));
  // A value beyond the decimal range leaves the check undone rather than failing the parse.
  auto gross = p.total->checked_mul(rate);
  if (!gross) return v;
  auto expected = gross->checked_div(core::Decimal(100) + rate);
  if (!expected) return v;
  auto diff = p.vat_amount->checked_sub(*expected);
  if (!diff) return v;
  const core::Decimal difference = diff->abs();
  auto one_percent = expected->abs().checked_mul(*core::Decimal::from_scaled(1, 2));
  if (!one_percent) return v;
  // One percent of the expected VAT, but at least 0.02, so that rounding on small receipts passes.
  // For 2.10 the limit is 0.021: a printed 2.12 passes, while 2.50 is 0.40 off and gets a warning.
  const core::Decimal tolerance = std::max(*one_percent, *core::Decimal::from_scaled(2, 2));
  v.vat_consistent = difference <= tolerance;
  if (!*v.vat_consistent)
    v.warnings.push_back(fmt::format("BTW {}% × subtotaal zou {} geven, bon vermeldt {} (verschil {})",
                                     *p.vat_rate, expected->round(2).to_string(),
                                     p.vat_amount->to_string(),
                                     difference.round(2).to_string()));
  return v;
}

}  // namespace korvanta::ocr::receipt
