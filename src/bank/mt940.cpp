/*
 * Reads the text of an MT940 file into statements with their balances and entries. The text is cut
 * into blocks at "{4:", or taken as one block without that mark, and read_block passes the trimmed
 * lines of a block to read_line. A :61: line opens an entry, the lines after it fill in
 * counterparty, reference and description, and the next :61:, the closing balance or the end of
 * the block moves it into the list. A line that cannot be read ends the whole parse with an import
 * error, so no partial file comes back.
 */
#include "bank/mt940.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"

namespace korvanta::bank::mt940 {
namespace {

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// The cast matters where char is signed: a byte from 0x80 up would be negative there and pass the
// comparison.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first n characters (code points) of a UTF-8 text, for messages.
std::string first_characters(std::string_view s, std::size_t n) {
  // i counts bytes and count counts characters. Bytes of the form 10xxxxxx continue a character,
  // so the inner loop takes them along and a message is not cut inside one.
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(s.substr(0, i));
}

// Two characters as a signed number: two digits, or '+'/'-' and one digit.
std::optional<int> signed_two(std::string_view s) {
  // The caller must pass at least two characters, as both are read unchecked. "07" gives 7, "-5"
  // gives -5 and "A1" gives nothing.
  if (is_digit(s[0]) && is_digit(s[1])) return (s[0] - '0') * 10 + (s[1] - '0');
  if ((s[0] == '+' || s[0] == '-') && is_digit(s[1])) return s[0] == '-' ? -(s[1] - '0') : s[1] - '0';
  return std::nullopt;
}
// Two characters as an unsigned number: two digits, or '+' and one digit.
std::optional<unsigned> unsigned_two(std::string_view s) {
  if (is_digit(s[0]) && is_digit(s[1])) return static_cast<unsigned>((s[0] - '0') * 10 + (s[1] - '0'));
  if (s[0] == '+' && is_digit(s[1])) return static_cast<unsigned>(s[1] - '0');
  return std::nullopt;
}

// The message is a format string with two places, first the amount text and then the parse error.
// As it is only known at run time it goes through fmt::runtime, and a wrong placeholder would not
// show up when compiling.
core::Result<core::Decimal> read_amount(std::string text, std::string_view message) {
  for (char& c : text)
    if (c == ',') c = '.';
  // "100," is a whole amount.
  std::string readable = text;
  // Only the copy loses its final dot, so "100," is parsed as "100" while an error would quote
  // "100.".
  if (!readable.empty() && readable.back() == '.') readable.pop_back();
  auto value = core::Decimal::parse(readable);
  if (!value) return core::fail(import_error(fmt::format(fmt::runtime(message), text, value.error())));
  return *value;
}

// The codes at which a structured field is cut ("/CODE/value/CODE/value...").
constexpr std::array<std::string_view, 19> kCodes{
    "TRTP", "IBAN", "BIC", "NAME", "REMI", "EREF", "ORDP", "BENM", "CSID", "MARF",
    "ADDR", "PREF", "PURP", "RTRN", "ULTC", "ULTD", "SVCL", "ISDT", "CNTP"};

// The code that "/CODE/" at pos names, or empty.
std::string_view code_at(std::string_view text, std::size_t pos) {
  // pos must lie within the text. The closing slash is part of the test, so "/NAME/" is a code
  // while "/NAMES/" and a "/NAME" at the very end are not.
  if (text[pos] != '/') return {};
  for (auto code : kCodes)
    if (text.compare(pos + 1, code.size(), code) == 0 && pos + 1 + code.size() < text.size() &&
        text[pos + 1 + code.size()] == '/')
      return code;
  return {};
}

// An unset member means that the text did not give it, and apply_structured then leaves the
// entry's value as it was.
struct Subfields {
  std::optional<std::string> name, iban, bic, remi, eref, creditor_ref;
};

std::optional<std::string> unless_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// "/CNTP/{IBAN}/{BIC}/{NAME}/{CITY}/": the counterparty by position, each part possibly empty.
// A name that holds a slash keeps it: the city is the last part.
void read_counterparty(std::string_view value, Subfields& out) {
  // The last slash would otherwise produce one more, empty part, and that part would be taken for
  // the city.
  if (value.ends_with('/')) value.remove_suffix(1);
  std::vector<std::string_view> parts;
  // The loop stores a part before it looks for the end, so even an empty value gives one part and
  // parts[0] exists.
  for (std::size_t start = 0;;) {
    const std::size_t slash = value.find('/', start);
    parts.push_back(value.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (auto iban = unless_empty(parts[0])) out.iban = std::move(iban);
  if (parts.size() > 1)
    if (auto bic = unless_empty(parts[1])) out.bic = std::move(bic);
  if (parts.size() > 2) {
    // With exactly three parts there is no city and the third is the name. With more, the last is
    // the city: "NL11/BICX/A/B BV/Utrecht" has five parts, and parts 2 and 3 form the name "A/B
    // BV".
    const std::size_t name_end = parts.size() > 3 ? parts.size() - 1 : parts.size();
    // The parts are views into value, so the distance between the pointers is an offset. Cutting
    // the name from value in one piece brings back the slashes at which it was split.
    const std::size_t from = static_cast<std::size_t>(parts[2].data() - value.data());
    const std::size_t to =
        static_cast<std::size_t>(parts[name_end - 1].data() - value.data()) + parts[name_end - 1].size();
    if (auto name = unless_empty(value.substr(from, to - from))) out.name = std::move(name);
  }
}

// The remittance subfield: "USTD//{text}/" is the text, "STRD/{type}/{reference}/" a creditor
// reference (the type, such as CUR, is dropped); any other value is the text as it stands.
void read_remittance(std::string value, Subfields& out) {
  // Noted before the prefix is erased, because the reference is only set after the value has been
  // cut down.
  const bool structured = value.starts_with("STRD/");
  if (value.starts_with("USTD//")) {
    value.erase(0, 6);
  } else if (structured) {
    value.erase(0, 5);
    // "STRD/CUR/123/" is "CUR/123/" by now and becomes "123/". A value without any slash here has
    // no type to drop and stays whole.
    if (auto slash = value.find('/'); slash != std::string::npos) value.erase(0, slash + 1);
  }
  while (value.ends_with('/')) value.pop_back();
  if (structured) out.creditor_ref = unless_empty(value);
  // Set even when nothing is left, so an empty remittance gives an empty description rather than
  // the raw field. A structured reference ends up both here and in creditor_ref.
  out.remi = std::move(value);
}

// A value runs from its code to the next known code. In "/IBAN/NL11/NAME/Bos" the first value
// starts at 6 and is closed at 10 as "NL11", the second starts at 16 and runs to the end. Text
// before the first code is dropped.
Subfields cut_subfields(std::string_view text) {
  Subfields out;
  std::string_view code;
  std::size_t value_start = 0;
  auto close = [&](std::size_t end) {
    // No code has been seen yet, so there is no value to store. A code without a branch below
    // still ends the value before it, but its own value is dropped.
    if (code.empty()) return;
    std::string value(text.substr(value_start, end - value_start));
    if (code == "NAME") out.name = std::move(value);
    else if (code == "IBAN") out.iban = std::move(value);
    else if (code == "BIC") out.bic = std::move(value);
    else if (code == "REMI") read_remittance(std::move(value), out);
    else if (code == "CNTP") read_counterparty(value, out);
    else if (code == "EREF") {
      // The end-to-end reference; a payer that gave none is written NOTPROVIDED.
      while (value.ends_with('/')) value.pop_back();
      if (!value.empty() && value != "NOTPROVIDED") out.eref = std::move(value);
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto found = code_at(text, i);
    if (found.empty()) continue;
    // The previous value must be stored before code and value_start move on to the new one.
    close(i);
    code = found;
    value_start = i + found.size() + 2;
    // The loop's increment then lands on the first character of the value. The slash that closes
    // one code is thus never read as the start of another.
    i = value_start - 1;
  }
  close(text.size());
  return out;
}

// Whether field86 is set decides where a continuation line goes: onto that text, or to
// continuation() while no :86: is being collected.
struct OpenEntry {
  BankEntry entry;
  // The :86: field being collected, with its continuation lines.
  std::optional<std::string> field86;
};

void apply_structured(BankEntry& e, const Subfields& s) {
  if (s.name) e.counterparty_name = s.name;
  if (s.iban) e.counterparty_iban = s.iban;
  if (s.bic) e.counterparty_bic = s.bic;
  // The payer's structured reference is what the payment refers to; the end-to-end reference
  // only stands in when the statement line carried none.
  if (s.creditor_ref) e.reference = s.creditor_ref;
  else if (s.eref && !e.reference) e.reference = s.eref;
}

// A finished :86: field: a structured one ("/CODE/...") gives the counterparty and its
// remittance text; any other text is the description whole.
void finish_field86(OpenEntry& open) {
  // This runs at the next field tag and again when the entry is closed. The reset below makes the
  // second call do nothing; a moved-from optional would still count as set, and the description
  // would be overwritten.
  if (!open.field86) return;
  std::string text = std::move(*open.field86);
  open.field86.reset();
  if (text.starts_with('/')) {
    auto s = cut_subfields(text);
    apply_structured(open.entry, s);
    // Without a REMI code the raw field becomes the description, so its text is not lost.
    open.entry.description = s.remi ? *s.remi : text;
  } else {
    open.entry.description = std::move(text);
  }
}

// A continuation line under a :61: line, before its :86:.
void continuation(BankEntry& e, std::string_view line) {
  if (line.starts_with('/')) {
    auto s = cut_subfields(line);
    apply_structured(e, s);
    if (s.remi) e.description = *s.remi;
    return;
  }
  // The line does not begin with a code here, but may hold one further on. A name runs to the end
  // of the line, an IBAN to the next slash.
  if (auto at = line.find("/NAME/"); at != std::string_view::npos) {
    e.counterparty_name = std::string(line.substr(at + 6));
  } else if (auto at = line.find("/IBAN/"); at != std::string_view::npos) {
    auto rest = line.substr(at + 6);
    e.counterparty_iban = std::string(rest.substr(0, rest.find('/')));
  } else if (!e.counterparty_name) {
    // The first plain line is taken as the name; later ones are ignored, as a name is set by then.
    e.counterparty_name = std::string(line);
  }
}

core::Result<BankEntry> parse_transaction(std::string_view c) {
  // Sixteen characters leave ten after the date, which keeps the reads of r[4] and r[6] below
  // within bounds.
  if (c.size() < 16)
    return core::fail(import_error(fmt::format("MT940 :61: line too short: {}", c)));
  const std::string_view ymd = c.substr(0, 6);
  // The date is cut by bytes, and a longer character could be split at the cut. The message
  // therefore counts characters instead.
  if (!is_ascii(ymd))
    return core::fail(import_error(fmt::format("Invalid date in :61:: {}", first_characters(c, 6))));
  // Years count from 2000, so "24" is 2024. A pair that is no number falls back to year 2025,
  // month 1 or day 1, whereas a readable but impossible date such as month 13 is refused by
  // from_ymd.
  const int year = 2000 + signed_two(ymd.substr(0, 2)).value_or(25);
  const unsigned month = unsigned_two(ymd.substr(2, 2)).value_or(1);
  const unsigned day = unsigned_two(ymd.substr(4, 2)).value_or(1);
  auto date = core::Date::from_ymd(year, month, day);
  if (!date) return core::fail(import_error(fmt::format("Invalid date in :61:: {}", ymd)));

  const std::string_view r = c.substr(6);
  auto is_mark = [](char ch) { return ch == 'C' || ch == 'D'; };
  // A four-digit entry date may stand between the value date and the mark: "240502" followed by
  // "0502D12,50" has its mark at 4, followed by "D12,50" at 0.
  std::size_t mark = is_mark(r[4]) ? 4 : is_mark(r[6]) ? 6 : 0;
  // The characters skipped before the mark must be plain ASCII for the positions to hold.
  const auto no_mark = [&] {
    return core::fail(import_error(fmt::format("No C/D indicator in :61:: {}", c)));
  };
  if (!is_ascii(r.substr(0, mark + 1))) return no_mark();
  std::string_view rest = r.substr(mark);
  BankEntry e;
  e.date = *date;
  if (rest.starts_with("RC") || rest.starts_with("C")) {
    e.credit_debit = CreditDebit::Credit;
    rest.remove_prefix(rest.starts_with("RC") ? 2 : 1);
  } else if (rest.starts_with("RD") || rest.starts_with("D")) {
    e.credit_debit = CreditDebit::Debit;
    rest.remove_prefix(rest.starts_with("RD") ? 2 : 1);
  } else {
    return no_mark();
  }
  // The amount ends at the first letter, so "12,50NTRF" gives "12,50" and leaves "NTRF" at the
  // start of the tail.
  std::size_t amount_end = 0;
  while (amount_end < rest.size() && !is_letter(rest[amount_end])) ++amount_end;
  KORVANTA_TRY(amount, read_amount(std::string(rest.substr(0, amount_end)), "Invalid amount '{}': {}"));
  e.amount = amount;
  const std::string_view tail = rest.substr(amount_end);
  // "NTRFNONREF//B123//X" gives "B123". Without "//" the reference stays unset, which lets an
  // end-to-end reference from the :86: field take its place.
  if (auto at = tail.find("//"); at != std::string_view::npos) {
    auto ref = tail.substr(at + 2);
    e.reference = std::string(ref.substr(0, ref.find("//")));
  }
  return e;
}

// The state of one block between its lines. An entry lives in open while lines can still add to it
// and reaches entries only through close_entry().
struct Block {
  std::size_t earlier = 0;  // the entries of the file's blocks before this one
  std::string account;
  core::Decimal opening, closing;
  std::vector<BankEntry> entries;
  std::optional<OpenEntry> open;

  void close_entry() {
    if (!open) return;
    finish_field86(*open);
    entries.push_back(std::move(open->entry));
    open.reset();
  }
};

core::Status read_line(Block& b, std::string_view line) {
  if (line.starts_with(':')) {
    // Any field tag ends the :86: text collected so far, so a line that starts with a colon is
    // never a continuation.
    if (b.open) finish_field86(*b.open);
    if (line.starts_with(":25:")) {
      std::string_view a = line.substr(4);
      // The currency may be glued to the account: "NL11BOS0123EUR" becomes "NL11BOS0123".
      if (auto eur = a.find("EUR"); eur != std::string_view::npos) a = a.substr(0, eur);
      b.account = core::trim(a);
    } else if (line.starts_with(":60F:") || line.starts_with(":60M:")) {
      KORVANTA_TRY(balance, parse_balance(line.substr(5)));
      b.opening = balance;
    } else if (line.starts_with(":62F:") || line.starts_with(":62M:")) {
      KORVANTA_TRY(balance, parse_balance(line.substr(5)));
      b.closing = balance;
      // The closing balance ends the statement's entries: what follows describes none of them.
      b.close_entry();
    } else if (line.starts_with(":61:")) {
      // The entry before must be in the list first, or the count below would miss it.
      b.close_entry();
      // The limit covers the file, not the block. Entries are added one at a time and checked here
      // before the next is opened, so the total can reach the limit but not pass it, and an
      // equality test is enough.
      if (b.earlier + b.entries.size() == kMaxEntriesPerFile)
        return core::fail(import_error(
            fmt::format("MT940 file holds more than {} :61: entries", kMaxEntriesPerFile)));
      KORVANTA_TRY(entry, parse_transaction(line.substr(4)));
      b.open = OpenEntry{std::move(entry), std::nullopt};
    } else if (line.starts_with(":86:")) {
      // A :86: with no entry open, such as one after the closing balance, is dropped.
      if (b.open) b.open->field86 = std::string(line.substr(4));
    }
    return {};
  }
  // Trailers and header blocks are never part of a field.
  if (line == "-" || line.starts_with("-}") || line.starts_with("{")) return {};
  if (!b.open) return {};
  if (b.open->field86) {
    std::string& f = *b.open->field86;
    // A structured field may be wrapped in the middle of a value, so "/NAME/Ba" and "kker" are
    // joined without a space. Free text gets one, because the lines were trimmed: "huur" and "mei"
    // become "huur mei".
    if (!f.starts_with('/')) f += ' ';
    f += line;
  } else {
    continuation(b.open->entry, line);
  }
  return {};
}

core::Result<std::optional<BankStatement>> read_block(std::string_view text,
                                                     std::size_t earlier) {
  Block b;
  b.earlier = earlier;
  // One entry per :61: field at most: room for them all at once, so that the list never holds a
  // second, larger copy of itself while it grows.
  std::size_t fields = 0;
  for (auto at = text.find(":61:"); at != std::string_view::npos; at = text.find(":61:", at + 4))
    ++fields;
  // The subtraction is unsigned and would wrap if earlier exceeded the limit; the check in
  // read_line rules that out.
  b.entries.reserve(std::min(fields, kMaxEntriesPerFile - earlier));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view raw =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    const std::string line = core::trim(raw);
    if (line.empty()) continue;
    KORVANTA_CHECK(read_line(b, line));
  }
  b.close_entry();
  // A block with neither an account nor entries gives no statement, even if it held balances. This
  // is no error, and parse_mt940 skips it.
  if (b.account.empty() && b.entries.empty()) return std::optional<BankStatement>{};
  BankStatement s;
  s.account_iban = std::move(b.account);
  s.currency = "EUR";
  s.opening_balance = b.opening;
  s.closing_balance = b.closing;
  // The period is taken from the first and last entry in file order, not from the earliest and
  // latest date. Without entries both dates keep their defaults.
  if (!b.entries.empty()) {
    s.from_date = b.entries.front().date;
    s.to_date = b.entries.back().date;
  }
  s.entries = std::move(b.entries);
  return std::optional<BankStatement>(std::move(s));
}

}  // namespace

// The blocks are views into text, which must outlive them. Whatever stands before the first "{4:"
// is dropped; a trailer followed by further text stays in the block and is skipped by read_line.
std::vector<std::string_view> split_blocks(std::string_view text) {
  std::vector<std::string_view> blocks;
  std::size_t at = text.find("{4:");
  while (at != std::string_view::npos) {
    const std::size_t start = at + 3;
    const std::size_t next = text.find("{4:", start);
    std::string_view block =
        text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    while (block.ends_with("-}")) block.remove_suffix(2);
    while (block.ends_with('}')) block.remove_suffix(1);
    blocks.push_back(block);
    at = next;
  }
  return blocks;
}

// The first ten characters are mark, date and currency, the rest is the amount: "D240502EUR12,50"
// gives -12.50. Any mark other than D leaves the amount positive.
core::Result<core::Decimal> parse_balance(std::string_view field) {
  if (field.size() < 10)
    return core::fail(import_error(fmt::format("MT940 balance too short: {}", field)));
  const std::string_view head = field.substr(0, 10);
  std::string amount_text(field.substr(10));
  if (!is_ascii(head)) {
    // The commas are replaced so that this message quotes the amount the same way read_amount
    // does.
    for (char& c : amount_text)
      if (c == ',') c = '.';
    return core::fail(import_error(fmt::format(
        "Invalid balance '{}': {}", amount_text, "mark, date or currency is not plain text")));
  }
  KORVANTA_TRY(amount, read_amount(std::move(amount_text), "Invalid balance '{}': {}"));
  return head[0] == 'D' ? -amount : amount;
}

core::Result<BankStatementFile> parse_mt940(std::string_view text) {
  BankStatementFile file;
  file.source_format = SourceFormat::Mt940;
  std::vector<std::string_view> blocks;
  if (text.find("{4:") != std::string_view::npos) blocks = split_blocks(text);
  else blocks.push_back(text);
  // The running total is handed to each block, so that splitting a file into many blocks does not
  // raise the entry limit.
  std::size_t entries = 0;
  for (auto block : blocks) {
    KORVANTA_TRY(statement, read_block(block, entries));
    if (!statement) continue;
    // Counted before the next line moves the statement and its list away.
    entries += statement->entries.size();
    file.statements.push_back(std::move(*statement));
  }
  return file;
}

}  // namespace korvanta::bank::mt940
