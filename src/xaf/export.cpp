#include "xaf/export.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/settings_store.h"
#include "ledger/ledger_account.h"
#include "periods/fiscal_period.h"
#include "periods/period_generation.h"
#include "vat/vat_code.h"

namespace korvanta::xaf {

namespace {

constexpr std::string_view kRelations =
    "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kBankAccounts =
    "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
    "ORDER BY relation_id, rowid";
constexpr std::string_view kAccounts =
    "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kVatCodes = "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kPeriods =
    "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 "
    "ORDER BY period_number";
constexpr std::string_view kJournals =
    "SELECT id, description, journal_type FROM journals WHERE company_id = ?1 ORDER BY id";
// The posted bookings of the year, journal by journal, the newest first; then their lines in
// the order of the lines' key, so that neither statement sorts the lines.
constexpr std::string_view kBookings =
    "SELECT journal_id, id, description, period_number, date, currency FROM transactions "
    "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1 ORDER BY journal_id, id DESC";
constexpr std::string_view kLines =
    "SELECT l.transaction_id, l.line_nr, l.account_id, l.doc_ref, l.effective_date, "
    "l.description, l.amount, l.debit_credit, l.relation_id, l.invoice_ref, l.base_amount "
    "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
    "l.transaction_id WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
    "ORDER BY l.transaction_id, l.line_nr";
constexpr std::string_view kCompanyName = "SELECT name FROM companies WHERE id = ?1";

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

core::Result<XafExport> build_export(db::Executor& ex, std::string_view company_id,
                                     std::int32_t fiscal_year, core::Date created) {
  XafExport x;
  x.fiscalYear = fiscal_year;
  x.companyIdent = std::string(company_id);
  x.softwareDesc = kSoftwareDesc;
  x.softwareVersion = kSoftwareVersion;
  x.taxRegistrationCountry = "NL";
  x.streetAddress.country = "NL";
  x.dateCreated = created;

  // Relations with their bank accounts: two statements for all of them.
  KORVANTA_TRY(relations, db::fetch_records<relations::Relation>(ex, kRelations, {company_id}));
  {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < relations.size(); ++i) index.emplace(relations[i].id, i);
    KORVANTA_CHECK(db::storage_status(ex.each_row(kBankAccounts, {company_id},
                                                  [&](const db::RowView& row) {
      auto it = index.find(std::string(row.text(0)));
      if (it == index.end()) return true;
      relations::BankAccount b{std::string(row.text(1)), std::nullopt};
      if (auto id = row.opt_text(2)) b.bank_id = std::string(*id);
      relations[it->second].bank_accounts.push_back(std::move(b));
      return true;
    })));
  }
  x.customersSuppliers = customers_suppliers_from_relations(relations);
  std::set<std::string, std::less<>> relation_ids;
  for (const auto& r : relations) relation_ids.insert(r.id);

  KORVANTA_TRY(accounts, db::fetch_records<ledger::LedgerAccount>(ex, kAccounts, {company_id}));
  std::set<std::string> known_accounts;
  for (const auto& a : accounts) {
    x.generalLedger.push_back({a.id, a.description, a.account_type});
    known_accounts.insert(a.id);
  }
  std::set<std::string> missing_accounts;
  auto need_account = [&](const std::string& id) {
    if (!known_accounts.contains(id)) missing_accounts.insert(id);
  };

  KORVANTA_TRY(vat_codes, db::fetch_records<vat::VatCode>(ex, kVatCodes, {company_id}));
  for (const auto& v : vat_codes) {
    x.vatCodes.push_back({v.id, v.description, v.to_pay_account_id, v.to_claim_account_id});
    if (v.to_pay_account_id) need_account(*v.to_pay_account_id);
    if (v.to_claim_account_id) need_account(*v.to_claim_account_id);
  }

  KORVANTA_TRY(periods, db::fetch_records<periods::FiscalPeriod>(ex, kPeriods,
                                                                 {company_id, fiscal_year}));

  KORVANTA_TRY(journal_rows, db::storage_result(ex.fetch_all(kJournals, {company_id})));
  std::map<std::string, XafExportJournal> journals;  // by id, as the file lists them
  for (const auto& row : journal_rows) {
    XafExportJournal j;
    j.jrnID = std::string(*row.text(0));
    j.desc = std::string(*row.text(1));
    j.jrnTp = journal_type_of(*row.text(2));
    journals.emplace(j.jrnID, std::move(j));
  }

  x.curCode = db::get_setting(ex, company_id, "default_currency", "EUR");

  std::set<unsigned> used_periods;
  std::optional<core::DomainError> fault;
  struct Booking {
    XafExportJournal* journal;
    std::size_t index;
    std::string currency;
  };
  std::unordered_map<std::int64_t, Booking> bookings;
  XafExportJournal* current = nullptr;
  KORVANTA_CHECK(db::storage_status(ex.each_row(kBookings, {company_id, fiscal_year},
                                                [&](const db::RowView& row) {
    std::string_view journal_id = row.text(0);
    if (!current || current->jrnID != journal_id) {
      auto it = journals.find(std::string(journal_id));
      if (it == journals.end()) {
        // A booking whose journal row is gone still belongs in the file.
        XafExportJournal j{std::string(journal_id), std::string(journal_id),
                           journal::JournalType::Memorial, {}};
        it = journals.emplace(j.jrnID, std::move(j)).first;
      }
      current = &it->second;
    }
    XafExportTransaction t;
    t.nr = row.i64(1);
    t.desc = std::string(row.text(2));
    t.periodNumber = static_cast<std::uint8_t>(row.i64(3));
    auto date = core::Date::parse(row.text(4));
    if (!date) {
      fault = bad_value("date", row.text(4));
      return false;
    }
    t.trDt = *date;
    used_periods.insert(t.periodNumber);
    bookings.emplace(t.nr, Booking{current, current->transactions.size(), std::string(row.text(5))});
    current->transactions.push_back(std::move(t));
    return true;
  })));
  if (fault) return core::fail(std::move(*fault));

  XafExportTransaction* tx = nullptr;
  const Booking* booking = nullptr;
  std::int64_t tx_id = 0;
  KORVANTA_CHECK(db::storage_status(ex.each_row(kLines, {company_id, fiscal_year},
                                                [&](const db::RowView& row) {
    const std::int64_t id = row.i64(0);
    if (!tx || tx_id != id) {
      auto it = bookings.find(id);
      if (it == bookings.end()) return true;
      booking = &it->second;
      tx = &booking->journal->transactions[booking->index];
      tx_id = id;
    }
    XafExportLine l;
    l.nr = row.i64(1);
    l.accID = std::string(row.text(2));
    if (auto d = row.opt_text(3)) l.docRef = std::string(*d);
    auto eff = core::Date::parse(row.text(4));
    if (!eff) {
      fault = bad_value("date", row.text(4));
      return false;
    }
    l.effDate = *eff;
    l.desc = std::string(row.text(5));
    auto amount = core::Decimal::parse(row.text(6));
    if (!amount) {
      fault = bad_value("amount", row.text(6));
      return false;
    }
    l.amntTp = row.text(7) == "Credit" ? journal::DebitCredit::Credit : journal::DebitCredit::Debit;
    if (auto rel = row.opt_text(8); rel && relation_ids.contains(*rel))
      l.custSupID = std::string(*rel);
    if (auto inv = row.opt_text(9)) l.invRef = std::string(*inv);
    l.amnt = *amount;
    if (auto base = row.opt_text(10)) {
      auto b = core::Decimal::parse(*base);
      if (!b) {
        fault = bad_value("amount", *base);
        return false;
      }
      l.amnt = *b;
    }
    // A booking in another currency: the file's amounts are in the base currency, the line
    // tells its own.
    if (!booking->currency.empty() && booking->currency != x.curCode)
      l.currency = XafExportCurrency{booking->currency, *amount};
    need_account(l.accID);
    tx->trLine.push_back(std::move(l));
    return true;
  })));
  if (fault) return core::fail(std::move(*fault));

  for (auto& [id, j] : journals)
    if (!j.transactions.empty()) x.journals.push_back(std::move(j));

  for (const auto& id : missing_accounts)
    x.generalLedger.push_back({id, id, type_by_class(id)});
  std::sort(x.generalLedger.begin(), x.generalLedger.end(),
            [](const auto& a, const auto& b) { return a.accID < b.accID; });

  // The year runs over the stored periods 1 to 12; without them, the calendar year.
  std::optional<core::Date> first, last;
  for (const auto& p : periods) {
    if (p.period_number < 1 || p.period_number > 12) continue;
    if (!first || p.start_date < *first) first = p.start_date;
    if (!last || p.end_date > *last) last = p.end_date;
  }
  auto year_start = core::Date::from_ymd(fiscal_year, 1, 1);
  auto year_end = core::Date::from_ymd(fiscal_year, 12, 31);
  if (!year_start || !year_end)
    return core::fail(core::DomainError::validation(
        fmt::format("error.invalid_date|year={}&month=1&day=1", fiscal_year)));
  x.startDate = first.value_or(*year_start);
  x.endDate = last.value_or(*year_end);

  // Every period a booking names is in the file: the stored ones as they are, the others by
  // the period rules (0 the first day of the year, 13 and above its last day, 1 to 12 the
  // months from the company's first month on).
  std::set<unsigned> stored;
  for (const auto& p : periods) {
    x.periods.push_back({static_cast<std::uint8_t>(p.period_number), p.description, p.start_date,
                         p.end_date});
    stored.insert(p.period_number);
  }
  const unsigned start_month = periods::start_month_from_setting(
      db::get_setting(ex, company_id, "fiscal_year_start_month", "1"));
  bool added = false;
  for (unsigned n : used_periods) {
    if (stored.contains(n)) continue;
    XafExportPeriod p;
    p.periodNumber = static_cast<std::uint8_t>(n);
    p.periodDesc = fmt::format("Periode {}", n);
    if (n == 0) {
      p.startDatePeriod = p.endDatePeriod = x.startDate;
    } else if (n >= 13) {
      p.startDatePeriod = p.endDatePeriod = x.endDate;
    } else {
      const unsigned month = (n + start_month - 2) % 12 + 1;
      const std::int32_t year = month >= start_month ? fiscal_year : fiscal_year + 1;
      auto from = core::Date::from_ymd(year, month, 1);
      if (!from)
        return core::fail(core::DomainError::validation(
            fmt::format("error.invalid_date|year={}&month={}&day=1", year, month)));
      p.startDatePeriod = *from;
      p.endDatePeriod = from->last_of_month();
    }
    x.periods.push_back(std::move(p));
    added = true;
  }
  if (added)
    std::sort(x.periods.begin(), x.periods.end(),
              [](const auto& a, const auto& b) { return a.periodNumber < b.periodNumber; });

  auto name = ex.fetch_optional(kCompanyName, {company_id});
  x.companyName = std::string(company_id);
  if (name && *name && !(*name)->is_null(0))
    if (auto text = (*name)->text(0)) x.companyName = *text;
  return x;
}

}  // namespace korvanta::xaf
