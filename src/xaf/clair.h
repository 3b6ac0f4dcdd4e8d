#pragma once
// CLAIR 2.x, the older Dutch audit-file format: its document model (every value a text), the
// reader and the conversion into the same import data as an XAF 3.2 file gives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "xaf/import_data.h"

namespace korvanta::xaf::clair {

struct ClairHeader {
  std::string auditfileVersion, companyID, taxRegistrationNr, companyName, companyAddress,
      companyCity, companyPostalCode, fiscalYear, startDate, endDate, currencyCode, dateCreated,
      productID, productVersion;
};
struct ClairLedgerAccount {
  std::string accountID, accountDesc, accountType, leadCode, leadDescription;
};
struct ClairAddress {
  std::string address, city, postalCode, country;
};
struct ClairCustomerSupplier {
  std::string custSupID, taxRegistrationNr, companyName, contact;
  std::optional<ClairAddress> streetAddress, postalAddress;
  std::string telephone, fax, eMail, website;
};
struct ClairTransactionLine {
  std::string recordID, accountID, documentID, effectiveDate, description, custSupID,
      debitAmount, creditAmount;
};
struct ClairTransaction {
  std::string transactionID, description, period, transactionDate;
  std::vector<ClairTransactionLine> line;
};
struct ClairJournal {
  std::string journalID, description, type;
  std::vector<ClairTransaction> transaction;
};
struct ClairTransactions {
  std::string numberEntries, totalDebit, totalCredit;
  std::vector<ClairJournal> journal;
};
struct ClairAuditFile {
  ClairHeader header;
  std::vector<ClairLedgerAccount> generalLedger;
  std::optional<std::vector<ClairCustomerSupplier>> customersSuppliers;
  ClairTransactions transactions;
};

// True when "<auditfileVersion>CLAIR" or "CLAIR2." stands in the first 2048 bytes.
bool is_clair(std::string_view text);
// One character per byte (U+0000 to U+00FF), as UTF-8.
std::string decode_latin1(std::string_view bytes);
// The text of the file: ISO-8859-1 when the first 200 bytes name it or the file is no valid
// UTF-8, else UTF-8; an ISO-8859-1 named in the XML declaration then reads UTF-8.
std::string decode_text(std::string_view bytes);

std::expected<ClairAuditFile, std::string> deserialize_auditfile(std::string_view text);
core::Result<XafImportData> parse_auditfile(std::string_view bytes);

core::Result<core::Date> parse_date(std::string_view text);
core::Result<XafImportJournal> journal_type(const ClairJournal& j);
// The period is the place of the transaction's month (its period text's, else its date's) in
// the file's year, which starts in month `start_month`.
core::Result<XafImportTransaction> convert_transaction(const ClairTransaction& t,
                                                       const std::string& journal_id,
                                                       unsigned start_month);
core::Result<XafImportLine> convert_line(const ClairTransactionLine& l);
XafImportAccount convert_account(const ClairLedgerAccount& a);
XafImportRelation convert_relation(const ClairCustomerSupplier& c);
relations::Address convert_address(const std::optional<ClairAddress>& a);
// The month a period text names (its last two characters, 1 to 12), or none.
std::optional<unsigned> period_month(std::string_view text);
core::Date month_end(std::int32_t year, unsigned month);

}  // namespace korvanta::xaf::clair
