#include "xaf/export.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/settings_store.h"
#include "ledger/ledger_account.h"
#include "periods/fiscal_period.h"
#include "periods/period_of_date.h"
#include "periods/period_span.h"
#include "vat/ob_repository.h"
#include "vat/vat_code.h"
#include "xaf/export_spill.h"
#include "xaf/export_vat.h"
#include "xaf/repository.h"

namespace korvanta::xaf {

namespace {

journal::JournalType journal_type_of(std::string_view text) {
  static constexpr std::pair<std::string_view, journal::JournalType> kTypes[] = {
      {"Opening", journal::JournalType::Opening}, {"Purchase", journal::JournalType::Purchase},
      {"Sales", journal::JournalType::Sales},     {"Bank", journal::JournalType::Bank},
      {"Cash", journal::JournalType::Cash},       {"Memorial", journal::JournalType::Memorial}};
  for (const auto& [name, type] : kTypes)
    if (text == name) return type;
  return journal::JournalType::Memorial;
}

// Dutch account numbering: classes 0 to 3 are balance-sheet accounts.
ledger::AccountType type_by_class(std::string_view id) {
  if (!id.empty() && id[0] >= '0' && id[0] <= '3') return ledger::AccountType::Balance;
  return ledger::AccountType::ProfitLoss;
}

core::DomainError bad_value(std::string_view what, std::string_view value) {
  return core::DomainError::storage(fmt::format("Invalid {} in DB: {}", what, value));
}

}  // namespace

std::vector<XafExportCustomerSupplier> customers_suppliers_from_relations(
    const std::vector<relations::Relation>& relations) {
  std::vector<XafExportCustomerSupplier> out;
  out.reserve(relations.size());
  for (const auto& r : relations)
    out.push_back({r.id, r.name, r.contact, r.telephone, r.fax, r.email, r.website,
                   r.commerce_nr, r.tax_registration_country, r.tax_ident, r.street_address,
                   r.postal_address, r.bank_accounts});
  return out;
}

namespace {

// A line's amount in the base currency, its own amount and its side, from the stored texts.
struct LineAmounts {
  core::Decimal amnt, own;
  journal::DebitCredit side = journal::DebitCredit::Debit;
};
core::Result<LineAmounts> amounts_of(const storage::LineAmountView& v) {
  auto amount = core::Decimal::parse(v.amount);
  if (!amount) return core::fail(bad_value("amount", v.amount));
  LineAmounts out{*amount, *amount,
                  v.debit_credit == "Credit" ? journal::DebitCredit::Credit
                                             : journal::DebitCredit::Debit};
  if (v.base_amount) {
    auto b = core::Decimal::parse(*v.base_amount);
    if (!b) return core::fail(bad_value("amount", *v.base_amount));
    out.amnt = *b;
  }
  return out;
}

// All that the file says before its first journal, the journals it writes (without their
// bookings) and what the second pass needs to write the bookings.
struct Head {
  XafExport x;
  XafTotals totals;
  std::set<std::string, std::less<>> relation_ids;
  std::unique_ptr<VatAssigner> vat;
};

core::Result<Head> read_head(db::Executor& ex, std::string_view company_id,
                             std::int32_t fiscal_year, core::Date created) {
  Head head;
  XafExport& x = head.x;
  x.fiscalYear = fiscal_year;
  x.companyIdent = std::string(company_id);
  x.softwareDesc = kSoftwareDesc;
  x.softwareVersion = kSoftwareVersion;
  x.taxRegistrationCountry = "NL";
  x.streetAddress.country = "NL";
  x.dateCreated = created;

  KORVANTA_TRY(relations, storage::relations_with_bank_accounts(ex, company_id));
  x.customersSuppliers = customers_suppliers_from_relations(relations);
  for (const auto& r : relations) head.relation_ids.insert(r.id);

  KORVANTA_TRY(accounts, storage::ledger_accounts(ex, company_id));
  std::set<std::string, std::less<>> known_accounts;
  for (const auto& a : accounts) {
    x.generalLedger.push_back({a.id, a.description, a.account_type});
    known_accounts.insert(a.id);
  }
  std::set<std::string, std::less<>> missing_accounts;
  auto need_account = [&](std::string_view id) {
    if (!known_accounts.contains(id)) missing_accounts.emplace(id);
  };

  KORVANTA_TRY(vat_codes, storage::vat_codes(ex, company_id));
  for (const auto& v : vat_codes) {
    if (v.to_pay_account_id) need_account(*v.to_pay_account_id);
    if (v.to_claim_account_id) need_account(*v.to_claim_account_id);
  }

  KORVANTA_TRY(periods, storage::year_periods(ex, company_id, fiscal_year));

  KORVANTA_TRY(journal_rows, storage::journals(ex, company_id));
  std::map<std::string, XafExportJournal, std::less<>> journals;  // by id, as the file lists them
  for (auto& row : journal_rows) {
    XafExportJournal j;
    j.jrnID = std::move(row.id);
    j.desc = std::move(row.description);
    j.jrnTp = journal_type_of(row.journal_type);
    journals.emplace(j.jrnID, std::move(j));
  }

  x.curCode = db::get_setting(ex, company_id, "default_currency", "EUR");

  // The journals and periods the year's bookings use; a journal without a posted booking of the
  // year is left out.
  std::set<unsigned> used_periods;
  KORVANTA_TRY(used, storage::posted_journal_periods(ex, company_id, fiscal_year));
  for (const auto& u : used) {
    used_periods.insert(static_cast<std::uint8_t>(u.period_number));
    if (!x.journals.empty() && x.journals.back().jrnID == u.journal_id) continue;
    auto it = journals.find(u.journal_id);
    // A booking whose journal row is gone still belongs in the file.
    x.journals.push_back(it != journals.end() ? std::move(it->second)
                                              : XafExportJournal{u.journal_id, u.journal_id,
                                                                 journal::JournalType::Memorial,
                                                                 {}});
  }

  // The line count and totals, and every account a line names.
  std::optional<core::DomainError> fault;
  KORVANTA_CHECK(storage::each_posted_line_amount(
      ex, company_id, fiscal_year, [&](const storage::LineAmountView& row) {
        auto amounts = amounts_of(row);
        if (!amounts) {
          fault = std::move(amounts.error());
          return false;
        }
        head.totals.add(amounts->amnt, amounts->side);
        need_account(row.account_id);
        return true;
      }));
  if (fault) return core::fail(std::move(*fault));

  for (const auto& id : missing_accounts) x.generalLedger.push_back({id, id, type_by_class(id)});
  std::sort(x.generalLedger.begin(), x.generalLedger.end(),
            [](const auto& a, const auto& b) { return a.accID < b.accID; });
  // The boxes the company's return is computed with: its own, else the built-in ones.
  KORVANTA_TRY(mapping_rows, vat::storage::list_ob_mapping(ex, company_id));
  vat::ObMapping own_mapping;
  for (auto& row : mapping_rows) {
    if (own_mapping.empty() || own_mapping.back().first != row.rubriek)
      own_mapping.push_back({row.rubriek, {}});
    own_mapping.back().second.push_back(std::move(row.account_id));
  }
  head.vat = std::make_unique<VatAssigner>(
      x.generalLedger, vat_codes, own_mapping.empty() ? vat::default_ob_mapping() : own_mapping);
  x.vatCodes = head.vat->declared_codes();
  // The header carries the fiscal year's own first and last day, and the file lists every
  // period 1 to 12 (the stored ones as they are, the others as the start month gives them)
  // besides any other a booking names (0 the first day of the year, 13 and later its last
  // day): a reader works the year's first month out from its periods, and finds the same year.
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(ex, company_id, fiscal_year));
  x.startDate = span.first;
  x.endDate = span.last;
  std::set<unsigned> listed;
  for (const auto& p : periods) {
    x.periods.push_back({static_cast<std::uint8_t>(p.period_number), p.description, p.start_date,
                         p.end_date});
    listed.insert(p.period_number);
  }
  for (unsigned n = 1; n <= 12; ++n) used_periods.insert(n);
  bool added = false;
  for (unsigned n : used_periods) {
    if (listed.contains(n)) continue;
    XafExportPeriod p;
    p.periodNumber = static_cast<std::uint8_t>(n);
    p.periodDesc = fmt::format("Periode {}", n);
    if (n == 0) {
      p.startDatePeriod = p.endDatePeriod = x.startDate;
    } else if (n >= 13) {
      p.startDatePeriod = p.endDatePeriod = x.endDate;
    } else {
      KORVANTA_TRY(month, periods::storage::period_span(ex, company_id, fiscal_year,
                                                        static_cast<std::uint8_t>(n)));
      p.startDatePeriod = month.first;
      p.endDatePeriod = month.last;
    }
    x.periods.push_back(std::move(p));
    added = true;
  }
  if (added)
    std::sort(x.periods.begin(), x.periods.end(),
              [](const auto& a, const auto& b) { return a.periodNumber < b.periodNumber; });

  x.companyName = storage::company_name(ex, company_id).value_or(std::string(company_id));
  return head;
}

// The second pass: the bookings journal by journal, each written as soon as its last line is
// read, into the file's buffer, which goes to disk whenever it has grown.
class BookingWriter {
 public:
  BookingWriter(Head& head, SpillFile& file) : head_(head), file_(file), w_(file.buffer()) {
    w_.begin(head.x, head.totals);
  }

  bool row(const storage::BookingLineView& r) {
    if (!open_ || r.id != t_.nr || journal_->jrnID != r.journal_id) {
      if (!done_booking()) return false;
      if (!journal_ || journal_->jrnID != r.journal_id) {
        if (journal_) w_.end_journal();
        // The first pass listed every journal that has a booking, in this order.
        while (next_ < head_.x.journals.size() && head_.x.journals[next_].jrnID != r.journal_id)
          ++next_;
        if (next_ == head_.x.journals.size()) return failed(changed());
        journal_ = &head_.x.journals[next_];
        w_.start_journal(*journal_);
      }
      t_ = XafExportTransaction{};
      t_.nr = r.id;
      t_.desc = std::string(r.description);
      t_.periodNumber = static_cast<std::uint8_t>(r.period_number);
      auto date = core::Date::parse(r.date);
      if (!date) return failed(bad_value("date", r.date));
      t_.trDt = *date;
      currency_ = r.currency;
      open_ = true;
    }
    if (r.line) return line(*r.line);
    return true;
  }

  core::Status finish() {
    if (fault_) return core::fail(std::move(*fault_));
    if (!done_booking()) return core::fail(std::move(*fault_));
    if (journal_) w_.end_journal();
    if (lines_ != head_.totals.lines) return core::fail(changed());
    w_.finish();
    return {};
  }

  std::optional<core::DomainError> fault_;

 private:
  bool line(const storage::LineView& row) {
    XafExportLine l;
    l.nr = row.line_nr;
    l.accID = std::string(row.account_id);
    if (row.doc_ref) l.docRef = std::string(*row.doc_ref);
    auto eff = core::Date::parse(row.effective_date);
    if (!eff) return failed(bad_value("date", row.effective_date));
    l.effDate = *eff;
    l.desc = std::string(row.description);
    auto amounts = amounts_of(row.amount);
    if (!amounts) return failed(std::move(amounts.error()));
    l.amntTp = amounts->side;
    if (row.relation_id && head_.relation_ids.contains(*row.relation_id))
      l.custSupID = std::string(*row.relation_id);
    if (row.invoice_ref) l.invRef = std::string(*row.invoice_ref);
    l.amnt = amounts->amnt;
    // A booking in another currency: the file's amounts are in the base currency, the line
    // tells its own.
    if (!currency_.empty() && currency_ != head_.x.curCode)
      l.currency = XafExportCurrency{currency_, amounts->own};
    t_.trLine.push_back(std::move(l));
    ++lines_;
    return true;
  }

  bool done_booking() {
    if (!open_) return true;
    open_ = false;
    head_.vat->assign(t_);
    w_.transaction(t_);
    if (auto flushed = file_.flush_if_full(); !flushed) return failed(std::move(flushed.error()));
    return true;
  }

  bool failed(core::DomainError e) {
    fault_ = std::move(e);
    return false;
  }
  // Both passes read one snapshot: a difference between them is a fault of the storage.
  static core::DomainError changed() {
    return core::DomainError::storage("xaf export: the bookings changed while they were read");
  }

  Head& head_;
  SpillFile& file_;
  AuditFileWriter w_;
  const XafExportJournal* journal_ = nullptr;
  std::size_t next_ = 0;
  XafExportTransaction t_;
  std::string currency_;
  bool open_ = false;
  std::int64_t lines_ = 0;
};

}  // namespace

core::Result<std::shared_ptr<const http::FileBody>> export_auditfile(db::Transaction& tx,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year,
                                                                     core::Date created) {
  KORVANTA_TRY(head, read_head(tx, company_id, fiscal_year, created));
  KORVANTA_CHECK(check_identifiers(head.x));
  KORVANTA_TRY(file, SpillFile::open());
  BookingWriter writer(head, file);
  KORVANTA_CHECK(storage::each_posted_booking_line(
      tx, company_id, fiscal_year,
      [&](const storage::BookingLineView& row) { return writer.row(row); }));
  KORVANTA_CHECK(writer.finish());
  return file.finish();
}

core::Result<std::shared_ptr<const http::FileBody>> export_auditfile(const db::Pool& pool,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year,
                                                                     core::Date created) {
  // One read transaction: the count and totals of the first pass are those of the lines the
  // second one writes, whatever is booked meanwhile.
  KORVANTA_TRY(tx, db::storage_result(pool.begin()));
  return export_auditfile(tx, company_id, fiscal_year, created);
}

}  // namespace korvanta::xaf
