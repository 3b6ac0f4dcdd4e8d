#include "xaf/repository.h"

#include <unordered_map>

#include <fmt/format.h>

#include "db/fetch.h"
#include "journal/booking_table_repository.h"
#include "ledger/ledger_account.h"
#include "periods/fiscal_period.h"
#include "relations/relation.h"
#include "vat/vat_code.h"

namespace korvanta::xaf::storage {

// Rows of the statements below that no caller sees.

// A name that is NULL or no text reads as none.
struct CompanyNameRow {
  std::optional<std::string> name;
};
struct RelationBankAccountRow {
  std::string relation_id, account_nr;
  std::optional<std::string> bank_id;
};
struct PostedBookingRow {
  std::string journal_id;
  std::int64_t id = 0;
  std::string description;
  std::int64_t period_number = 0;
  std::string date, currency;
};
struct PostedLineRow {
  std::int64_t transaction_id = 0, line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  std::string effective_date, description, amount, debit_credit;
  std::optional<std::string> relation_id, invoice_ref, base_amount;
};
// A period number that is NULL or no integer reads as none (and counts as 0).
struct PeriodNumberRow {
  std::optional<std::int64_t> period_number;
};

}  // namespace korvanta::xaf::storage

namespace korvanta {

template <>
inline constexpr auto db::row_schema<xaf::storage::CompanyNameRow> =
    db::row(db::tolerant(&xaf::storage::CompanyNameRow::name, "name"));
template <>
inline constexpr auto db::row_schema<xaf::storage::RelationBankAccountRow> =
    db::row(db::req(&xaf::storage::RelationBankAccountRow::relation_id, "relation_id"),
            db::req(&xaf::storage::RelationBankAccountRow::account_nr, "account_nr"),
            db::opt(&xaf::storage::RelationBankAccountRow::bank_id, "bank_id"));
template <>
inline constexpr auto db::row_schema<xaf::storage::PostedBookingRow> =
    db::row(db::req(&xaf::storage::PostedBookingRow::journal_id, "journal_id"),
            db::req(&xaf::storage::PostedBookingRow::id, "id"),
            db::req(&xaf::storage::PostedBookingRow::description, "description"),
            db::req(&xaf::storage::PostedBookingRow::period_number, "period_number"),
            db::req(&xaf::storage::PostedBookingRow::date, "date"),
            db::req(&xaf::storage::PostedBookingRow::currency, "currency"));
template <>
inline constexpr auto db::row_schema<xaf::storage::PostedLineRow> =
    db::row(db::req(&xaf::storage::PostedLineRow::transaction_id, "transaction_id"),
            db::req(&xaf::storage::PostedLineRow::line_nr, "line_nr"),
            db::req(&xaf::storage::PostedLineRow::account_id, "account_id"),
            db::opt(&xaf::storage::PostedLineRow::doc_ref, "doc_ref"),
            db::req(&xaf::storage::PostedLineRow::effective_date, "effective_date"),
            db::req(&xaf::storage::PostedLineRow::description, "description"),
            db::req(&xaf::storage::PostedLineRow::amount, "amount"),
            db::req(&xaf::storage::PostedLineRow::debit_credit, "debit_credit"),
            db::opt(&xaf::storage::PostedLineRow::relation_id, "relation_id"),
            db::opt(&xaf::storage::PostedLineRow::invoice_ref, "invoice_ref"),
            db::opt(&xaf::storage::PostedLineRow::base_amount, "base_amount"));
template <>
inline constexpr auto db::row_schema<xaf::storage::PeriodNumberRow> =
    db::row(db::tolerant(&xaf::storage::PeriodNumberRow::period_number, "period_number"));

}  // namespace korvanta

namespace korvanta::xaf::storage {

namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The period numbers of a statement's rows; one that does not read counts as 0.
core::Result<std::vector<std::int64_t>> period_numbers(db::Executor& ex, std::string_view sql,
                                                       db::Params params) {
  KORVANTA_TRY(rows, db::fetch_records<PeriodNumberRow>(ex, sql, params));
  std::vector<std::int64_t> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.period_number.value_or(0));
  return out;
}

}  // namespace

core::Result<bool> company_exists(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(n, db::fetch_count(ex, "SELECT COUNT(*) FROM companies WHERE id = ?1", {company}));
  return n != 0;
}

std::optional<std::string> company_name(db::Executor& ex, std::string_view company) {
  auto row = db::fetch_record<CompanyNameRow>(ex, "SELECT name FROM companies WHERE id = ?1",
                                             {company});
  if (!row || !*row) return std::nullopt;
  return std::move((*row)->name);
}

core::Result<std::vector<relations::Relation>> relations_with_bank_accounts(
    db::Executor& ex, std::string_view company) {
  // Two statements for all of them.
  KORVANTA_TRY(relations, db::fetch_records<relations::Relation>(
                              ex, "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id",
                              {company}));
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < relations.size(); ++i) index.emplace(relations[i].id, i);
  KORVANTA_CHECK(db::each_record<RelationBankAccountRow>(
      ex,
      "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
      "ORDER BY relation_id, rowid",
      {company}, [&](RelationBankAccountRow row) {
        auto it = index.find(row.relation_id);
        if (it == index.end()) return true;
        relations[it->second].bank_accounts.push_back(
            relations::BankAccount{std::move(row.account_nr), std::move(row.bank_id)});
        return true;
      }));
  return relations;
}

core::Result<std::vector<ledger::LedgerAccount>> ledger_accounts(db::Executor& ex,
                                                                 std::string_view company) {
  return db::fetch_records<ledger::LedgerAccount>(
      ex, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id", {company});
}

core::Result<std::vector<vat::VatCode>> vat_codes(db::Executor& ex, std::string_view company) {
  return db::fetch_records<vat::VatCode>(
      ex, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id", {company});
}

core::Result<std::vector<periods::FiscalPeriod>> year_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year) {
  return db::fetch_records<periods::FiscalPeriod>(
      ex,
      "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY "
      "period_number",
      {company, year});
}

core::Result<std::vector<JournalRow>> journals(db::Executor& ex, std::string_view company) {
  return db::fetch_records<JournalRow>(
      ex, "SELECT id, description, journal_type FROM journals WHERE company_id = ?1 ORDER BY id",
      {company});
}

core::Status each_posted_booking(db::Executor& ex, std::string_view company, std::int32_t year,
                                 const std::function<bool(const BookingView&)>& on_booking) {
  return db::each_record<PostedBookingRow>(
      ex,
      "SELECT journal_id, id, description, period_number, date, currency FROM transactions "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1 ORDER BY journal_id, id DESC",
      {company, year}, [&](const PostedBookingRow& b) {
        return on_booking(BookingView{b.journal_id, b.id, b.description, b.period_number, b.date,
                                      b.currency});
      });
}

core::Status each_posted_line(db::Executor& ex, std::string_view company, std::int32_t year,
                              const std::function<bool(const LineView&)>& on_line) {
  return db::each_record<PostedLineRow>(
      ex,
      "SELECT l.transaction_id, l.line_nr, l.account_id, l.doc_ref, l.effective_date, "
      "l.description, l.amount, l.debit_credit, l.relation_id, l.invoice_ref, l.base_amount "
      "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
      "l.transaction_id WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
      "ORDER BY l.transaction_id, l.line_nr",
      {company, year}, [&](const PostedLineRow& l) {
        return on_line(LineView{l.transaction_id, l.line_nr, l.account_id, view_of(l.doc_ref),
                                l.effective_date, l.description, l.amount, l.debit_credit,
                                view_of(l.relation_id), view_of(l.invoice_ref),
                                view_of(l.base_amount)});
      });
}

namespace {

// The stored opening entries of a year: period 0, or a journal of type Opening.
constexpr std::string_view kOpeningCondition =
    "t.company_id = ?1 AND t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = "
    "'Opening')";

}  // namespace

core::Result<std::int64_t> count_opening_entries(db::Executor& ex, std::string_view company,
                                                 std::int32_t year) {
  return db::fetch_count(
      ex,
      fmt::format("SELECT COUNT(*) FROM transactions t LEFT JOIN journals j ON t.company_id = "
                  "j.company_id AND t.journal_id = j.id WHERE {}",
                  kOpeningCondition),
      {company, year});
}

core::Result<bool> has_bookings_beyond_opening(db::Executor& ex, std::string_view company,
                                               std::int32_t year) {
  // A booking without a journal row is no opening entry unless it stands in period 0.
  KORVANTA_TRY(n, db::fetch_count(
                      ex,
                      "SELECT COUNT(*) FROM (SELECT 1 FROM transactions t LEFT JOIN journals j ON "
                      "t.company_id = j.company_id AND t.journal_id = j.id WHERE t.company_id = ?1 "
                      "AND t.fiscal_year = ?2 AND NOT (t.period_number = 0 OR "
                      "COALESCE(j.journal_type, '') = 'Opening') LIMIT 1)",
                      {company, year}));
  return n > 0;
}

// The periods of the opening entries that an overwrite would delete.
core::Result<std::vector<std::int64_t>> opening_entry_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year) {
  return period_numbers(ex,
                        fmt::format("SELECT DISTINCT t.period_number FROM transactions t LEFT "
                                    "JOIN journals j ON t.company_id = j.company_id AND "
                                    "t.journal_id = j.id WHERE {}",
                                    kOpeningCondition),
                        {company, year});
}

core::Status delete_opening_entries(db::Executor& ex, std::string_view company,
                                    std::int32_t year) {
  const std::string selected = fmt::format(
      "SELECT t.id FROM transactions t LEFT JOIN journals j ON t.company_id = j.company_id AND "
      "t.journal_id = j.id WHERE {}",
      kOpeningCondition);
  return journal::storage::delete_selected_bookings(ex, selected, {company, year});
}

// Closed periods of the year, by number.
core::Result<std::unordered_set<unsigned>> closed_periods(db::Executor& ex,
                                                          std::string_view company,
                                                          std::int32_t year) {
  KORVANTA_TRY(numbers, period_numbers(ex,
                                       "SELECT period_number FROM fiscal_periods WHERE company_id "
                                       "= ?1 AND fiscal_year = ?2 AND status = 'Closed'",
                                       {company, year}));
  std::unordered_set<unsigned> out;
  for (std::int64_t n : numbers) out.insert(static_cast<unsigned>(n));
  return out;
}

}  // namespace korvanta::xaf::storage
