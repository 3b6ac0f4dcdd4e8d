#include "perf/totals_repository.h"

#include <vector>

#include <fmt/format.h>

#include "db/fetch.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<perf::storage::AccountLine> =
    db::row(db::req(&perf::storage::AccountLine::account_id, "account_id"),
            db::req(&perf::storage::AccountLine::debit_credit, "debit_credit"),
            db::req(&perf::storage::AccountLine::amount, "amt"));
template <>
inline constexpr auto db::row_schema<perf::storage::AccountYearLine> =
    db::row(db::req(&perf::storage::AccountYearLine::account_id, "account_id"),
            db::req(&perf::storage::AccountYearLine::fiscal_year, "fiscal_year"),
            db::req(&perf::storage::AccountYearLine::debit_credit, "debit_credit"),
            db::req(&perf::storage::AccountYearLine::amount, "amt"));
}  // namespace korvanta

namespace korvanta::perf::storage {

namespace {

// The year's bookings first, then their lines by booking. The join order is pinned (CROSS JOIN)
// and the account filter kept off the account index (unary plus), so that the plan does not
// depend on the statistics of the moment: led by the lines, a year's totals read every line of
// every year, and an account look-up per booking reads every line of the account.
constexpr std::string_view kFromLines =
    " FROM transactions t CROSS JOIN transaction_lines tl ON t.company_id = tl.company_id AND "
    "t.id = tl.transaction_id WHERE tl.company_id = ?1";

// " AND {column} IN (?n, ?n+1, ...)": one numbered placeholder per value, so that the values are
// always bound and never part of the statement's text.
void append_in_list(std::string& sql, std::string_view column, std::size_t first,
                    std::size_t count) {
  sql += fmt::format(" AND {} IN (", column);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) sql += ", ";
    sql += fmt::format("?{}", first + i);
  }
  sql += ")";
}

}  // namespace

core::Status each_line_of_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year, AccountIds ids, Lines lines,
                               const LineHandler<AccountLine>& on_line) {
  std::string sql = "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amt";
  sql += kFromLines;
  sql += " AND t.fiscal_year = ?2";
  if (lines == Lines::Posted) sql += " AND t.is_posted = 1";
  std::vector<db::Param> params{db::Param(company_id), db::Param(fiscal_year)};
  if (ids) {
    append_in_list(sql, "+tl.account_id", 3, ids->size());
    for (const auto& id : *ids) params.emplace_back(id);
  }
  return db::each_record<AccountLine>(ex, sql, params, on_line);
}

core::Status each_line_of_years(db::Executor& ex, std::string_view company_id,
                                std::span<const std::int32_t> years, AccountIds ids, Lines lines,
                                const LineHandler<AccountYearLine>& on_line) {
  std::string sql =
      "SELECT tl.account_id, t.fiscal_year, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) "
      "AS amt";
  sql += kFromLines;
  if (lines == Lines::Posted) sql += " AND t.is_posted = 1";
  append_in_list(sql, "t.fiscal_year", 2, years.size());
  std::vector<db::Param> params{db::Param(company_id)};
  for (std::int32_t y : years) params.emplace_back(y);
  if (ids) {
    append_in_list(sql, "+tl.account_id", 2 + years.size(), ids->size());
    for (const auto& id : *ids) params.emplace_back(id);
  }
  return db::each_record<AccountYearLine>(ex, sql, params, on_line);
}

}  // namespace korvanta::perf::storage
