/*
 * Reads the text of an XAF 3.2 audit file into the Xaf structs, handing relations and transactions
 * to the caller's sinks one at a time when sinks are given. deserialize_auditfile finds the root's
 * start tag; from there each kind of record has a function that gives xml::read_record a table of
 * member names and a callback that stores the member found at a table position. The functions call
 * each other as the records nest, down to a line's VAT. All share one PullReader that moves
 * forward through the text, so a member is stored when its event arrives. Dates, amounts and type
 * letters stay text here, and their faults show up only in the conversion.
 */
#include "xaf/document.h"

#include "xaf/record_reader.h"

namespace korvanta::xaf {

namespace {

using xml::Event;
using xml::MemberSpec;
using xml::Presence;
using xml::PullReader;
using xml::Status;

// The presence must suit the field's type: Req faults when the member is missing, Opt goes with
// std::optional fields, Def with plain strings where missing and empty look the same, and Lst with
// vectors that take one item per element.
constexpr Presence Req = Presence::Required;
constexpr Presence Opt = Presence::Optional;
constexpr Presence Def = Presence::Default;
constexpr Presence Lst = Presence::List;

// Carries a numeric reader's result into a field. On a fault the field keeps its old value and the
// message goes up as the Status.
template <class T, class F>
Status number(PullReader& r, const Event& e, T& out, F read) {
  auto v = read(r, e);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

// Here s is the start tag of the address itself, while the callback's e is the event of one member
// inside it. The other record functions follow the same pattern.
Status read_address(PullReader& r, const Event& s, XafAddress& a) {
  static constexpr MemberSpec m[] = {
      {"streetname", Opt}, {"city", Opt}, {"postalCode", Opt}, {"country", Opt}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    // The case numbers are positions in m, so a member added or moved in the table needs the same
    // change here. The default takes the last position: for this table index 3, country.
    switch (i) {
      case 0: return xml::read_into(r, e, a.streetname);
      case 1: return xml::read_into(r, e, a.city);
      case 2: return xml::read_into(r, e, a.postalCode);
      default: return xml::read_into(r, e, a.country);
    }
  });
}
Status read_opt_address(PullReader& r, const Event& s, std::optional<XafAddress>& a) {
  // The optional is filled before reading, so an address element without any parts still counts as
  // present. convert_relation relies on this difference for postalAddress, which it converts only
  // when the element was there.
  a.emplace();
  return read_address(r, s, *a);
}

Status read_bank_account(PullReader& r, const Event& s, XafBankAccount& b) {
  static constexpr MemberSpec m[] = {{"bankAccNr", Req}, {"bankIdCd", Opt}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    // The choice is made between two calls, not between two arguments, because bankAccNr is a
    // string and bankIdCd an optional string.
    return i == 0 ? xml::read_into(r, e, b.bankAccNr) : xml::read_into(r, e, b.bankIdCd);
  });
}

Status read_customer_supplier(PullReader& r, const Event& s, XafCustomerSupplier& c) {
  static constexpr MemberSpec m[] = {
      {"custSupID", Req},  {"custSupName", Req}, {"contact", Opt},
      {"telephone", Opt},  {"fax", Opt},         {"eMail", Opt},
      {"website", Opt},    {"commerceNr", Opt},  {"taxRegistrationCountry", Opt},
      {"taxRegIdent", Opt}, {"streetAddress", Opt}, {"postalAddress", Opt},
      {"bankAccount", Lst, "XafBankAccount"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, c.custSupID);
      case 1: return xml::read_into(r, e, c.custSupName);
      case 2: return xml::read_into(r, e, c.contact);
      case 3: return xml::read_into(r, e, c.telephone);
      case 4: return xml::read_into(r, e, c.fax);
      case 5: return xml::read_into(r, e, c.eMail);
      case 6: return xml::read_into(r, e, c.website);
      case 7: return xml::read_into(r, e, c.commerceNr);
      case 8: return xml::read_into(r, e, c.taxRegistrationCountry);
      case 9: return xml::read_into(r, e, c.taxRegIdent);
      case 10: return read_opt_address(r, e, c.streetAddress);
      case 11: return read_opt_address(r, e, c.postalAddress);
      // Each bankAccount element adds one entry to the vector, in file order.
      default: return xml::read_item(r, e, c.bankAccount, read_bank_account);
    }
  });
}

Status read_ledger_account(PullReader& r, const Event& s, XafLedgerAccount& a) {
  static constexpr MemberSpec m[] = {{"accID", Req}, {"accDesc", Req}, {"accTp", Req}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    // One call serves all three members since they are all plain strings. accTp is stored as
    // written; account_type later accepts only "B" and "P".
    return xml::read_into(r, e, i == 0 ? a.accID : i == 1 ? a.accDesc : a.accTp);
  });
}

Status read_vat_code(PullReader& r, const Event& s, XafVatCode& v) {
  static constexpr MemberSpec m[] = {
      {"vatID", Req}, {"vatDesc", Req}, {"vatToPayAccID", Opt}, {"vatToClaimAccID", Opt}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, v.vatID);
      case 1: return xml::read_into(r, e, v.vatDesc);
      case 2: return xml::read_into(r, e, v.vatToPayAccID);
      default: return xml::read_into(r, e, v.vatToClaimAccID);
    }
  });
}

Status read_period(PullReader& r, const Event& s, XafPeriod& p) {
  static constexpr MemberSpec m[] = {{"periodNumber", Req},
                                     {"periodDesc", Req},
                                     {"startDatePeriod", Req},
                                     {"endDatePeriod", Req}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      // The field is eight bits wide, so a period number lies in 0 to 255. The two dates below
      // remain text until convert_period parses them.
      case 0: return number(r, e, p.periodNumber, xml::read_u8);
      case 1: return xml::read_into(r, e, p.periodDesc);
      case 2: return xml::read_into(r, e, p.startDatePeriod);
      default: return xml::read_into(r, e, p.endDatePeriod);
    }
  });
}

Status read_line_vat(PullReader& r, const Event& s, XafLineVat& v) {
  static constexpr MemberSpec m[] = {{"vatID", Req}, {"vatPerc", Opt}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    return i == 0 ? xml::read_into(r, e, v.vatID) : xml::read_into(r, e, v.vatPerc);
  });
}

Status read_line(PullReader& r, const Event& s, XafTransactionLine& l) {
  static constexpr MemberSpec m[] = {{"nr", Req},       {"accID", Req},  {"docRef", Opt},
                                     {"effDate", Req},  {"desc", Def},   {"amnt", Req},
                                     {"amntTp", Req},   {"custSupID", Opt}, {"invRef", Opt},
                                     {"vat", Lst, "XafLineVat"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      // Kept as text because a number such as "1:1" is no integer; convert_lines decides whether
      // the booking's own numbers can be used.
      case 0: return xml::read_into(r, e, l.nr);
      case 1: return xml::read_into(r, e, l.accID);
      case 2: return xml::read_into(r, e, l.docRef);
      case 3: return xml::read_into(r, e, l.effDate);
      case 4: return xml::read_into(r, e, l.desc);
      // The amount is not checked here. A malformed one passes the reading and fails in
      // convert_line, which can name the text in its message.
      case 5: return xml::read_into(r, e, l.amnt);
      case 6: return xml::read_into(r, e, l.amntTp);
      case 7: return xml::read_into(r, e, l.custSupID);
      case 8: return xml::read_into(r, e, l.invRef);
      default: return xml::read_item(r, e, l.vat, read_line_vat);
    }
  });
}

Status read_transaction(PullReader& r, const Event& s, XafTransaction& t) {
  static constexpr MemberSpec m[] = {{"nr", Req},
                                     {"desc", Def},
                                     {"periodNumber", Req},
                                     {"trDt", Req},
                                     {"trLine", Lst, "XafTransactionLine"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, t.nr);
      case 1: return xml::read_into(r, e, t.desc);
      case 2: return number(r, e, t.periodNumber, xml::read_u8);
      case 3: return xml::read_into(r, e, t.trDt);
      default: return xml::read_item(r, e, t.trLine, read_line);
    }
  });
}

// The index is the journal's place in the file's list. It identifies the journal to the sink
// because jrnID may come after the transactions and so may still be empty when they are handed
// over.
Status read_journal(PullReader& r, const Event& s, XafJournal& j, std::size_t index,
                    const TransactionSink& sink) {
  static constexpr MemberSpec m[] = {
      {"jrnID", Req}, {"desc", Def}, {"jrnTp", Req}, {"transaction", Lst, "XafTransaction"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, j.jrnID);
      case 1: return xml::read_into(r, e, j.desc);
      case 2: return xml::read_into(r, e, j.jrnTp);
      default:
        // With a sink the transaction lives in a local and j.transaction stays empty, so memory
        // holds one read transaction at a time. Only a fully read one is handed over; a fault goes
        // up instead. The sink returns nothing, so it has to keep any fault of its own, as
        // parse_xaf does.
        if (sink) {
          XafTransaction t;
          auto ok = read_transaction(r, e, t);
          if (ok) sink(index, std::move(t));
          return ok;
        }
        return xml::read_item(r, e, j.transaction, read_transaction);
    }
  });
}

Status read_transactions(PullReader& r, const Event& s, XafTransactions& t,
                         const TransactionSink& sink) {
  static constexpr MemberSpec m[] = {{"linesCount", Req},
                                     {"totalDebit", Req},
                                     {"totalCredit", Req},
                                     {"journal", Lst, "XafJournal"}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return number(r, e, t.linesCount, xml::read_i64);
      case 1: return xml::read_into(r, e, t.totalDebit);
      case 2: return xml::read_into(r, e, t.totalCredit);
      default:
        return xml::read_item(r, e, t.journal, [&](PullReader& r, const Event& e, XafJournal& j) {
          // The journal being read is already the last element of t.journal, which makes size() -
          // 1 its index: while the third journal is read the size is 3 and the sink gets 2.
          // parse_xaf matches this index against its own loop over the journals.
          return read_journal(r, e, j, t.journal.size() - 1, sink);
        });
    }
  });
}

Status read_company(PullReader& r, const Event& s, XafCompany& c, const RelationSink& sink,
                    const TransactionSink& transactions) {
  // All ten members are required, so a file without a customersSuppliers or vatCodes element is
  // refused. streetAddress must also be present, though each of its parts may be missing.
  static constexpr MemberSpec m[] = {
      {"companyIdent", Req},       {"companyName", Req},   {"taxRegistrationCountry", Req},
      {"taxRegIdent", Req},        {"streetAddress", Req}, {"customersSuppliers", Req},
      {"generalLedger", Req},      {"vatCodes", Req},      {"periods", Req},
      {"transactions", Req}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return xml::read_into(r, e, c.companyIdent);
      case 1: return xml::read_into(r, e, c.companyName);
      case 2: return xml::read_into(r, e, c.taxRegistrationCountry);
      case 3: return xml::read_into(r, e, c.taxRegIdent);
      case 4: return read_address(r, e, c.streetAddress);
      case 5:
        if (sink) {
          return xml::read_container(
              r, e, "customerSupplier", "XafCustomerSupplier", c.customersSuppliers,
              [&](PullReader& r, const Event& e, XafCustomerSupplier& item) -> Status {
                auto ok = read_customer_supplier(r, e, item);
                // The sink must take the item before the clear below: item refers into the list
                // and is gone afterwards, while ok is a separate value that can still be returned.
                // The clear also runs after a fault, so no half-read relation stays behind.
                if (ok) sink(std::move(item));
                c.customersSuppliers.clear();  // the list holds the one item being read
                return ok;
              });
        }
        return xml::read_container(r, e, "customerSupplier", "XafCustomerSupplier",
                              c.customersSuppliers, read_customer_supplier);
      case 6:
        // Accounts, VAT codes and periods have no sink; they are gathered whole, and parse_xaf
        // converts them after the reading has ended.
        return xml::read_container(r, e, "ledgerAccount", "XafLedgerAccount", c.generalLedger,
                              read_ledger_account);
      case 7: return xml::read_container(r, e, "vatCode", "XafVatCode", c.vatCodes, read_vat_code);
      case 8: return xml::read_container(r, e, "period", "XafPeriod", c.periods, read_period);
      default: return read_transactions(r, e, c.transactions, transactions);
    }
  });
}

// Only fiscalYear becomes a number here. The dates stay text, and parse_xaf leaves its start date
// unset when startDate does not parse.
Status read_header(PullReader& r, const Event& s, XafHeader& h) {
  static constexpr MemberSpec m[] = {{"fiscalYear", Req},   {"startDate", Req},
                                     {"endDate", Req},      {"curCode", Req},
                                     {"dateCreated", Req},  {"softwareDesc", Req},
                                     {"softwareVersion", Req}};
  return xml::read_record(r, s, m, [&](std::size_t i, PullReader& r, const Event& e) -> Status {
    switch (i) {
      case 0: return number(r, e, h.fiscalYear, xml::read_i32);
      case 1: return xml::read_into(r, e, h.startDate);
      case 2: return xml::read_into(r, e, h.endDate);
      case 3: return xml::read_into(r, e, h.curCode);
      case 4: return xml::read_into(r, e, h.dateCreated);
      case 5: return xml::read_into(r, e, h.softwareDesc);
      default: return xml::read_into(r, e, h.softwareVersion);
    }
  });
}

}  // namespace

// Sinks are called during the reading, so they may already have received items when a later part
// of the file turns out faulty. A caller must discard those when this returns an error. An empty
// sink means the items are collected in the returned file.
std::expected<XafAuditFile, std::string> deserialize_auditfile(
    std::string_view document, const RelationSink& relations,
    const TransactionSink& transactions) {
  PullReader r(document);
  // The root: the first start tag, whatever its name; text before it is no record.
  while (true) {
    auto ev = r.next();
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == xml::EventKind::Eof)
      return std::unexpected(std::string("unexpected end of document"));
    if (ev->kind == xml::EventKind::Text)
      return std::unexpected(xml::invalid_type(ev->text, "struct XafAuditFile"));
    // Other events ahead of the root are skipped. The loop ends at the first start tag, since its
    // record is either returned or reported as a fault, and nothing after the root is asked for
    // here.
    if (ev->kind != xml::EventKind::Start) continue;
    XafAuditFile file;
    static constexpr MemberSpec m[] = {{"header", Req}, {"company", Req}};
    auto ok = xml::read_record(r, *ev, m, [&](std::size_t i, PullReader& r, const Event& e) {
      return i == 0 ? read_header(r, e, file.header)
                    : read_company(r, e, file.company, relations, transactions);
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return file;
  }
}

}  // namespace korvanta::xaf
