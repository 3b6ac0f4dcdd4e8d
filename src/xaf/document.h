#pragma once
// The XAF 3.2 audit file as read: every value the text of the file (numbers where the reader
// reads them), before the conversion into import data gives them their meaning.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::xaf {

struct XafHeader {
  std::int32_t fiscalYear = 0;
  std::string startDate, endDate, curCode, dateCreated, softwareDesc, softwareVersion;
};

struct XafAddress {
  std::optional<std::string> streetname, city, postalCode, country;
};

struct XafBankAccount {
  std::string bankAccNr;
  std::optional<std::string> bankIdCd;
};

struct XafCustomerSupplier {
  std::string custSupID, custSupName;
  std::optional<std::string> contact, telephone, fax, eMail, website, commerceNr,
      taxRegistrationCountry, taxRegIdent;
  std::optional<XafAddress> streetAddress, postalAddress;
  std::vector<XafBankAccount> bankAccount;
};

struct XafLedgerAccount {
  std::string accID, accDesc, accTp;
};

struct XafVatCode {
  std::string vatID, vatDesc;
  std::optional<std::string> vatToPayAccID, vatToClaimAccID;
};

struct XafPeriod {
  std::uint8_t periodNumber = 0;
  std::string periodDesc, startDatePeriod, endDatePeriod;
};

// The VAT of a line: its code and the code's percentage (the amount and side are not read).
struct XafLineVat {
  std::string vatID;
  std::optional<std::string> vatPerc;
};

// The line number is kept as text: the standard types it as a text of up to 35 characters, and
// real files write numbers such as "1:1".
struct XafTransactionLine {
  std::string nr, accID;
  std::optional<std::string> docRef;
  std::string effDate, desc, amnt, amntTp;
  std::optional<std::string> custSupID, invRef;
  std::vector<XafLineVat> vat;
};

struct XafTransaction {
  std::string nr, desc;
  std::uint8_t periodNumber = 0;
  std::string trDt;
  std::vector<XafTransactionLine> trLine;
};

struct XafJournal {
  std::string jrnID, desc, jrnTp;
  std::vector<XafTransaction> transaction;
};

struct XafTransactions {
  std::int64_t linesCount = 0;
  std::string totalDebit, totalCredit;
  std::vector<XafJournal> journal;
};

struct XafCompany {
  std::string companyIdent, companyName, taxRegistrationCountry, taxRegIdent;
  XafAddress streetAddress;
  std::vector<XafCustomerSupplier> customersSuppliers;
  std::vector<XafLedgerAccount> generalLedger;
  std::vector<XafVatCode> vatCodes;
  std::vector<XafPeriod> periods;
  XafTransactions transactions;
};

struct XafAuditFile {
  XafHeader header;
  XafCompany company;
};

// Takes each customerSupplier as soon as it is read, instead of the file's list holding them all.
using RelationSink = std::function<void(XafCustomerSupplier&&)>;

// Takes each transaction as soon as it is read, with the place of its journal in the file's
// journal list, instead of the journal's list holding them all.
using TransactionSink = std::function<void(std::size_t journal, XafTransaction&&)>;

// Reads the document text; the fault is the reader's message ("missing field `header`", ...).
// With a sink, the customersSuppliers list (or each journal's transaction list) stays empty and
// the sink gets its items in order.
std::expected<XafAuditFile, std::string> deserialize_auditfile(
    std::string_view text, const RelationSink& relations = {},
    const TransactionSink& transactions = {});

}  // namespace korvanta::xaf
