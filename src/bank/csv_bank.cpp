/*
 * Turns the text of a bank export into one statement, line by line, with a profile saying which
 * column holds what. parse_csv drives the work: it cuts the text at newlines, trims each line, has
 * split_fields cut it into fields, and reads date, amount, side and description through the small
 * helpers above it. The first row that cannot be read ends the import with an error naming its
 * line, so a caller gets the whole file or nothing. No state outlives a call; the profile is only
 * read.
 */
#include "bank/csv_bank.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"

namespace korvanta::bank::csv_bank {
namespace {

// The first character of the stored delimiter text, as its UTF-8 bytes; "," when empty.
std::string first_character(std::string_view text) {
  // Never returns an empty string, which split_fields relies on to move forward.
  if (text.empty()) return ",";
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length of the character: 0xC2 starts two bytes, 0xE2 three, 0xF0 four.
  // A stray continuation byte (0x80 to 0xBF) counts as one, and the min below keeps a cut-off
  // sequence within the text.
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::string(text.substr(0, std::min(n, text.size())));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads min..max digits at pos; nullopt when fewer than min.
std::optional<int> read_number(std::string_view s, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t start = pos;
  int value = 0;
  // The upper limit is what lets "%Y%m%d" read "20240131": the year stops after four digits and
  // leaves "0131" to the next specifiers. With at most four digits asked for, value cannot
  // overflow.
  while (pos < s.size() && pos - start < max_digits && is_digit(s[pos]))
    value = value * 10 + (s[pos++] - '0');
  if (pos - start < min_digits) {
    // A failed read leaves pos where it was.
    pos = start;
    return std::nullopt;
  }
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// core::trim, which reads every character of the text to find its end: a text that begins and
// ends with a plain ASCII character that is no white space (the usual field) is its own trim.
std::string trim_field(std::string_view s) {
  // Bytes from 0x80 up and the controls 0x1c to 0x1f fall through to core::trim, so this shortcut
  // need not decide whether they are white space.
  auto plain = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !is_space(c) && c != '\x1c' && c != '\x1d' &&
           c != '\x1e' && c != '\x1f';
  };
  if (!s.empty() && plain(s.front()) && plain(s.back())) return std::string(s);
  return core::trim(s);
}

// The field of a column, trimmed; nullopt when the line has no such column.
std::optional<std::string> field(const std::vector<std::string>& fields, std::int32_t column) {
  // Columns count from 0. A negative one is treated as absent, like one past the end of the line.
  if (column < 0 || static_cast<std::size_t>(column) >= fields.size()) return std::nullopt;
  return trim_field(fields[static_cast<std::size_t>(column)]);
}

// Folds three cases into nullopt: the profile names no such column, the line is too short, or the
// field is blank after trimming. Use it for columns whose absence is no error; the required ones
// go through field and are refused when missing.
std::optional<std::string> optional_field(const std::vector<std::string>& fields,
                                          const std::optional<std::int32_t>& column) {
  if (!column) return std::nullopt;
  auto f = field(fields, *column);
  if (!f || f->empty()) return std::nullopt;
  return f;
}

// Money-out markers of the side column, compared without regard to case.
bool is_debit_marker(std::string_view text) {
  const std::string lower = core::ascii_lower(text);
  return lower == "d" || lower == "af" || lower == "debet" || lower == "debit";
}

// ASCII letters only; the bytes of accented letters do not count.
bool has_letter(std::string_view text) {
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

// A header row that the profile does not expect: the fields where the profile reads its date
// and its amount are names, not a date and a number, and the description column is there too.
bool names_columns(const std::vector<std::string>& fields, const BankProfile& profile) {
  auto date = field(fields, profile.date_column);
  auto amount = field(fields, profile.amount_column);
  if (!date || !amount || !field(fields, profile.description_column)) return false;
  // Requiring a letter in both fields keeps a broken data row from passing as a header:
  // "2024-13-01" has none, so the row goes on to parse_csv's date error instead of being dropped.
  if (!has_letter(*date) || !has_letter(*amount)) return false;
  if (parse_date(*date, profile.date_format)) return false;
  // The same comma-to-point step as in parse_csv, so that both judge an amount alike.
  std::string normalised = *amount;
  for (char& c : normalised)
    if (c == ',') c = '.';
  return !core::Decimal::parse(normalised);
}

}  // namespace

// The reference and side columns stay unset: entries read by this layout carry no reference, and
// their side comes from the sign of the amount.
BankProfile default_profile() {
  BankProfile p;
  p.id = "default";
  p.name = "Default";
  p.delimiter = ",";
  p.has_header = true;
  p.date_column = 0;
  p.date_format = "%Y-%m-%d";
  p.amount_column = 1;
  p.description_column = 2;
  p.counterparty_name_column = 3;
  p.counterparty_iban_column = 4;
  p.amount_is_signed = true;
  return p;
}

// The delimiter must not be empty: an empty one would match at every position and the loop would
// never advance. There is always at least one field, so an empty line gives one empty field and
// "," gives two.
std::vector<std::string> split_fields(std::string_view line, std::string_view delimiter) {
  std::vector<std::string> fields;
  std::string current;
  std::size_t i = 0;
  bool at_field_start = true;
  bool quoted = false;
  while (i < line.size()) {
    if (quoted) {
      // Inside quotes only the next quote matters, so delimiters are copied along with the text. A
      // quote that is never closed takes the rest of the line.
      const std::size_t quote = std::min(line.find('"', i), line.size());
      current.append(line.substr(i, quote - i));
      i = quote;
      if (i == line.size()) break;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        // at_field_start stays false after the closing quote, so what follows up to the delimiter
        // is added as it stands: "ab"c,d gives abc and d.
        quoted = false;
        ++i;
      }
      continue;
    }
    if (line.compare(i, delimiter.size(), delimiter) == 0) {
      fields.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next field.
      current.clear();
      i += delimiter.size();
      at_field_start = true;
      continue;
    }
    // Only a quote that is the first character of a field opens quoting; the one in ab"c is kept
    // as text.
    if (at_field_start && line[i] == '"') {
      quoted = true;
      at_field_start = false;
      ++i;
      continue;
    }
    at_field_start = false;
    // Up to the next delimiter (none stands at i itself).
    const std::size_t end = std::min(line.find(delimiter, i + 1), line.size());
    current.append(line.substr(i, end - i));
    i = end;
  }
  fields.push_back(std::move(current));
  return fields;
}

std::expected<core::Date, std::string> parse_date(std::string_view text, std::string_view format) {
  std::optional<int> year, month, day;
  std::size_t pos = 0;
  // Walks the format and moves pos through the text in step. Each specifier must fill its part,
  // and leftover text is refused after the loop.
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (is_space(c)) {
      while (pos < text.size() && is_space(text[pos])) ++pos;
      continue;
    }
    // A lone % at the end of the format is matched as an ordinary character.
    if (c != '%' || f + 1 == format.size()) {
      if (pos >= text.size()) return std::unexpected("premature end of input");
      if (text[pos] != c) return std::unexpected("input contains invalid characters");
      ++pos;
      continue;
    }
    const char spec = format[++f];
    if (spec == '%') {
      if (pos >= text.size()) return std::unexpected("premature end of input");
      if (text[pos] != '%') return std::unexpected("input contains invalid characters");
      ++pos;
      continue;
    }
    // Guards the read of text[pos] in the year case below.
    if (pos >= text.size()) return std::unexpected("premature end of input");
    std::optional<int> n;
    switch (spec) {
      case 'Y': {
        bool negative = false;
        if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
        n = read_number(text, pos, 1, 4);
        if (n && negative) n = -*n;
        year = n;
        break;
      }
      case 'y':
        n = read_number(text, pos, 2, 2);
        // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
        if (n) year = *n < 70 ? 2000 + *n : 1900 + *n;
        break;
      case 'm':
        n = read_number(text, pos, 1, 2);
        month = n;
        break;
      case 'd':
      case 'e':
        if (spec == 'e')
          while (pos < text.size() && text[pos] == ' ') ++pos;
        n = read_number(text, pos, 1, 2);
        day = n;
        break;
      default:
        return std::unexpected("bad or unsupported format string");
    }
    if (!n) return std::unexpected("input contains invalid characters");
  }
  if (pos < text.size()) return std::unexpected("trailing input");
  // A format without one of the three parts ends here even when the text matched it, as "%Y-%m"
  // does with "2024-01".
  if (!year || !month || !day) return std::unexpected("input is not enough for unique date");
  auto d = core::Date::from_ymd(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  if (!d) return std::unexpected("input is out of range");
  return *d;
}

core::Result<BankStatementFile> parse_csv(std::string_view text, const BankProfile& profile,
                                          std::string_view account_iban) {
  const std::string delimiter = first_character(profile.delimiter);
  BankStatement statement;
  statement.account_iban = std::string(account_iban);
  // One entry per line at most: room for them all at once, so that the list never holds a
  // second, larger copy of itself while it grows.
  statement.entries.reserve(std::min(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, kMaxEntriesPerFile));

  std::size_t start = 0;
  std::size_t line_nr = 0;
  bool first_row = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++line_nr;
    // Skips the first physical line, blank or not, without looking at its content.
    if (line_nr == 1 && profile.has_header) continue;
    // From here to the end of the loop body, text means this trimmed line and hides the parameter.
    // Trimming also takes off the carriage return of a CRLF ending.
    const std::string text = trim_field(line);
    if (text.empty()) continue;
    const auto fields = split_fields(text, delimiter);
    // Exports of a layout without a header row may still carry one.
    const bool header = first_row && !profile.has_header && names_columns(fields, profile);
    // Cleared by the first row that is not blank, whether or not it was a header, so names on a
    // later row are read as data and refused.
    first_row = false;
    if (header) continue;
    // Checked after blank and header rows are passed over, so blank lines after the last permitted
    // entry do no harm.
    if (statement.entries.size() == kMaxEntriesPerFile)
      return core::fail(core::DomainError::import_error(fmt::format(
          "Line {}: more than {} entries in one file", line_nr, kMaxEntriesPerFile)));
    auto missing = [&](std::int32_t column) {
      return core::fail(core::DomainError::import_error(
          fmt::format("Line {}: column {} not found", line_nr, column)));
    };

    BankEntry entry;
    auto date_text = field(fields, profile.date_column);
    if (!date_text) return missing(profile.date_column);
    auto date = parse_date(*date_text, profile.date_format);
    if (!date)
      return core::fail(core::DomainError::import_error(
          fmt::format("Line {}: invalid date '{}': {}", line_nr, *date_text, date.error())));
    entry.date = *date;

    auto amount_text = field(fields, profile.amount_column);
    if (!amount_text) return missing(profile.amount_column);
    std::string normalised = *amount_text;
    for (char& c : normalised)
      if (c == ',') c = '.';
    auto amount = core::Decimal::parse(normalised);
    if (!amount)
      return core::fail(core::DomainError::import_error(
          fmt::format("Line {}: invalid amount '{}': {}", line_nr, normalised, amount.error())));

    // A signed zero counts as credit. Without signed amounts the side column decides alone: an
    // unknown, blank or missing marker means credit.
    if (profile.amount_is_signed) {
      entry.credit_debit = *amount < core::Decimal(0) ? CreditDebit::Debit : CreditDebit::Credit;
    } else {
      auto marker = profile.credit_debit_column ? field(fields, *profile.credit_debit_column)
                                                : std::nullopt;
      entry.credit_debit =
          marker && is_debit_marker(*marker) ? CreditDebit::Debit : CreditDebit::Credit;
    }
    // The side now carries the direction, so the amount is stored without its sign: "-3,00" marked
    // "Af" becomes 3.00 debit.
    entry.amount = amount->abs();

    auto description = field(fields, profile.description_column);
    // The column must exist, but an empty description is accepted.
    if (!description) return missing(profile.description_column);
    entry.description = std::move(*description);
    entry.counterparty_name = optional_field(fields, profile.counterparty_name_column);
    entry.counterparty_iban = optional_field(fields, profile.counterparty_iban_column);
    entry.reference = optional_field(fields, profile.reference_column);
    statement.entries.push_back(std::move(entry));
  }
  if (!statement.entries.empty()) {
    // First and last in file order, not earliest and latest: an export with the newest row first
    // gets a from_date later than its to_date. Without entries neither is set here.
    statement.from_date = statement.entries.front().date;
    statement.to_date = statement.entries.back().date;
  }
  BankStatementFile file;
  file.source_format = SourceFormat::Csv;
  // Added even when it has no entries, so callers can count on one statement in a successful
  // result.
  file.statements.push_back(std::move(statement));
  return file;
}

}  // namespace korvanta::bank::csv_bank
