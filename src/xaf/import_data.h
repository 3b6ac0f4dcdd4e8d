#pragma once
// What an audit file of either format (XAF 3.2 or CLAIR 2.x) holds, in the system's own terms:
// journal, account and line sides as enumerations, dates, exact amounts. Import and peek work
// on this alone.

#include <cstddef>
#include <cstdint>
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
#include "xaf/document.h"

namespace korvanta::xaf {

struct XafImportRelation {
  std::string id;
  std::string name;
  relations::Address street_address;
  std::vector<relations::BankAccount> bank_accounts;
  std::optional<std::string> contact, telephone, fax, email, website, commerce_nr,
      tax_registration_country, tax_ident;
  std::optional<relations::Address> postal_address;
  bool operator==(const XafImportRelation&) const = default;
};

// The file's relations, packed one after another into one buffer (each text with its length,
// the optional members marked in one set of flags): a relation takes the bytes of its texts and
// a few more, where a list of the records would take some 700 bytes for each whatever they hold.
// Items are unpacked on reading, one at a time.
class XafImportRelations {
 public:
  class iterator {
   public:
    using value_type = XafImportRelation;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const std::string* buffer, std::size_t at) : buffer_(buffer), at_(at) {}
    XafImportRelation operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      auto old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const std::string* buffer_ = nullptr;
    std::size_t at_ = 0;
  };

  void push_back(const XafImportRelation& r);
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  XafImportRelation operator[](std::size_t i) const { return *iterator(&buffer_, starts_[i]); }
  iterator begin() const { return {&buffer_, 0}; }
  iterator end() const { return {&buffer_, buffer_.size()}; }

 private:
  std::string buffer_;
  std::vector<std::uint32_t> starts_;  // where each relation begins in the buffer
};

struct XafImportAccount {
  std::string id;
  std::string description;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
  ledger::AccountType account_type = ledger::AccountType::Balance;
};

struct XafImportVatCode {
  std::string id;
  std::string description;
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
};

struct XafImportPeriod {
  std::string description;
  core::Date start_date, end_date;
  std::uint8_t period_number = 0;
};

struct XafImportJournal {
  std::string id;
  std::string description;
  journal::JournalType journal_type = journal::JournalType::Memorial;
};

// The VAT code a line names, with the percentage the file gives it (absent when the file gives
// none, or none that reads as a number).
struct XafImportLineVat {
  std::string code;
  std::optional<core::Decimal> rate;
};

struct XafImportLine {
  std::string account_id;
  std::string description;
  std::optional<std::string> doc_ref, relation_id, invoice_ref;
  std::vector<XafImportLineVat> vat;
  std::int64_t line_nr = 0;
  core::Decimal amount;  // with the sign the file gives it
  core::Date effective_date;
  journal::DebitCredit debit_credit = journal::DebitCredit::Debit;
};

struct XafImportTransaction {
  std::string journal_id;
  std::string description;
  std::vector<XafImportLine> lines;
  std::int64_t number = 0;
  core::Date date;
  std::uint8_t period_number = 0;
};

struct XafImportData {
  XafHeader header;
  std::string company_ident;
  std::string company_name;
  std::string tax_registration_country;
  std::string tax_reg_ident;
  XafImportRelations relations;
  std::vector<XafImportAccount> ledger_accounts;
  std::vector<XafImportVatCode> vat_codes;
  std::vector<XafImportPeriod> periods;
  // The header's start date; none when it does not read as a date. The import takes the
  // year's first month and the year itself from the periods 1 to 12 the file lists, and from
  // this date only for a file that lists none.
  std::optional<core::Date> start_date;
  std::vector<XafImportJournal> journals;
  std::vector<XafImportTransaction> transactions;
  core::Decimal total_debit;
  core::Decimal total_credit;
  std::int64_t lines_count = 0;
};

// The XAF 3.2 namespace that a file must declare as its default namespace.
inline constexpr std::string_view kXafNamespace = "http://www.auditfiles.nl/XAF/3.2";

// Recognises the format and reads the whole file; failures are Import errors.
core::Result<XafImportData> parse_auditfile(std::string_view bytes);

// Conversions of the XAF 3.2 records.
core::Result<XafImportJournal> journal_type(const XafJournal& j);
core::Result<XafImportTransaction> convert_transaction(const XafTransaction& t,
                                                       const std::string& journal_id);
core::Result<std::vector<XafImportLine>> convert_lines(const std::vector<XafTransactionLine>& l);
core::Result<XafImportLine> convert_line(const XafTransactionLine& l, std::int64_t line_nr);
core::Result<XafImportAccount> account_type(const XafLedgerAccount& a);
core::Result<XafImportPeriod> convert_period(const XafPeriod& p);
XafImportVatCode convert_vat_code(const XafVatCode& v);
XafImportRelation convert_relation(const XafCustomerSupplier& c);
relations::Address convert_address(const std::optional<XafAddress>& a);
std::vector<relations::BankAccount> convert_bank_accounts(const std::vector<XafBankAccount>& b);

// The integer reader both formats share (dates are core::Date::parse); the error is the text
// after the colon.
std::expected<std::int64_t, std::string> parse_i64(std::string_view text);

}  // namespace korvanta::xaf
