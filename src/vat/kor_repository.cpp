/*
 * Writes the scheme's settings rows and streams the revenue lines that kor_status adds up. Both
 * switches save their rows through write_kor_setting inside one write scope, and a step that fails
 * returns before the commit. The reader picks one of two statements, by booking date or by fiscal
 * year, and passes the rows on one at a time without collecting them.
 */
#include "vat/kor_repository.h"

#include <fmt/format.h>

#include "db/fetch.h"

namespace korvanta::vat::storage {
namespace {
// A revenue line's side and amount (COALESCE(base_amount, amount)).
struct RevenueLine {
  std::string debit_credit, amount;
};
}  // namespace
}  // namespace korvanta::vat::storage

namespace korvanta {
// The names here have to match the columns the statement in each_revenue_line selects, including
// its "amount" alias, and the specialization must stand before each_record<RevenueLine> is used.
template <>
inline constexpr auto db::row_schema<vat::storage::RevenueLine> =
    db::row(db::req(&vat::storage::RevenueLine::debit_credit, "debit_credit"),
            db::req(&vat::storage::RevenueLine::amount, "amount"));
}  // namespace korvanta

namespace korvanta::vat::storage {

core::Status write_kor_setting(db::Executor& ex, std::string_view company_id,
                              std::string_view key, std::string_view value) {
  // REPLACE deletes the old row before inserting, so the subselect carries its description over;
  // without it a change of value would blank the description.
  return db::run(ex,
                 "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
                 "VALUES (?1, ?2, ?3, COALESCE((SELECT description FROM settings "
                 "WHERE company_id = ?1 AND key = ?2), ''))",
                 {company_id, key, value});
}

core::Status write_kor_enable(db::Executor& ex, std::string_view company_id,
                              std::string_view start_date, std::string_view threshold) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_enabled", "true"));
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_start_date", start_date));
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_threshold", threshold));
  // An end left from an earlier period is blanked; kor_period treats an empty text as no stored
  // end.
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_end_date", ""));
  return db::storage_status(scope.commit());
}

core::Status write_kor_disable(db::Executor& ex, std::string_view company_id,
                               std::string_view end_date) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_enabled", "false"));
  KORVANTA_CHECK(write_kor_setting(*scope, company_id, "kor_end_date", end_date));
  return db::storage_status(scope.commit());
}

core::Status each_revenue_line(
    db::Executor& ex, std::string_view company_id, std::int32_t year, bool by_date,
    const std::function<bool(std::string_view side, std::string_view amount)>& on_line) {
  // The revenue accounts drive the statement: their lines are found through the account index,
  // where starting from the year's transactions would read every line of the year.
  static constexpr std::string_view kLines =
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount "
      "FROM transaction_lines tl JOIN transactions t "
      "ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = ?1 ";
  // The id is tested as text: "8000" and "80" both match, "1800" does not.
  static constexpr std::string_view kRevenueAccounts =
      " AND t.is_posted = 1 AND tl.account_id IN (SELECT id FROM ledger_accounts "
      "WHERE company_id = ?1 AND substr(id, 1, 1) = '8')";
  // Both texts are built once, on the first call. ?1 serves the line filter and the account
  // subselect, so the company is bound once.
  static const std::string by_dates =
      std::string(kLines) + "AND t.date BETWEEN ?2 AND ?3" + std::string(kRevenueAccounts);
  static const std::string by_fiscal_year =
      std::string(kLines) + "AND t.fiscal_year = ?2" + std::string(kRevenueAccounts);
  auto each = [&](const RevenueLine& l) { return on_line(l.debit_credit, l.amount); };
  if (!by_date)
    return db::each_record<RevenueLine>(ex, by_fiscal_year,
                                        {company_id, static_cast<std::int64_t>(year)}, each);
  // BETWEEN includes both days and compares text, hence the padding to four digits: year 2024
  // gives 2024-01-01 to 2024-12-31.
  const std::string first = fmt::format("{:04}-01-01", year), last = fmt::format("{:04}-12-31", year);
  return db::each_record<RevenueLine>(ex, by_dates, {company_id, first, last}, each);
}

}  // namespace korvanta::vat::storage
