/*
 * Turns a filled XafExport into the XML text of an audit file. AuditFileWriter emits it in pieces
 * that must come in order: begin, then for each journal start_journal, its transactions and
 * end_journal, and at last finish. The pieces share one XML writer, and begin leaves elements open
 * that finish closes. The totals stand before the lines in the file, so they must be known when
 * begin runs. write_auditfile does the whole sequence for an export held in memory: it checks the
 * ids, adds up the totals, then writes.
 */
#include "xaf/writer.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/xml_writer.h"
#include "xaf/import_data.h"
#include "xaf/text_values.h"

namespace korvanta::xaf {

namespace {

// The schema's lengths (in characters) of the texts a company's own data can exceed.
constexpr std::size_t kIdentifier = 35;
// Bounds cities, contacts, software and period descriptions too, not just names.
constexpr std::size_t kName = 50;
// Also the limit for tax registration numbers.
constexpr std::size_t kPhone = 30;
constexpr std::size_t kPostalCode = 10;

std::string_view cut(std::string_view s, std::size_t max) { return first_chars(s, max); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a journal type is added. Until it gets its own case, a new type is written as "M".
std::string_view journal_letter(journal::JournalType t) {
  switch (t) {
    case journal::JournalType::Opening: return "O";
    case journal::JournalType::Purchase: return "P";
    case journal::JournalType::Sales: return "S";
    case journal::JournalType::Bank: return "B";
    case journal::JournalType::Cash: return "C";
    case journal::JournalType::Memorial: break;
  }
  return "M";
}

// An id that is too long is refused where other texts are cut: two ids that differ only after
// character 35 would become the same one, and the lines naming them could no longer be told apart.
core::Status check_identifier(std::string_view kind, std::string_view id) {
  if (core::utf8_length(id) <= kIdentifier && core::is_valid_utf8(id)) return {};
  return core::fail(core::DomainError::validation(
      fmt::format("error.xaf.identifier_too_long|kind={}&id={}", kind, id)));
}

}  // namespace

// Stops at the first id refused. AuditFileWriter writes ids uncut and does not call this itself,
// so code that drives it directly has to run this check before begin.
core::Status check_identifiers(const XafExport& x) {
  KORVANTA_CHECK(check_identifier("company", x.companyIdent));
  for (const auto& c : x.customersSuppliers) {
    KORVANTA_CHECK(check_identifier("relation", c.custSupID));
    for (const auto& b : c.bankAccount) {
      KORVANTA_CHECK(check_identifier("bank_account", b.account_nr));
      if (b.bank_id) KORVANTA_CHECK(check_identifier("bank_id", *b.bank_id));
    }
  }
  for (const auto& a : x.generalLedger) KORVANTA_CHECK(check_identifier("account", a.accID));
  for (const auto& v : x.vatCodes) KORVANTA_CHECK(check_identifier("vat_code", v.vatID));
  for (const auto& j : x.journals) KORVANTA_CHECK(check_identifier("journal", j.jrnID));
  return {};
}

// The helpers differ in what they do with a missing value. text writes the element even when the
// value is empty, opt_text leaves it out only when there is no value (an empty string is still
// written), and non_empty leaves it out for an empty string.
class AuditFileWriter::Elements {
 public:
  explicit Elements(std::string& out) : w_(out) {}

  void text(std::string_view name, std::string_view value) { w_.text_element(name, value); }
  void opt_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void non_empty(std::string_view name, std::string_view value) {
    if (!value.empty()) text(name, value);
  }
  void number(std::string_view name, std::int64_t n) { text(name, std::to_string(n)); }
  void date(std::string_view name, const core::Date& d) { text(name, d.to_string()); }
  void amount(std::string_view name, const core::Decimal& d) { text(name, d.to_string()); }

  void address(std::string_view name, const relations::Address& a) {
    w_.start(name);
    text("streetname", a.street);
    text("city", cut(a.city, kName));
    text("postalCode", cut(a.postal_code, kPostalCode));
    // A country must be a two-letter code: an empty one is left out.
    non_empty("country", a.country);
    w_.end(name);
  }

  // A missing contact, telephone or tax number still gives an empty element, while a missing fax,
  // eMail, website or commerceNr gives none. The order of the calls is the order of the elements
  // in the file.
  void customer_supplier(const XafExportCustomerSupplier& c) {
    w_.start("customerSupplier");
    text("custSupID", c.custSupID);
    text("custSupName", cut(c.custSupName, kName));
    text("contact", cut(c.contact.value_or(""), kName));
    text("telephone", cut(c.telephone.value_or(""), kPhone));
    if (c.fax) text("fax", cut(*c.fax, kPhone));
    opt_text("eMail", c.eMail);
    opt_text("website", c.website);
    opt_text("commerceNr", c.commerceNr);
    non_empty("taxRegistrationCountry", c.taxRegistrationCountry);
    text("taxRegIdent", cut(c.taxRegIdent.value_or(""), kPhone));
    address("streetAddress", c.streetAddress);
    if (c.postalAddress) address("postalAddress", *c.postalAddress);
    for (const auto& b : c.bankAccount) {
      w_.start("bankAccount");
      text("bankAccNr", b.account_nr);
      text("bankIdCd", b.bank_id.value_or(""));
      w_.end("bankAccount");
    }
    w_.end("customerSupplier");
  }

  // The side of an amount goes into its own element, "C" for credit and "D" otherwise; the amount
  // keeps whatever sign it has.
  void line(const XafExportLine& l) {
    w_.start("trLine");
    number("nr", l.nr);
    text("accID", l.accID);
    text("docRef", l.docRef.value_or(""));
    date("effDate", l.effDate);
    text("desc", l.desc);
    amount("amnt", written_amount(l.amnt));
    text("amntTp", l.amntTp == journal::DebitCredit::Credit ? "C" : "D");
    opt_text("custSupID", l.custSupID);
    opt_text("invRef", l.invRef);
    // One vat element for each entry, so a line can carry several or none. The percentage is
    // written with its own decimals; only the amounts go through written_amount.
    for (const auto& v : l.vat) {
      w_.start("vat");
      text("vatID", v.vatID);
      amount("vatPerc", v.vatPerc);
      amount("vatAmnt", written_amount(v.vatAmnt));
      text("vatAmntTp", v.vatAmntTp == journal::DebitCredit::Credit ? "C" : "D");
      w_.end("vat");
    }
    if (l.currency) {
      w_.start("currency");
      text("curCode", l.currency->curCode);
      amount("curAmnt", written_amount(l.currency->curAmnt));
      w_.end("currency");
    }
    w_.end("trLine");
  }

  core::XmlWriter w_;
};

// Rounds each amount before adding it, as the lines do. Two lines of 1.234 are each written as
// 1.23 and total 2.46; rounding their sum, 2.468, would give 2.47 and disagree with the file.
void XafTotals::add(const core::Decimal& amount, journal::DebitCredit side) {
  ++lines;
  (side == journal::DebitCredit::Credit ? credit : debit) += written_amount(amount);
}

// Lines and totals both use this, so a change here keeps them in step. An amount with two decimals
// or fewer passes unchanged and is not padded.
core::Decimal written_amount(const core::Decimal& amount) {
  return amount.scale() > 2 ? amount.round(2) : amount;
}

AuditFileWriter::AuditFileWriter(std::string& out) : w_(std::make_unique<Elements>(out)) {}
// Defined here because Elements is complete only in this file, and destroying the object behind
// the pointer needs the complete type.
AuditFileWriter::~AuditFileWriter() = default;

// Writes everything up to the first journal and returns with auditfile, company and transactions
// still open. The totals are taken as given: nothing compares them with the lines that follow, so
// the caller must have added up the same lines.
void AuditFileWriter::begin(const XafExport& x, const XafTotals& totals) {
  Elements& w = *w_;
  w.w_.declaration();
  w.w_.start("auditfile", "xmlns", kXafNamespace);
  w.w_.start("header");
  w.number("fiscalYear", x.fiscalYear);
  w.date("startDate", x.startDate);
  w.date("endDate", x.endDate);
  w.text("curCode", x.curCode);
  w.date("dateCreated", x.dateCreated);
  w.text("softwareDesc", cut(x.softwareDesc, kName));
  w.text("softwareVersion", cut(x.softwareVersion, 20));
  w.w_.end("header");

  w.w_.start("company");
  w.text("companyIdent", x.companyIdent);
  w.text("companyName", x.companyName);
  w.text("taxRegistrationCountry", x.taxRegistrationCountry);
  w.text("taxRegIdent", cut(x.taxRegIdent, kPhone));
  w.address("streetAddress", x.streetAddress);

  w.w_.start("customersSuppliers");
  for (const auto& c : x.customersSuppliers) w.customer_supplier(c);
  w.w_.end("customersSuppliers");

  // The schema wants at least one account in a general ledger that is written.
  if (!x.generalLedger.empty()) {
    w.w_.start("generalLedger");
    for (const auto& a : x.generalLedger) {
      w.w_.start("ledgerAccount");
      w.text("accID", a.accID);
      w.text("accDesc", a.accDesc);
      w.text("accTp", a.accTp == ledger::AccountType::ProfitLoss ? "P" : "B");
      w.w_.end("ledgerAccount");
    }
    w.w_.end("generalLedger");
  }

  // Unlike the general ledger, this element is written even when it has no entries, as are
  // customersSuppliers and periods.
  w.w_.start("vatCodes");
  for (const auto& v : x.vatCodes) {
    w.w_.start("vatCode");
    w.text("vatID", v.vatID);
    w.text("vatDesc", v.vatDesc);
    w.opt_text("vatToPayAccID", v.vatToPayAccID);
    w.opt_text("vatToClaimAccID", v.vatToClaimAccID);
    w.w_.end("vatCode");
  }
  w.w_.end("vatCodes");

  w.w_.start("periods");
  for (const auto& p : x.periods) {
    w.w_.start("period");
    w.number("periodNumber", p.periodNumber);
    w.text("periodDesc", cut(p.periodDesc, kName));
    w.date("startDatePeriod", p.startDatePeriod);
    w.date("endDatePeriod", p.endDatePeriod);
    w.w_.end("period");
  }
  w.w_.end("periods");

  w.w_.start("transactions");
  w.number("linesCount", totals.lines);
  w.amount("totalDebit", totals.debit);
  w.amount("totalCredit", totals.credit);
}

// Leaves the journal element open, so that transactions can be written one at a time without
// holding the whole journal; end_journal must follow before the next journal or finish.
void AuditFileWriter::start_journal(const XafExportJournal& j) {
  w_->w_.start("journal");
  w_->text("jrnID", j.jrnID);
  w_->text("desc", j.desc);
  w_->text("jrnTp", journal_letter(j.jrnTp));
}

// Writes a complete transaction, its lines in the order they are held. It belongs between
// start_journal and end_journal.
void AuditFileWriter::transaction(const XafExportTransaction& t) {
  Elements& w = *w_;
  w.w_.start("transaction");
  w.number("nr", t.nr);
  w.text("desc", t.desc);
  w.number("periodNumber", t.periodNumber);
  w.date("trDt", t.trDt);
  for (const auto& l : t.trLine) w.line(l);
  w.w_.end("transaction");
}

void AuditFileWriter::end_journal() { w_->w_.end("journal"); }

// Closes what begin left open, innermost first. Every journal must be closed by then, or the end
// tags would not match.
void AuditFileWriter::finish() {
  w_->w_.end("transactions");
  w_->w_.end("company");
  w_->w_.end("auditfile");
}

// The ids are checked before the buffer is touched, so a refused export leaves it as it was.
core::Status write_auditfile(std::string& buffer, const XafExport& x) {
  KORVANTA_CHECK(check_identifiers(x));

  // The totals add the amounts as the lines write them, so that they agree with the file.
  XafTotals totals;
  // A separate pass over all lines, since begin needs the totals before any line is written.
  for (const auto& j : x.journals)
    for (const auto& t : j.transactions)
      for (const auto& l : t.trLine) totals.add(l.amnt, l.amntTp);

  // About 350 bytes a line: growing the buffer once beats doubling it a dozen times.
  buffer.reserve(buffer.size() + 4096 + static_cast<std::size_t>(totals.lines) * 360 +
                 x.customersSuppliers.size() * 600 + x.generalLedger.size() * 120);
  // The reservation above is only an estimate and the buffer can still grow past it. For 1,000
  // lines with no relations or accounts it asks for 4,096 + 360,000 = 364,096 bytes beyond the
  // present content.
  AuditFileWriter w(buffer);
  w.begin(x, totals);
  for (const auto& j : x.journals) {
    w.start_journal(j);
    for (const auto& t : j.transactions) w.transaction(t);
    w.end_journal();
  }
  w.finish();
  return {};
}

}  // namespace korvanta::xaf
