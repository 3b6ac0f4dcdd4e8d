// The XAF 3.2 conversions: texts of the file into the import data's types.

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.h"
#include "xaf/clair.h"
#include "xaf/import_data.h"
#include "xaf/text_values.h"

namespace korvanta::xaf {

namespace {

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

}  // namespace

std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
  std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] =
      std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(std::string(negative ? "number too small to fit in target type"
                                                : "number too large to fit in target type"));
  return value;
}

core::Result<XafImportJournal> journal_type(const XafJournal& j) {
  static constexpr std::pair<std::string_view, journal::JournalType> kTypes[] = {
      {"O", journal::JournalType::Opening}, {"P", journal::JournalType::Purchase},
      {"S", journal::JournalType::Sales},   {"B", journal::JournalType::Bank},
      {"C", journal::JournalType::Cash},    {"M", journal::JournalType::Memorial}};
  for (const auto& [letter, type] : kTypes)
    if (j.jrnTp == letter) return XafImportJournal{trimmed(j.jrnID), trimmed(j.desc), type};
  return core::fail(
      import_error(fmt::format("Unknown journal type '{}' for journal {}", j.jrnTp, j.jrnID)));
}

core::Result<XafImportLine> convert_line(const XafTransactionLine& l, std::int64_t line_nr) {
  XafImportLine out;
  auto amount = core::Decimal::parse(trimmed(l.amnt));
  if (!amount)
    return core::fail(import_error(fmt::format("Invalid amount '{}': {}", l.amnt, amount.error())));
  out.amount = *amount;
  if (l.amntTp == "D") out.debit_credit = journal::DebitCredit::Debit;
  else if (l.amntTp == "C") out.debit_credit = journal::DebitCredit::Credit;
  else
    return core::fail(
        import_error(fmt::format("Unknown amount type '{}' on line {}", l.amntTp, l.nr)));
  auto date = core::Date::parse(trimmed(l.effDate));
  if (!date)
    return core::fail(import_error(fmt::format("Invalid date '{}': {}", l.effDate, date.error())));
  out.effective_date = *date;
  out.line_nr = line_nr;
  out.account_id = trimmed(l.accID);
  out.description = trimmed(l.desc);
  out.doc_ref = optional_trimmed(l.docRef);
  out.relation_id = optional_trimmed(l.custSupID);
  out.invoice_ref = optional_trimmed(l.invRef);
  // The percentage only tells the code's rate; a line is booked whatever it says.
  for (const auto& v : l.vat) {
    XafImportLineVat vat{trimmed(v.vatID), std::nullopt};
    if (auto perc = optional_trimmed(v.vatPerc)) {
      if (auto rate = core::Decimal::parse(*perc)) vat.rate = *rate;
    }
    if (!vat.code.empty()) out.vat.push_back(std::move(vat));
  }
  return out;
}

core::Result<std::vector<XafImportLine>> convert_lines(const std::vector<XafTransactionLine>& lines) {
  // A line keeps its number when every line of the booking has a distinct integer number;
  // otherwise (numbers such as "1:1", or repeated) the lines are numbered 1, 2, 3... in file
  // order, so that each stored line has a number of its own.
  std::vector<std::int64_t> numbers;
  numbers.reserve(lines.size());
  std::unordered_set<std::int64_t> distinct;
  bool keep = true;
  for (const auto& l : lines) {
    auto n = parse_i64(trimmed(l.nr));
    if (!n || !distinct.insert(*n).second) {
      keep = false;
      break;
    }
    numbers.push_back(*n);
  }
  std::vector<XafImportLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = convert_line(lines[i], keep ? numbers[i] : static_cast<std::int64_t>(i + 1));
    if (!line) return core::fail(std::move(line.error()));
    out.push_back(std::move(*line));
  }
  return out;
}

core::Result<XafImportTransaction> convert_transaction(const XafTransaction& t,
                                                       const std::string& journal_id) {
  XafImportTransaction out;
  // The number is informative only (the import numbers bookings itself); a text that is no
  // integer, which the standard allows, gives 0.
  auto nr = parse_i64(trimmed(t.nr));
  out.number = nr ? *nr : 0;
  auto date = core::Date::parse(trimmed(t.trDt));
  if (!date)
    return core::fail(import_error(fmt::format("Invalid date '{}': {}", t.trDt, date.error())));
  out.date = *date;
  KORVANTA_TRY(lines, convert_lines(t.trLine));
  out.lines = std::move(lines);
  out.journal_id = journal_id;
  out.description = trimmed(t.desc);
  out.period_number = t.periodNumber;
  return out;
}

core::Result<XafImportAccount> account_type(const XafLedgerAccount& a) {
  XafImportAccount out;
  if (a.accTp == "B") out.account_type = ledger::AccountType::Balance;
  else if (a.accTp == "P") out.account_type = ledger::AccountType::ProfitLoss;
  else
    return core::fail(
        import_error(fmt::format("Unknown account type '{}' for account {}", a.accTp, a.accID)));
  out.id = trimmed(a.accID);
  out.description = trimmed(a.accDesc);
  return out;
}

core::Result<XafImportPeriod> convert_period(const XafPeriod& p) {
  XafImportPeriod out;
  auto start = core::Date::parse(trimmed(p.startDatePeriod));
  if (!start)
    return core::fail(import_error(
        fmt::format("Invalid date '{}': {}", p.startDatePeriod, start.error())));
  auto end = core::Date::parse(trimmed(p.endDatePeriod));
  if (!end)
    return core::fail(
        import_error(fmt::format("Invalid date '{}': {}", p.endDatePeriod, end.error())));
  out.start_date = *start;
  out.end_date = *end;
  out.description = p.periodDesc;
  out.period_number = p.periodNumber;
  return out;
}

XafImportVatCode convert_vat_code(const XafVatCode& v) {
  return {trimmed(v.vatID), trimmed(v.vatDesc), optional_trimmed(v.vatToPayAccID),
          optional_trimmed(v.vatToClaimAccID)};
}

relations::Address convert_address(const std::optional<XafAddress>& a) {
  if (!a) return {};
  auto part = [](const std::optional<std::string>& s) { return s ? trimmed(*s) : std::string(); };
  return {part(a->streetname), part(a->city), part(a->postalCode), part(a->country)};
}

std::vector<relations::BankAccount> convert_bank_accounts(const std::vector<XafBankAccount>& b) {
  std::vector<relations::BankAccount> out;
  out.reserve(b.size());
  for (const auto& a : b) out.push_back({trimmed(a.bankAccNr), optional_trimmed(a.bankIdCd)});
  return out;
}

XafImportRelation convert_relation(const XafCustomerSupplier& c) {
  XafImportRelation r;
  r.id = trimmed(c.custSupID);
  r.name = trimmed(c.custSupName);
  r.contact = optional_trimmed(c.contact);
  r.telephone = optional_trimmed(c.telephone);
  r.fax = optional_trimmed(c.fax);
  r.email = optional_trimmed(c.eMail);
  r.website = optional_trimmed(c.website);
  r.commerce_nr = optional_trimmed(c.commerceNr);
  r.tax_registration_country = optional_trimmed(c.taxRegistrationCountry);
  r.tax_ident = optional_trimmed(c.taxRegIdent);
  r.street_address = convert_address(c.streetAddress);
  if (c.postalAddress) r.postal_address = convert_address(c.postalAddress);
  r.bank_accounts = convert_bank_accounts(c.bankAccount);
  return r;
}

namespace {

core::Result<XafImportData> parse_xaf(std::string_view bytes) {
  if (!core::is_valid_utf8(bytes))
    return core::fail(import_error("Failed to read XAF file: stream did not contain valid UTF-8"));
  const std::string declaration = fmt::format("xmlns=\"{}\"", kXafNamespace);
  if (bytes.find(declaration) == std::string_view::npos)
    return core::fail(import_error(fmt::format(
        "Not a valid XAF 3.2 file: missing namespace declaration '{}'", kXafNamespace)));
  // The reader passes namespace declarations over like any attribute, so the text can be read
  // as it stands; the blank-led declarations need not be cut out first.
  // Relations are converted as they are read (their conversion cannot fail) into the packed
  // list, so that the file's records and their conversions are never all held at once.
  XafImportData data;
  // Transactions likewise, each converted as soon as it is read. A conversion's fault is kept
  // for after the reading, in the order the file's records were converted in before: accounts
  // and periods first, then each journal's type ahead of its transactions. A transaction learns
  // its journal's id once the journal is read whole (its jrnID may follow its transactions).
  // Each transaction has a start and end tag and takes at least 100 bytes of the file.
  std::size_t tags = 0;
  for (auto at = bytes.find("transaction>"); at != std::string_view::npos;
       at = bytes.find("transaction>", at + 12))
    ++tags;
  data.transactions.reserve(std::min(tags / 2, bytes.size() / 100));
  std::vector<std::size_t> journal_ends;  // per journal, the end of its transactions' run
  std::optional<core::DomainError> transaction_fault;
  std::size_t fault_journal = 0;
  auto file = deserialize_auditfile(
      bytes, [&](XafCustomerSupplier&& cs) { data.relations.push_back(convert_relation(cs)); },
      [&](std::size_t journal, XafTransaction&& t) {
        if (journal_ends.size() <= journal)
          journal_ends.resize(journal + 1, data.transactions.size());
        if (transaction_fault) return;
        auto tx = convert_transaction(t, {});
        if (!tx) {
          transaction_fault = std::move(tx.error());
          fault_journal = journal;
          return;
        }
        data.transactions.push_back(std::move(*tx));
        journal_ends[journal] = data.transactions.size();
      });
  if (!file) return core::fail(import_error(fmt::format("XAF parse error: {}", file.error())));
  XafCompany& c = file->company;
  for (const auto& a : c.generalLedger) {
    KORVANTA_TRY(account, account_type(a));
    data.ledger_accounts.push_back(std::move(account));
  }
  for (const auto& v : c.vatCodes) data.vat_codes.push_back(convert_vat_code(v));
  for (const auto& p : c.periods) {
    KORVANTA_TRY(period, convert_period(p));
    data.periods.push_back(std::move(period));
  }
  std::size_t begin = 0;
  for (std::size_t k = 0; k < c.transactions.journal.size(); ++k) {
    const XafJournal& j = c.transactions.journal[k];
    KORVANTA_TRY(journal, journal_type(j));
    data.journals.push_back(std::move(journal));
    if (transaction_fault && fault_journal == k) return core::fail(std::move(*transaction_fault));
    const std::size_t end = k < journal_ends.size() ? journal_ends[k] : begin;
    for (std::size_t i = begin; i < end; ++i) data.transactions[i].journal_id = j.jrnID;
    begin = end;
  }
  auto debit = core::Decimal::parse(c.transactions.totalDebit);
  if (!debit) return core::fail(import_error(fmt::format("Invalid totalDebit: {}", debit.error())));
  auto credit = core::Decimal::parse(c.transactions.totalCredit);
  if (!credit)
    return core::fail(import_error(fmt::format("Invalid totalCredit: {}", credit.error())));
  data.total_debit = *debit;
  data.total_credit = *credit;
  if (auto start = core::Date::parse(trimmed(file->header.startDate))) data.start_date = *start;
  data.header = std::move(file->header);
  data.company_ident = std::move(c.companyIdent);
  data.company_name = std::move(c.companyName);
  data.tax_registration_country = std::move(c.taxRegistrationCountry);
  data.tax_reg_ident = std::move(c.taxRegIdent);
  data.lines_count = c.transactions.linesCount;
  return data;
}

}  // namespace

core::Result<XafImportData> parse_auditfile(std::string_view bytes) {
  // A UTF-8 byte-order mark is no part of the document.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::string window = core::utf8_lossy(bytes.substr(0, 2048));
  if (clair::is_clair(window)) return clair::parse_auditfile(bytes);
  return parse_xaf(bytes);
}

}  // namespace korvanta::xaf
