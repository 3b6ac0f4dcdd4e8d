#pragma once
// The XAF 3.2 writer: one company's books of one fiscal year as an audit file. It reads nothing
// but its input and computes only the totals of the transactions element.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "journal/journal.h"
#include "journal/transaction.h"
#include "ledger/ledger_account.h"
#include "relations/relation.h"

namespace korvanta::xaf {

struct XafExportCustomerSupplier {
  std::string custSupID;
  std::string custSupName;
  std::optional<std::string> contact, telephone, fax, eMail, website, commerceNr;
  std::string taxRegistrationCountry;
  std::optional<std::string> taxRegIdent;
  relations::Address streetAddress;
  std::optional<relations::Address> postalAddress;
  std::vector<relations::BankAccount> bankAccount;
};

struct XafExportLedgerAccount {
  std::string accID;
  std::string accDesc;
  ledger::AccountType accTp = ledger::AccountType::Balance;
};

struct XafExportVatCode {
  std::string vatID;
  std::string vatDesc;
  std::optional<std::string> vatToPayAccID, vatToClaimAccID;
};

struct XafExportPeriod {
  std::uint8_t periodNumber = 0;
  std::string periodDesc;
  core::Date startDatePeriod, endDatePeriod;
};

// A line of a booking in another currency carries that currency and its own amount besides the
// amount in the base currency.
struct XafExportCurrency {
  std::string curCode;
  core::Decimal curAmnt;
};

// A VAT code a line carries: the code's percentage and the VAT on the line's amount.
struct XafExportLineVat {
  std::string vatID;
  core::Decimal vatPerc;
  core::Decimal vatAmnt;
  journal::DebitCredit vatAmntTp = journal::DebitCredit::Debit;
};

struct XafExportLine {
  std::int64_t nr = 0;
  std::string accID;
  std::optional<std::string> docRef;
  core::Date effDate;
  std::string desc;
  core::Decimal amnt;  // in the base currency
  journal::DebitCredit amntTp = journal::DebitCredit::Debit;
  std::optional<std::string> custSupID, invRef;
  std::optional<XafExportCurrency> currency;
  std::vector<XafExportLineVat> vat;
};

struct XafExportTransaction {
  std::int64_t nr = 0;
  std::string desc;
  std::uint8_t periodNumber = 0;
  core::Date trDt;
  std::vector<XafExportLine> trLine;
};

struct XafExportJournal {
  std::string jrnID;
  std::string desc;
  journal::JournalType jrnTp = journal::JournalType::Memorial;
  std::vector<XafExportTransaction> transactions;
};

struct XafExport {
  std::int32_t fiscalYear = 0;
  core::Date startDate, endDate;
  std::string curCode;
  core::Date dateCreated;
  std::string softwareDesc, softwareVersion;
  std::string companyIdent, companyName, taxRegistrationCountry, taxRegIdent;
  relations::Address streetAddress;
  std::vector<XafExportCustomerSupplier> customersSuppliers;
  std::vector<XafExportLedgerAccount> generalLedger;
  std::vector<XafExportVatCode> vatCodes;
  std::vector<XafExportPeriod> periods;
  std::vector<XafExportJournal> journals;
};

// What the transactions element says before its first journal: the number of lines and the
// totals of the amounts as the lines write them.
struct XafTotals {
  std::int64_t lines = 0;
  core::Decimal debit, credit;
  void add(const core::Decimal& amount, journal::DebitCredit side);
};

// Checks every identifier the file will hold: the company's, the relations' and their bank
// accounts', the accounts', the VAT codes' and the journals'. One longer than 35 characters
// cannot be written: Validation "error.xaf.identifier_too_long" naming its kind and id.
core::Status check_identifiers(const XafExport& xaf);

// The file written in order, so that its bookings need not all be held: `begin` writes all
// that comes before the first journal (the journals and transactions of `head` are not read),
// then each journal with its transactions, then `finish`. It appends to `out`, which the caller
// may empty between any two calls; the file is valid against the standard's schema when the
// totals are those of the lines written (see write_auditfile).
class AuditFileWriter {
 public:
  explicit AuditFileWriter(std::string& out);
  ~AuditFileWriter();
  AuditFileWriter(const AuditFileWriter&) = delete;
  AuditFileWriter& operator=(const AuditFileWriter&) = delete;

  void begin(const XafExport& head, const XafTotals& totals);
  void start_journal(const XafExportJournal& journal);
  void transaction(const XafExportTransaction& transaction);
  void end_journal();
  void finish();

 private:
  class Elements;
  std::unique_ptr<Elements> w_;
};

// Writes the file into `buffer` (which the caller hands in empty). The file is valid against
// the standard's schema: amounts are written with at most two decimals (half to even) and the
// totals add the written amounts; texts longer than the schema allows are cut; empty countries
// and codes are left out, and a general ledger without accounts. An identifier that cannot be
// written (check_identifiers) fails before anything is written.
core::Status write_auditfile(std::string& buffer, const XafExport& xaf);

// The amount as the file writes it: at most two decimals, half to even.
core::Decimal written_amount(const core::Decimal& amount);

}  // namespace korvanta::xaf
