#include "xaf/export.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/settings_store.h"
#include "ledger/ledger_account.h"
#include "periods/fiscal_period.h"
#include "periods/period_generation.h"
#include "vat/ob_repository.h"
#include "vat/vat_code.h"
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

  KORVANTA_TRY(relations, storage::relations_with_bank_accounts(ex, company_id));
  x.customersSuppliers = customers_suppliers_from_relations(relations);
  std::set<std::string, std::less<>> relation_ids;
  for (const auto& r : relations) relation_ids.insert(r.id);

  KORVANTA_TRY(accounts, storage::ledger_accounts(ex, company_id));
  std::set<std::string> known_accounts;
  for (const auto& a : accounts) {
    x.generalLedger.push_back({a.id, a.description, a.account_type});
    known_accounts.insert(a.id);
  }
  std::set<std::string> missing_accounts;
  auto need_account = [&](const std::string& id) {
    if (!known_accounts.contains(id)) missing_accounts.insert(id);
  };

  KORVANTA_TRY(vat_codes, storage::vat_codes(ex, company_id));
  for (const auto& v : vat_codes) {
    if (v.to_pay_account_id) need_account(*v.to_pay_account_id);
    if (v.to_claim_account_id) need_account(*v.to_claim_account_id);
  }

  KORVANTA_TRY(periods, storage::year_periods(ex, company_id, fiscal_year));

  KORVANTA_TRY(journal_rows, storage::journals(ex, company_id));
  std::map<std::string, XafExportJournal> journals;  // by id, as the file lists them
  for (auto& row : journal_rows) {
    XafExportJournal j;
    j.jrnID = std::move(row.id);
    j.desc = std::move(row.description);
    j.jrnTp = journal_type_of(row.journal_type);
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
  KORVANTA_CHECK(storage::each_posted_booking(ex, company_id, fiscal_year,
                                              [&](const storage::BookingView& row) {
    std::string_view journal_id = row.journal_id;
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
    t.nr = row.id;
    t.desc = std::string(row.description);
    t.periodNumber = static_cast<std::uint8_t>(row.period_number);
    auto date = core::Date::parse(row.date);
    if (!date) {
      fault = bad_value("date", row.date);
      return false;
    }
    t.trDt = *date;
    used_periods.insert(t.periodNumber);
    bookings.emplace(t.nr, Booking{current, current->transactions.size(), std::string(row.currency)});
    current->transactions.push_back(std::move(t));
    return true;
  }));
  if (fault) return core::fail(std::move(*fault));

  XafExportTransaction* tx = nullptr;
  const Booking* booking = nullptr;
  std::int64_t tx_id = 0;
  KORVANTA_CHECK(storage::each_posted_line(ex, company_id, fiscal_year,
                                           [&](const storage::LineView& row) {
    const std::int64_t id = row.transaction_id;
    if (!tx || tx_id != id) {
      auto it = bookings.find(id);
      if (it == bookings.end()) return true;
      booking = &it->second;
      tx = &booking->journal->transactions[booking->index];
      tx_id = id;
    }
    XafExportLine l;
    l.nr = row.line_nr;
    l.accID = std::string(row.account_id);
    if (row.doc_ref) l.docRef = std::string(*row.doc_ref);
    auto eff = core::Date::parse(row.effective_date);
    if (!eff) {
      fault = bad_value("date", row.effective_date);
      return false;
    }
    l.effDate = *eff;
    l.desc = std::string(row.description);
    auto amount = core::Decimal::parse(row.amount);
    if (!amount) {
      fault = bad_value("amount", row.amount);
      return false;
    }
    l.amntTp = row.debit_credit == "Credit" ? journal::DebitCredit::Credit
                                            : journal::DebitCredit::Debit;
    if (row.relation_id && relation_ids.contains(*row.relation_id))
      l.custSupID = std::string(*row.relation_id);
    if (row.invoice_ref) l.invRef = std::string(*row.invoice_ref);
    l.amnt = *amount;
    if (row.base_amount) {
      auto b = core::Decimal::parse(*row.base_amount);
      if (!b) {
        fault = bad_value("amount", *row.base_amount);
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
  }));
  if (fault) return core::fail(std::move(*fault));

  for (auto& [id, j] : journals)
    if (!j.transactions.empty()) x.journals.push_back(std::move(j));

  for (const auto& id : missing_accounts)
    x.generalLedger.push_back({id, id, type_by_class(id)});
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
  assign_vat(x, vat_codes, own_mapping.empty() ? vat::default_ob_mapping() : own_mapping);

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

  x.companyName = storage::company_name(ex, company_id).value_or(std::string(company_id));
  return x;
}

}  // namespace korvanta::xaf
