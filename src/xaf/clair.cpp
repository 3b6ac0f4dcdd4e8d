/*
 * Turns the bytes of a CLAIR audit file into the import's own data, in two stages. First the bytes
 * are decoded to UTF-8 and read by nested record readers into Clair structs that hold the file's
 * text as it stands. Then parse_auditfile converts those structs: numbers, dates, amounts and
 * journal types are parsed there, and the first one refused ends the import with an import error.
 * The month of the header's startDate runs through the second stage, since both the period list
 * and the periods of undated bookings are counted from it.
 */
#include "xaf/clair.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/text.h"
#include "core/xml_scan.h"
#include "xaf/record_reader.h"
#include "xaf/text_values.h"

namespace korvanta::xaf::clair {

namespace {

using xml::Event;
using xml::MemberSpec;
using xml::Presence;
using xml::PullReader;
using xml::Status;

// Short names that keep the member tables below readable as columns.
constexpr Presence Req = Presence::Required;
constexpr Presence Opt = Presence::Optional;
constexpr Presence Def = Presence::Default;
constexpr Presence Lst = Presence::List;

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// A record of text members only: the table and the members, in the same order.
template <std::size_t N>
Status text_record(PullReader& r, const Event& s, const MemberSpec (&m)[N],
                   std::string* const (&out)[N]) {
  // The index handed to the callback is the member's place in the table, and it picks the target
  // string. Both arrays share N, so lists of different lengths do not compile; two swapped entries
  // do, and would put text in the wrong member.
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) {
    return xml::read_into(r, e, *out[i]);
  });
}

Status read_header(PullReader& r, const Event& s, ClairHeader& h) {
  // Fourteen members against fourteen targets: a member added here needs its pointer at the same
  // place in `out`.
  static constexpr MemberSpec m[] = {
      {"auditfileVersion", Def}, {"companyID", Def},        {"taxRegistrationNr", Def},
      {"companyName", Def},      {"companyAddress", Def},   {"companyCity", Def},
      {"companyPostalCode", Def}, {"fiscalYear", Def},      {"startDate", Def},
      {"endDate", Def},          {"currencyCode", Def},     {"dateCreated", Def},
      {"productID", Def},        {"productVersion", Def}};
  std::string* const out[] = {&h.auditfileVersion, &h.companyID,     &h.taxRegistrationNr,
                              &h.companyName,      &h.companyAddress, &h.companyCity,
                              &h.companyPostalCode, &h.fiscalYear,   &h.startDate,
                              &h.endDate,          &h.currencyCode,  &h.dateCreated,
                              &h.productID,        &h.productVersion};
  return text_record(r, s, m, out);
}

Status read_ledger_account(PullReader& r, const Event& s, ClairLedgerAccount& a) {
  static constexpr MemberSpec m[] = {{"accountID", Req},
                                     {"accountDesc", Req},
                                     {"accountType", Req},
                                     {"leadCode", Def},
                                     {"leadDescription", Def}};
  std::string* const out[] = {&a.accountID, &a.accountDesc, &a.accountType, &a.leadCode,
                              &a.leadDescription};
  return text_record(r, s, m, out);
}

Status read_address(PullReader& r, const Event& s, std::optional<ClairAddress>& a) {
  // The optional must hold an address before the pointers below are taken from it. An address
  // element without any members therefore still counts as a given address, which convert_address
  // treats differently from none.
  a.emplace();
  static constexpr MemberSpec m[] = {
      {"address", Def}, {"city", Def}, {"postalCode", Def}, {"country", Def}};
  std::string* const out[] = {&a->address, &a->city, &a->postalCode, &a->country};
  return text_record(r, s, m, out);
}

Status read_customer_supplier(PullReader& r, const Event& s, ClairCustomerSupplier& c) {
  static constexpr MemberSpec m[] = {
      {"custSupID", Req},     {"taxRegistrationNr", Def}, {"companyName", Def},
      {"contact", Def},       {"streetAddress", Opt},     {"postalAddress", Opt},
      {"telephone", Def},     {"fax", Def},               {"eMail", Def},
      {"website", Def}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    // The case numbers are places in the table above, so a member inserted in the middle shifts
    // each case after it. The last member, website, falls to the default.
    switch (i) {
      case 0: return xml::read_into(r, e, c.custSupID);
      case 1: return xml::read_into(r, e, c.taxRegistrationNr);
      case 2: return xml::read_into(r, e, c.companyName);
      case 3: return xml::read_into(r, e, c.contact);
      case 4: return read_address(r, e, c.streetAddress);
      case 5: return read_address(r, e, c.postalAddress);
      case 6: return xml::read_into(r, e, c.telephone);
      case 7: return xml::read_into(r, e, c.fax);
      case 8: return xml::read_into(r, e, c.eMail);
      default: return xml::read_into(r, e, c.website);
    }
  });
}

Status read_line(PullReader& r, const Event& s, ClairTransactionLine& l) {
  static constexpr MemberSpec m[] = {{"recordID", Req},      {"accountID", Req},
                                     {"documentID", Def},    {"effectiveDate", Def},
                                     {"description", Def},   {"custSupID", Def},
                                     {"debitAmount", Def},   {"creditAmount", Def}};
  std::string* const out[] = {&l.recordID,    &l.accountID, &l.documentID, &l.effectiveDate,
                              &l.description, &l.custSupID, &l.debitAmount, &l.creditAmount};
  return text_record(r, s, m, out);
}

Status read_transaction(PullReader& r, const Event& s, ClairTransaction& t) {
  // The line element repeats within a transaction, so it is read through read_item with read_line
  // for one item. The journal and transactions readers below nest in the same way, from journal to
  // transaction to line.
  static constexpr MemberSpec m[] = {{"transactionID", Req},
                                     {"description", Def},
                                     {"period", Def},
                                     {"transactionDate", Def},
                                     {"line", Lst, "ClairTransactionLine"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, t.transactionID);
      case 1: return xml::read_into(r, e, t.description);
      case 2: return xml::read_into(r, e, t.period);
      case 3: return xml::read_into(r, e, t.transactionDate);
      default: return xml::read_item(r, e, t.line, read_line);
    }
  });
}

Status read_journal(PullReader& r, const Event& s, ClairJournal& j) {
  static constexpr MemberSpec m[] = {{"journalID", Req},
                                     {"description", Def},
                                     {"type", Def},
                                     {"transaction", Lst, "ClairTransaction"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, j.journalID);
      case 1: return xml::read_into(r, e, j.description);
      case 2: return xml::read_into(r, e, j.type);
      default: return xml::read_item(r, e, j.transaction, read_transaction);
    }
  });
}

Status read_transactions(PullReader& r, const Event& s, ClairTransactions& t) {
  // The file's own count and totals stay text here; parse_auditfile parses them after the journals
  // have been converted.
  static constexpr MemberSpec m[] = {{"numberEntries", Def},
                                     {"totalDebit", Def},
                                     {"totalCredit", Def},
                                     {"journal", Lst, "ClairJournal"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, t.numberEntries);
      case 1: return xml::read_into(r, e, t.totalDebit);
      case 2: return xml::read_into(r, e, t.totalCredit);
      default: return xml::read_item(r, e, t.journal, read_journal);
    }
  });
}

// Replaces the first occurrence of `from` within [0, limit) of `text`.
void replace_first(std::string& text, std::string_view from, std::string_view to,
                   std::size_t limit) {
  // The whole match has to end at or before the limit. In a declaration with version 1.0 and
  // encoding ISO-8859-1 the name starts at 30 and the closing mark at 41: 30 + 10 is within 41, so
  // it is replaced. A first occurrence beyond the limit leaves the text unchanged.
  auto at = text.find(from);
  if (at != std::string::npos && at + from.size() <= limit) text.replace(at, from.size(), to);
}

// There is no fallback value, whatever the name suggests: text that is not an integer is an import
// error. `what` opens the message and `as_read` is quoted in it untrimmed, while the number is
// parsed from the trimmed text, so ' 12 ' gives 12.
core::Result<std::int64_t> integer_or(std::string_view text, std::string_view what,
                                      std::string_view as_read) {
  auto n = parse_i64(trimmed(text));
  if (!n) return core::fail(import_error(fmt::format("{} '{}': {}", what, as_read, n.error())));
  return *n;
}

}  // namespace

bool is_clair(std::string_view text) {
  // Just the first 2048 bytes are searched, which keeps the test cheap on a large file; a shorter
  // text is taken whole. Both markers are matched case and all, and a marker cut off by the
  // window's end does not count.
  std::string_view window = text.substr(0, 2048);
  return window.find("<auditfileVersion>CLAIR") != std::string_view::npos ||
         window.find("CLAIR2.") != std::string_view::npos;
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  // Bytes from 0x80 up take two bytes in UTF-8, so an eighth is reserved on top; text with more of
  // them merely makes the string grow.
  out.reserve(bytes.size() + bytes.size() / 8);
  // The loop variable has to be unsigned: as a signed char a byte from 0x80 up would be negative,
  // pass the test below and be copied as it is.
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // An ISO-8859-1 byte is its own code point, so two UTF-8 bytes hold it: the top two bits go
      // in the first, the low six in the second. 0xE9 (é) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string decode_text(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 200);
  std::string lowered;
  // A head that is not valid UTF-8 leaves `lowered` empty, and the test of all the bytes below
  // then decides alone.
  if (core::is_valid_utf8(head)) lowered = core::ascii_lower(head);
  std::string text;
  // A head that names ISO-8859-1 wins even when the bytes are valid UTF-8 too: 0xC3 0xA9 then
  // becomes two characters, not é. Without that name, one invalid sequence anywhere makes the
  // whole text ISO-8859-1.
  if (lowered.find("iso-8859-1") != std::string::npos || !core::is_valid_utf8(bytes))
    text = decode_latin1(bytes);
  else
    text = std::string(bytes);
  // The text is UTF-8 from here on: a declaration that names ISO-8859-1 must say so. Only the
  // declaration is touched; the same words in the data stay as they are.
  if (text.starts_with("<?xml")) {
    auto end = text.find("?>");
    if (end != std::string::npos) {
      replace_first(text, "ISO-8859-1", "UTF-8", end);
      // The first replacement puts 5 characters in place of 10 and so moves the closing mark
      // forward, from 41 to 36 in a plain declaration. The old limit would reach into the data.
      end = text.find("?>");
      replace_first(text, "iso-8859-1", "UTF-8", end);
    }
  }
  return text;
}

// Pulls events until the first start tag and reads that element as the root, without looking at
// its name. Text before it, or a document that ends without one, is an error. The error is a plain
// string; parse_auditfile puts the CLAIR prefix before it.
std::expected<ClairAuditFile, std::string> deserialize_auditfile(std::string_view document) {
  PullReader r(document);
  while (true) {
    auto ev = r.next();
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == xml::EventKind::Eof)
      return std::unexpected(std::string("unexpected end of document"));
    if (ev->kind == xml::EventKind::Text)
      return std::unexpected(xml::invalid_type(ev->text, "struct ClairAuditFile"));
    if (ev->kind != xml::EventKind::Start) continue;
    ClairAuditFile file;
    static constexpr MemberSpec m[] = {{"header", Req},
                                       {"generalLedger", Req},
                                       {"customersSuppliers", Def},
                                       {"transactions", Req}};
    auto ok = xml::read_record(r, *ev, m, [&](std::size_t i, PullReader& r, const Event& e) {
      switch (i) {
        case 0: return read_header(r, e, file.header);
        case 1:
          return xml::read_container(r, e, "ledgerAccount", "ClairLedgerAccount", file.generalLedger,
                                read_ledger_account);
        case 2:
          // Marks the section as present, so an empty one gives an empty list and an absent one
          // stays without a value. The list must exist before the container reader gets a
          // reference to it.
          file.customersSuppliers.emplace();
          return xml::read_container(r, e, "customerSupplier", "ClairCustomerSupplier",
                                *file.customersSuppliers, read_customer_supplier);
        default: return read_transactions(r, e, file.transactions);
      }
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return file;
  }
}

// Used for the header's dates. Blanks around the date are allowed, but the message quotes the text
// as it came.
core::Result<core::Date> parse_date(std::string_view text) {
  auto d = core::Date::parse(trimmed(text));
  if (!d) return core::fail(import_error(fmt::format("Invalid date '{}': {}", text, d.error())));
  return *d;
}

// The type is matched exactly after trimming, case and all: 'Bank' is a bank journal, 'bank' is
// refused. An empty type counts as memorial. One unknown type refuses the whole file, because
// parse_auditfile passes the error on.
core::Result<XafImportJournal> journal_type(const ClairJournal& j) {
  static constexpr std::pair<std::string_view, journal::JournalType> kTypes[] = {
      {"", journal::JournalType::Memorial},
      {"Memoriaal", journal::JournalType::Memorial},
      {"Beginbalans", journal::JournalType::Opening},
      {"Inkoop", journal::JournalType::Purchase},
      {"Inkomende facturen", journal::JournalType::Purchase},
      {"Verkoop", journal::JournalType::Sales},
      {"Uitgaande facturen", journal::JournalType::Sales},
      {"Bank", journal::JournalType::Bank},
      {"Kas-bank-giro", journal::JournalType::Bank},
      {"Kas", journal::JournalType::Cash}};
  const std::string type = trimmed(j.type);
  for (const auto& [name, jt] : kTypes)
    if (type == name) {
      XafImportJournal out{trimmed(j.journalID), trimmed(j.description), jt};
      // A journal without a description shows its id instead.
      if (out.description.empty()) out.description = out.id;
      return out;
    }
  return core::fail(import_error(
      fmt::format("Unknown CLAIR journal type '{}' for journal {}", type, j.journalID)));
}

// Takes the month from the last two characters of the period: '2025-03' gives 3, '202512' gives 12
// and '3' gives 3. Empty text, a non-digit such as the dash in '2025-3', and numbers outside 1 to
// 12 such as '00' or '13' give none. The period list and the transactions both go through here, so
// a named period gets the same number in both.
std::optional<unsigned> period_month(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  std::string_view w = t;
  if (w.size() >= 2) w = w.substr(w.size() - 2);
  // A plus sign before a single digit is accepted: '+5' gives 5.
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    // At most two digits are left here, so the number cannot pass 99.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > 12) return std::nullopt;
  return n;
}

core::Date month_end(std::int32_t year, unsigned month) {
  // The first of the month is tried before asking for the month's length, so days_in_month gets a
  // year and month that make a date. February 2024 ends on the 29th. Day 28, which every month
  // has, is the fallback, and a default date the last resort.
  if (auto first = core::Date::from_ymd(year, month, 1)) {
    if (auto last = core::Date::from_ymd(year, month, core::Date::days_in_month(year, month)))
      return *last;
  }
  return core::Date::from_ymd(year, month, 28).value_or(core::Date());
}

core::Result<XafImportLine> convert_line(const ClairTransactionLine& l) {
  XafImportLine out;
  KORVANTA_TRY(nr, integer_or(l.recordID, "Invalid CLAIR recordID", l.recordID));
  out.line_nr = nr;
  std::string eff = trimmed(l.effectiveDate);
  // A line without an effectiveDate is accepted and carries 1970-01-01; a date that is given but
  // cannot be read refuses the file.
  if (eff.empty()) eff = "1970-01-01";
  auto date = core::Date::parse(eff);
  if (!date) return core::fail(import_error(fmt::format("Invalid date '{}': {}", eff, date.error())));
  out.effective_date = *date;
  const std::string d = trimmed(l.debitAmount), c = trimmed(l.creditAmount);
  // An empty amount stays without a value and is not parsed, so a line may leave out either side
  // or both.
  std::optional<core::Decimal> debit, credit;
  if (!d.empty()) {
    auto v = core::Decimal::parse(d);
    if (!v) return core::fail(import_error(fmt::format("Invalid debitAmount '{}': {}", d, v.error())));
    debit = *v;
  }
  if (!c.empty()) {
    auto v = core::Decimal::parse(c);
    if (!v)
      return core::fail(import_error(fmt::format("Invalid creditAmount '{}': {}", c, v.error())));
    credit = *v;
  }
  // A written zero counts the same as no amount: debit 0.00 with credit 25.00 is simply a credit
  // of 25.00.
  const bool has_debit = debit && !debit->is_zero();
  const bool has_credit = credit && !credit->is_zero();
  if (has_debit && has_credit) {
    // Both sides given: the line is their difference, on the side that is larger. Taking the
    // debit alone would lose the credit from the books.
    core::Decimal net = *debit - *credit;
    // Debit 100 and credit 30 give a debit of 70. Debit 30 and credit 100 give -70, stored as a
    // credit of 70, so the netted amount is not negative. Equal sides give a debit of zero.
    if (net.is_negative()) {
      out.debit_credit = journal::DebitCredit::Credit;
      out.amount = -net;
    } else {
      out.debit_credit = journal::DebitCredit::Debit;
      out.amount = net;
    }
  } else if (has_debit) {
    // With one side given, the amount keeps its sign: a debit of -25 stays a debit of -25 and is
    // not turned into a credit.
    out.debit_credit = journal::DebitCredit::Debit;
    out.amount = *debit;
  } else if (has_credit) {
    out.debit_credit = journal::DebitCredit::Credit;
    out.amount = *credit;
  } else {
    // A line with no amount is kept, as a debit of zero, and not dropped from its transaction.
    out.debit_credit = journal::DebitCredit::Debit;
    out.amount = core::Decimal(0);
  }
  out.account_id = trimmed(l.accountID);
  out.description = trimmed(l.description);
  out.doc_ref = non_empty_trimmed(l.documentID);
  out.relation_id = non_empty_trimmed(l.custSupID);
  return out;
}

core::Result<XafImportTransaction> convert_transaction(const ClairTransaction& t,
                                                       const std::string& journal_id,
                                                       unsigned start_month) {
  XafImportTransaction out;
  // The transaction's number must be an integer; an id with letters in it refuses the file.
  KORVANTA_TRY(nr, integer_or(t.transactionID, "Invalid CLAIR transactionID", t.transactionID));
  out.number = nr;
  auto date = core::Date::parse(trimmed(t.transactionDate));
  if (!date)
    return core::fail(
        import_error(fmt::format("Invalid date '{}': {}", t.transactionDate, date.error())));
  out.date = *date;
  // The period the booking names, counted from the month the file's year starts in (as the
  // file's period list is); without one, its date's place in that year.
  auto named = period_month(t.period);
  // A named period wins even when the date falls in another month. In a year starting in July, a
  // July date gives (7 + 12 - 7) % 12 + 1 = 1 and a June date (6 + 12 - 7) % 12 + 1 = 12. The 12
  // is added first because the months are unsigned: January minus July would wrap around.
  out.period_number = static_cast<std::uint8_t>(
      named ? *named : (date->month() + 12 - start_month) % 12 + 1);
  out.lines.reserve(t.line.size());
  for (const auto& l : t.line) {
    // The first line that cannot be converted ends the transaction, and with it the import.
    KORVANTA_TRY(line, convert_line(l));
    out.lines.push_back(std::move(line));
  }
  out.journal_id = journal_id;
  out.description = trimmed(t.description);
  return out;
}

// Exactly 'Balans' makes a balance account. Every other type, an empty one included, makes a
// profit and loss account, and a type that is not empty is kept as its category, so its wording is
// not lost.
XafImportAccount convert_account(const ClairLedgerAccount& a) {
  XafImportAccount out;
  out.id = trimmed(a.accountID);
  out.description = trimmed(a.accountDesc);
  const std::string type = trimmed(a.accountType);
  if (type == "Balans") {
    out.account_type = ledger::AccountType::Balance;
  } else {
    out.account_type = ledger::AccountType::ProfitLoss;
    if (!type.empty()) out.category = type;
  }
  return out;
}

relations::Address convert_address(const std::optional<ClairAddress>& a) {
  // No address at all gives an empty one, country included; the NL default below is for an address
  // that is given without a country.
  if (!a) return {};
  relations::Address out{trimmed(a->address), trimmed(a->city), trimmed(a->postalCode),
                         trimmed(a->country)};
  if (out.country.empty()) out.country = "NL";
  return out;
}

XafImportRelation convert_relation(const ClairCustomerSupplier& c) {
  XafImportRelation r;
  r.id = trimmed(c.custSupID);
  r.name = trimmed(c.companyName);
  r.contact = non_empty_trimmed(c.contact);
  r.telephone = non_empty_trimmed(c.telephone);
  r.fax = non_empty_trimmed(c.fax);
  r.email = non_empty_trimmed(c.eMail);
  r.website = non_empty_trimmed(c.website);
  if (c.taxRegistrationNr.starts_with("NL")) r.tax_registration_country = "NL";
  // The number is kept with its country prefix; the prefix is read above but not cut off.
  r.tax_ident = non_empty_trimmed(c.taxRegistrationNr);
  r.street_address = convert_address(c.streetAddress);
  // The postal address is set when the file gives one, whereas the street address is set either
  // way, empty if need be.
  if (c.postalAddress) r.postal_address = convert_address(c.postalAddress);
  return r;
}

core::Result<XafImportData> parse_auditfile(std::string_view bytes) {
  // The bytes as they came, before a text that is not UTF-8 is read as ISO-8859-1 (which would
  // turn a UTF-16 byte-order mark into two letters): refused as every outside document's are.
  if (auto refusal = core::xml_bytes_refusal(bytes))
    return core::fail(import_error(fmt::format("CLAIR parse error: {}", *refusal)));
  const std::string text = decode_text(bytes);
  auto file = deserialize_auditfile(text);
  if (!file) return core::fail(import_error(fmt::format("CLAIR parse error: {}", file.error())));
  const ClairHeader& h = file->header;
  XafImportData data;
  auto year = parse_i64(trimmed(h.fiscalYear));
  // The range is tested before the number is narrowed to 32 bits, where 2147483648 would turn into
  // a negative year. The refusal is put into `year` itself, so the check below reports it in the
  // same form as text that is not a number.
  if (year && (*year < INT32_MIN || *year > INT32_MAX))
    year = std::unexpected(std::string(*year < 0 ? "number too small to fit in target type"
                                                 : "number too large to fit in target type"));
  if (!year) return core::fail(import_error(fmt::format("Invalid fiscalYear: {}", year.error())));
  const auto fiscal_year = static_cast<std::int32_t>(*year);
  KORVANTA_TRY(start, parse_date(h.startDate));
  // These two dates are parsed as a check and the results dropped; the header gets their text
  // further down. An unreadable one still refuses the file.
  KORVANTA_CHECK(parse_date(h.endDate));
  KORVANTA_CHECK(parse_date(h.dateCreated));

  if (file->customersSuppliers)
    for (const auto& c : *file->customersSuppliers) data.relations.push_back(convert_relation(c));
  for (const auto& a : file->generalLedger) data.ledger_accounts.push_back(convert_account(a));

  // A set, so each period that a transaction names is listed once and in ascending order. Months
  // that no transaction names get no period from this loop.
  std::set<unsigned> months;
  for (const auto& j : file->transactions.journal)
    for (const auto& t : j.transaction)
      if (auto m = period_month(t.period)) months.insert(*m);
  // The year starts in the header's month: period n is the n-th month from there.
  data.start_date = start;
  // Counting from the first of the month keeps the day valid in every month that is added. The
  // date is dereferenced unchecked because its year and month come from a date already parsed.
  const core::Date first_month = *core::Date::from_ymd(start.year(), start.month(), 1);
  for (unsigned m : months) {
    XafImportPeriod p;
    p.period_number = static_cast<std::uint8_t>(m);
    p.description = fmt::format("Periode {:02}", m);
    // Period 1 is the starting month itself, hence m - 1. With a start in July 2025, period 7 adds
    // six months and runs from 1 to 31 January 2026, so the year for the month's end is taken from
    // `from` and not from the header.
    auto from = first_month.checked_add_months(m - 1);
    if (!from)
      return core::fail(import_error(fmt::format("Invalid startDate: period {} lies beyond the "
                                                 "last year a date can hold", m)));
    p.start_date = *from;
    p.end_date = month_end(from->year(), from->month());
    data.periods.push_back(std::move(p));
  }

  // Transactions go into one flat list in file order, each carrying its journal's id. A journal's
  // type is settled before its transactions are converted, so an unknown type is reported ahead of
  // faults in them.
  for (const auto& j : file->transactions.journal) {
    KORVANTA_TRY(journal, journal_type(j));
    data.journals.push_back(std::move(journal));
    for (const auto& t : j.transaction) {
      KORVANTA_TRY(tx, convert_transaction(t, j.journalID, start.month()));
      data.transactions.push_back(std::move(tx));
    }
  }
  // The totals are the ones the file states; they are not added up from the lines here. One that
  // cannot be parsed refuses the file.
  auto debit = core::Decimal::parse(trimmed(file->transactions.totalDebit));
  if (!debit) return core::fail(import_error(fmt::format("Invalid totalDebit: {}", debit.error())));
  auto credit = core::Decimal::parse(trimmed(file->transactions.totalCredit));
  if (!credit)
    return core::fail(import_error(fmt::format("Invalid totalCredit: {}", credit.error())));
  data.total_debit = *debit;
  data.total_credit = *credit;
  auto entries = parse_i64(trimmed(file->transactions.numberEntries));
  // Unlike the totals, an entry count that is missing or unreadable is no reason to refuse: it
  // becomes 0.
  data.lines_count = entries ? *entries : 0;

  // The year is the parsed number; the other header members are trimmed text, the dates among them
  // having been checked above.
  data.header.fiscalYear = fiscal_year;
  data.header.startDate = trimmed(h.startDate);
  data.header.endDate = trimmed(h.endDate);
  data.header.curCode = trimmed(h.currencyCode);
  data.header.dateCreated = trimmed(h.dateCreated);
  data.header.softwareDesc = trimmed(h.productID);
  data.header.softwareVersion = trimmed(h.productVersion);
  data.company_ident = trimmed(h.companyID);
  data.company_name = trimmed(h.companyName);
  data.tax_reg_ident = trimmed(h.taxRegistrationNr);
  data.tax_registration_country = h.taxRegistrationNr.starts_with("NL") ? "NL" : "";
  return data;
}

}  // namespace korvanta::xaf::clair
