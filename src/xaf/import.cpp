#include "xaf/import.h"

#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "companies/company_repository.h"
#include "companies/new_company.h"
#include "db/fetch.h"
#include "journal/journal_repository.h"
#include "journal/booking_service.h"
#include "ledger/ledger_account_repository.h"
#include "periods/closed_check.h"
#include "periods/fiscal_period_repository.h"
#include "periods/generated_bookings.h"
#include "periods/period_generation.h"
#include "periods/period_of_date.h"
#include "periods/start_month.h"
#include "xaf/repository.h"
#include "relations/relation_repository.h"
#include "vat/ob_repository.h"
#include "vat/vat_code_repository.h"
#include "xaf/import_vat.h"
#include "xaf/vat_texts.h"
#include "db/statistics.h"

namespace korvanta::xaf {

namespace {


// The booking as stored: negative amounts turned to the other side, and it must balance.
core::Result<journal::Transaction> stored_transaction(std::string_view company,
                                                      std::int32_t year,
                                                      const XafImportTransaction& t,
                                                      std::size_t position) {
  journal::Transaction tx;
  tx.company_id = std::string(company);
  tx.journal_id = t.journal_id;
  tx.description = t.description;
  tx.period_number = t.period_number;
  tx.fiscal_year = year;
  tx.date = t.date;
  core::Decimal debit, credit;
  tx.lines.reserve(t.lines.size());
  for (const auto& l : t.lines) {
    journal::TransactionLine line;
    line.line_nr = l.line_nr;
    line.account_id = l.account_id;
    line.doc_ref = l.doc_ref;
    line.effective_date = l.effective_date;
    line.description = l.description;
    line.relation_id = l.relation_id;
    line.invoice_ref = l.invoice_ref;
    line.debit_credit = l.debit_credit;
    line.amount = l.amount;
    if (l.amount.is_negative()) {
      line.amount = -l.amount;
      line.debit_credit = l.debit_credit == journal::DebitCredit::Debit
                              ? journal::DebitCredit::Credit
                              : journal::DebitCredit::Debit;
    }
    auto& side = line.debit_credit == journal::DebitCredit::Debit ? debit : credit;
    auto sum = side.checked_add(line.amount);
    if (!sum)
      return core::fail(core::DomainError::import_error(fmt::format(
          "Transaction {} in journal {} (booking {} of the file): the total is too large",
          t.number, t.journal_id, position)));
    side = *sum;
    tx.lines.push_back(std::move(line));
  }
  if (debit != credit)
    return core::fail(core::DomainError::import_error(fmt::format(
        "Transaction {} in journal {} (booking {} of the file) does not balance: debit {}, "
        "credit {}",
        t.number, t.journal_id, position, debit.to_string(), credit.to_string())));
  return tx;
}

std::shared_ptr<spdlog::logger> log() { return core::logger("korvanta::xaf"); }

// The month the file's fiscal year starts in, from the periods 1 to 12 it lists: period n
// starts n - 1 months after the year's first month (its day aside). They must agree; a file
// that lists none of them is taken by its header's start date. The text says where it was read.
struct FileStartMonth {
  unsigned month = 0;
  std::string source;
};
core::Result<FileStartMonth> file_start_month(const XafImportData& data) {
  std::optional<FileStartMonth> found;
  for (const auto& p : data.periods) {
    if (p.period_number < 1 || p.period_number > 12) continue;
    const unsigned month = (p.start_date.month() + 12u - p.period_number) % 12 + 1;
    std::string source = fmt::format("period {} starts on {}", p.period_number,
                                     p.start_date.to_string());
    if (!found) {
      found = FileStartMonth{month, std::move(source)};
      continue;
    }
    if (found->month != month)
      return core::fail(core::DomainError::validation(fmt::format(
          "The audit file's periods do not agree on the month its fiscal year starts in: {} "
          "(month {}), {} (month {})",
          found->source, found->month, source, month)));
  }
  if (found) return *found;
  if (!data.start_date)
    return core::fail(core::DomainError::validation(fmt::format(
        "The audit file lists none of the periods 1 to 12 and its header's startDate '{}' is no "
        "date: the fiscal year to read it into cannot be told",
        data.header.startDate)));
  return FileStartMonth{data.start_date->month(),
                        fmt::format("the header's startDate is {}", data.header.startDate)};
}

// Fiscal year `year` starting in `month`: its first and last day.
core::Result<std::pair<core::Date, core::Date>> year_span(std::int32_t year, unsigned month) {
  auto first = core::Date::from_ymd(year, month, 1);
  auto next = core::Date::from_ymd(year + 1, month, 1);
  if (!first || !next)
    return core::fail(core::DomainError::validation(fmt::format(
        "The audit file's fiscal year {} lies beyond the years a date can hold", year)));
  return std::pair{*first, next->add_days(-1)};
}

}  // namespace

core::Result<FileYear> file_fiscal_year(const XafImportData& data) {
  KORVANTA_TRY(start, file_start_month(data));
  if (!periods::is_quarter_start_month(start.month))
    return core::fail(core::DomainError::validation(fmt::format(
        "The audit file's fiscal year starts in month {}: a fiscal year starts in month 1, 4, 7 "
        "or 10, the first month of a calendar quarter ({})",
        start.month, start.source)));
  FileYear out;
  out.start_month = start.month;
  out.source = start.source;
  // The year that holds the first listed period on that month; every other one must lie in it.
  bool listed = false;
  for (const auto& p : data.periods) {
    if (p.period_number < 1 || p.period_number > 12) continue;
    if (!listed) {
      listed = true;
      out.year = periods::fiscal_year_by_start_month(p.start_date, start.month);
      KORVANTA_TRY(span, year_span(out.year, start.month));
      std::tie(out.first, out.last) = span;
    }
    const auto inside = [&](const core::Date& d) { return d >= out.first && d <= out.last; };
    if (!inside(p.start_date) || !inside(p.end_date))
      return core::fail(core::DomainError::validation(fmt::format(
          "The audit file's periods do not lie in one fiscal year: {} gives fiscal year {} "
          "({} to {}), period {} runs from {} to {}",
          start.source, out.year, out.first.to_string(), out.last.to_string(), p.period_number,
          p.start_date.to_string(), p.end_date.to_string())));
  }
  if (!listed) {
    out.year = periods::fiscal_year_by_start_month(*data.start_date, start.month);
    KORVANTA_TRY(span, year_span(out.year, start.month));
    std::tie(out.first, out.last) = span;
  }
  // A booking of a period of the year is dated in it; periods 0 and 13 hold no dates of their own.
  std::size_t position = 0;
  for (const auto& t : data.transactions) {
    ++position;
    if (t.period_number < 1 || t.period_number > 12) continue;
    if (t.date < out.first || t.date > out.last)
      return core::fail(core::DomainError::validation(fmt::format(
          "Transaction {} in journal {} (booking {} of the file) is dated {}, outside the file's "
          "fiscal year {} ({} to {}; {})",
          t.number, t.journal_id, position, t.date.to_string(), out.year, out.first.to_string(),
          out.last.to_string(), out.source)));
  }
  return out;
}

namespace {

// The file's year must start in the company's own month when the company exists: its periods
// would otherwise not be the file's.
core::Status check_company_month(db::Executor& tx, std::string_view company_id,
                                 bool company_known, const FileYear& file_year) {
  if (!company_known) return {};
  const unsigned own = periods::company_start_month(tx, company_id);
  if (own != file_year.start_month)
    return core::fail(core::DomainError::validation(fmt::format(
        "The audit file's fiscal year starts in month {}, the fiscal years of company '{}' in "
        "month {}: its bookings would not fall in the company's periods ({})",
        file_year.start_month, company_id, own, file_year.source)));
  return {};
}

}  // namespace

core::Result<ImportAnswer> import_auditfile(db::Pool& pool, std::string_view company_id,
                                            const XafImportData& data, std::string_view mode,
                                            std::string_view importer) {
  ImportAnswer s;
  s.company_id = std::string(company_id);
  s.company_name = data.company_name;
  s.file_fiscal_year = data.header.fiscalYear;
  s.total_debit = data.total_debit.to_string();
  s.total_credit = data.total_credit.to_string();
  // The year its own periods and dates give: a header that names the year by its last day, or
  // names another, would otherwise file every booking a year away from its date.
  KORVANTA_TRY(file_year, file_fiscal_year(data));
  const std::int32_t year = file_year.year;
  s.fiscal_year = year;

  // One write transaction for the whole file: a failure anywhere rolls everything back.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(company_known, companies::storage::company_exists(tx, company_id));
  KORVANTA_CHECK(check_company_month(tx, company_id, company_known, file_year));
  // A year that is being booked already would hold the file's bookings twice over; its opening
  // entries alone meet the file's by the opening-balance mode.
  KORVANTA_TRY(booked, storage::has_bookings_beyond_opening(tx, company_id, year));
  if (booked)
    return core::fail(
        core::DomainError::validation(fmt::format("error.xaf.year_has_bookings|year={}", year)));

  // Which opening entries meet, decided before anything is written.
  std::unordered_set<std::string> opening_journals;
  for (const auto& j : data.journals)
    if (j.journal_type == journal::JournalType::Opening) opening_journals.insert(j.id);
  auto is_opening = [&](const XafImportTransaction& t) {
    return t.period_number == 0 || opening_journals.contains(t.journal_id);
  };
  bool file_has_opening = false;
  for (const auto& t : data.transactions) file_has_opening = file_has_opening || is_opening(t);
  KORVANTA_TRY(stored_opening, storage::count_opening_entries(tx, company_id, year));
  const bool overlap = file_has_opening && stored_opening > 0;
  s.opening_balance_overlap_detected = overlap;
  s.opening_balance_mode_applied = overlap ? std::string(mode) : "merge";
  const bool overwrite = overlap && mode == "overwrite";
  const bool skip_opening = overlap && mode == "keep_existing";

  // No booking is written into, or deleted from, a closed period or a closed year: the rule
  // every writer asks, for each period the file writes or the overwrite empties, before
  // anything is stored.
  std::set<unsigned> touched;
  if (overwrite) {
    KORVANTA_TRY(doomed, storage::opening_entry_periods(tx, company_id, year));
    for (auto p : doomed) touched.insert(static_cast<unsigned>(p));
  }
  for (const auto& t : data.transactions)
    if (!(skip_opening && is_opening(t))) touched.insert(t.period_number);
  for (unsigned p : touched)
    KORVANTA_CHECK(periods::storage::require_open_period(tx, company_id, year,
                                                         static_cast<std::uint8_t>(p)));

  // A new company is set up as the company routes set one up, in this same transaction, with
  // the file's start month, before its periods are made.
  if (!company_known)
    KORVANTA_CHECK(companies::set_up_new_company(tx, company_id, data.company_name, importer,
                                                 file_year.start_month));
  KORVANTA_CHECK(periods::storage::ensure_fiscal_periods(tx, company_id, year));

  for (const auto& r : data.relations) {
    KORVANTA_TRY(exists, relations::storage::relation_exists(tx, company_id, r.id));
    if (exists) continue;
    relations::Relation rel;
    rel.company_id = std::string(company_id);
    rel.id = r.id;
    rel.name = r.name;
    rel.contact = r.contact;
    rel.telephone = r.telephone;
    rel.fax = r.fax;
    rel.email = r.email;
    rel.website = r.website;
    rel.commerce_nr = r.commerce_nr;
    rel.tax_registration_country = r.tax_registration_country.value_or("NL");
    rel.tax_ident = r.tax_ident;
    rel.street_address = r.street_address;
    rel.postal_address = r.postal_address;
    rel.bank_accounts = r.bank_accounts;
    KORVANTA_CHECK(relations::storage::insert_relation(tx, rel));
    ++s.relations;
  }
  for (const auto& a : data.ledger_accounts) {
    KORVANTA_TRY(exists, ledger::storage::account_exists(tx, company_id, a.id));
    if (exists) continue;
    KORVANTA_CHECK(ledger::storage::insert_account(
        tx, {std::string(company_id), a.id, a.description, a.account_type, a.category,
             a.rgs_code}));
    ++s.ledger_accounts;
  }
  // A code of the file carries no rate of its own: our export writes it at the end of the
  // description, other files give it on the lines. The codes that stand for the boxes of the
  // return are no codes of the company: they give its box mapping below.
  const VatUsage vat_usage(data);
  for (const auto& v : data.vat_codes) {
    if (box_key_of_code(v.id)) continue;
    KORVANTA_TRY(found, vat::storage::get_vat_code(tx, company_id, v.id));
    if (found) continue;
    auto described = rate_of_description(v.description);
    std::optional<core::Decimal> rate =
        described ? std::optional(described->rate) : vat_usage.rate(v.id);
    if (!rate) s.vat_codes_without_rate.push_back(v.id);
    KORVANTA_CHECK(vat::storage::insert_vat_code(
        tx, {std::string(company_id), v.id, described ? described->description : v.description,
             rate.value_or(core::Decimal(0)), v.to_pay_account_id, v.to_claim_account_id}));
    ++s.vat_codes;
  }
  for (const auto& j : data.journals) {
    KORVANTA_TRY(found, journal::storage::get_journal(tx, company_id, j.id));
    if (found) continue;
    KORVANTA_CHECK(journal::storage::insert_journal(
        tx, {std::string(company_id), j.id, j.description, j.journal_type}));
    ++s.journals;
  }

  // A closed year whose row names an opening the overwrite deletes is named anew below.
  std::vector<std::int32_t> renamed;
  if (overwrite) {
    KORVANTA_TRY(naming, periods::storage::years_naming_opening_entries(tx, company_id, year));
    renamed = std::move(naming);
    KORVANTA_CHECK(storage::delete_opening_entries(tx, company_id, year));
  }

  // The year-end close's own bookings: a copy of a closed year is closed as the year was.
  std::unordered_set<std::string> memorial_journals;
  for (const auto& j : data.journals)
    if (j.journal_type == journal::JournalType::Memorial) memorial_journals.insert(j.id);
  std::optional<std::int64_t> closing_id, opening_id, file_opening_id;
  std::size_t file_openings = 0;
  std::size_t position = 0;
  for (const auto& t : data.transactions) {
    ++position;
    if (skip_opening && is_opening(t)) {
      ++s.opening_balance_rows_skipped;
      continue;
    }
    KORVANTA_TRY(booking, stored_transaction(company_id, year, t, position));
    KORVANTA_TRY(id, journal::store_transaction(tx, booking));
    if (memorial_journals.contains(t.journal_id) && t.description == periods::closing_description(year))
      closing_id = id;
    else if (is_opening(t) && t.description == periods::opening_description(year))
      opening_id = id;
    if (is_opening(t)) {
      ++file_openings;
      file_opening_id = id;
    }
    s.transaction_lines += static_cast<std::int64_t>(booking.lines.size());
    ++s.transactions;
  }
  KORVANTA_CHECK(periods::storage::note_imported_year_end(tx, company_id, year, closing_id, opening_id));
  // The file's opening in place of the deleted one when it holds exactly one, else none: of
  // several the row cannot tell which is the close's.
  KORVANTA_CHECK(periods::storage::name_opening(
      tx, company_id, renamed, file_openings == 1 ? file_opening_id : std::nullopt));
  // A company without boxes of its own would be computed with the built-in ones, which name
  // the accounts of another chart.
  KORVANTA_CHECK(vat::storage::add_ob_mapping_if_none(tx, company_id, vat_mapping(data, vat_usage)));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  if (year != data.header.fiscalYear)
    log()->info("Audit file of company {} names fiscal year {}; read into {} by its periods",
                company_id, data.header.fiscalYear, year);
  if (s.transaction_lines >= static_cast<std::int64_t>(db::kManyRows))
    db::refresh_statistics_logged(pool, db::kLedgerTables);
  return s;
}

}  // namespace korvanta::xaf
