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

core::Result<bool> company_exists(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(n, db::fetch_count(ex, "SELECT COUNT(*) FROM companies WHERE id = ?1", {company}));
  return n != 0;
}

std::optional<std::string> company_name(db::Executor& ex, std::string_view company) {
  auto name = ex.fetch_optional("SELECT name FROM companies WHERE id = ?1", {company});
  if (name && *name && !(*name)->is_null(0))
    if (auto text = (*name)->text(0)) return *text;
  return std::nullopt;
}

core::Result<std::vector<relations::Relation>> relations_with_bank_accounts(
    db::Executor& ex, std::string_view company) {
  // Two statements for all of them.
  KORVANTA_TRY(relations, db::fetch_records<relations::Relation>(
                              ex, "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id",
                              {company}));
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < relations.size(); ++i) index.emplace(relations[i].id, i);
  KORVANTA_CHECK(db::storage_status(ex.each_row(
      "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
      "ORDER BY relation_id, rowid",
      {company}, [&](const db::RowView& row) {
        auto it = index.find(std::string(row.text(0)));
        if (it == index.end()) return true;
        relations::BankAccount b{std::string(row.text(1)), std::nullopt};
        if (auto id = row.opt_text(2)) b.bank_id = std::string(*id);
        relations[it->second].bank_accounts.push_back(std::move(b));
        return true;
      })));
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
  return db::storage_status(ex.each_row(
      "SELECT journal_id, id, description, period_number, date, currency FROM transactions "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1 ORDER BY journal_id, id DESC",
      {company, year}, [&](const db::RowView& row) {
        return on_booking(BookingView{row.text(0), row.i64(1), row.text(2), row.i64(3),
                                      row.text(4), row.text(5)});
      }));
}

core::Status each_posted_line(db::Executor& ex, std::string_view company, std::int32_t year,
                              const std::function<bool(const LineView&)>& on_line) {
  return db::storage_status(ex.each_row(
      "SELECT l.transaction_id, l.line_nr, l.account_id, l.doc_ref, l.effective_date, "
      "l.description, l.amount, l.debit_credit, l.relation_id, l.invoice_ref, l.base_amount "
      "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
      "l.transaction_id WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
      "ORDER BY l.transaction_id, l.line_nr",
      {company, year}, [&](const db::RowView& row) {
        return on_line(LineView{row.i64(0), row.i64(1), row.text(2), row.opt_text(3),
                                row.text(4), row.text(5), row.text(6), row.text(7),
                                row.opt_text(8), row.opt_text(9), row.opt_text(10)});
      }));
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

// The periods of the opening entries that an overwrite would delete.
core::Result<std::vector<std::int64_t>> opening_entry_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         fmt::format("SELECT DISTINCT t.period_number FROM transactions t LEFT "
                                     "JOIN journals j ON t.company_id = j.company_id AND "
                                     "t.journal_id = j.id WHERE {}",
                                     kOpeningCondition),
                         {company, year})));
  std::vector<std::int64_t> out;
  for (const auto& row : rows) out.push_back(row.i64(0).value_or(0));
  return out;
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
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT period_number FROM fiscal_periods WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND status = 'Closed'",
                         {company, year})));
  std::unordered_set<unsigned> out;
  for (const auto& row : rows) out.insert(static_cast<unsigned>(row.i64(0).value_or(0)));
  return out;
}

}  // namespace korvanta::xaf::storage
