#include "periods/start_month.h"

#include <fmt/format.h>

#include <set>

#include "db/fetch.h"
#include "db/settings_store.h"
#include "periods/period_generation.h"
#include "periods/period_of_date.h"

namespace korvanta::periods {
namespace {

struct StoredYear {
  std::int32_t fiscal_year = 0;
};

}  // namespace
}  // namespace korvanta::periods

namespace korvanta {
template <>
inline constexpr auto db::row_schema<periods::StoredStartMonth> =
    db::row(db::req(&periods::StoredStartMonth::company_id, "company_id"),
            db::req(&periods::StoredStartMonth::value, "value"));
template <>
inline constexpr auto db::row_schema<periods::StoredYear> =
    db::row(db::req(&periods::StoredYear::fiscal_year, "fiscal_year"));
}  // namespace korvanta

namespace korvanta::periods {

bool is_quarter_start_month(unsigned month) {
  return month == 1 || month == 4 || month == 7 || month == 10;
}

bool calendar_quarters_by_date(db::Executor& ex, std::string_view company_id) {
  return is_quarter_start_month(company_start_month(ex, company_id));
}

core::Result<unsigned> start_month_to_save(std::string_view text) {
  for (unsigned month : {1u, 4u, 7u, 10u})
    if (text == std::to_string(month)) return month;
  return core::fail(core::DomainError::validation(fmt::format(
      "{} must be 1, 4, 7 or 10, not '{}': a fiscal year starts on the first month of a "
      "calendar quarter, so that every VAT quarter is three periods of one fiscal year",
      kStartMonthKey, text)));
}

}  // namespace korvanta::periods

namespace korvanta::periods::storage {
namespace {

// The years whose periods can be made again: none of their periods is closed.
core::Result<std::vector<StoredYear>> years_without_closed_period(db::Executor& ex,
                                                                  std::string_view company_id) {
  return db::fetch_records<StoredYear>(
      ex,
      "SELECT fiscal_year FROM fiscal_periods WHERE company_id = ?1 GROUP BY fiscal_year "
      "HAVING SUM(status = 'Closed') = 0 ORDER BY fiscal_year",
      {company_id});
}

core::Result<bool> has_any_booking(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT EXISTS (SELECT 1 FROM transactions WHERE company_id = ?1)",
                                  {company_id}));
  return n != 0;
}

}  // namespace

core::Status pin_start_month(db::Executor& tx, std::string_view company_id,
                             std::optional<unsigned> month) {
  std::string value;
  if (month) {
    value = std::to_string(*month);
  } else {
    KORVANTA_TRY(inherited, db::get_setting_strict(tx, "default", kStartMonthKey, "1"));
    value = std::move(inherited);
  }
  KORVANTA_TRY(written, db::insert_setting_if_missing(tx, company_id, kStartMonthKey, value));
  (void)written;  // a row of its own already holds
  return {};
}

core::Status save_start_month(db::Executor& ex, std::string_view company_id,
                              std::string_view text, std::optional<std::string_view> description,
                              const core::Date& today) {
  KORVANTA_TRY(month, start_month_to_save(text));
  // The check, the row and the periods in one write transaction: no booking can be filed
  // between them under the month that is being replaced.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  const unsigned current = company_start_month(*tx, company_id);
  if (current != month) {
    KORVANTA_TRY(booked, has_any_booking(*tx, company_id));
    if (booked)
      return core::fail(core::DomainError::validation(fmt::format(
          "{} cannot change from {} to {}: company '{}' has bookings, filed in the periods of "
          "its current fiscal year",
          kStartMonthKey, current, month, company_id)));
  }
  KORVANTA_CHECK(db::set_setting(*tx, company_id, kStartMonthKey, text, description));
  if (current != month) {
    KORVANTA_TRY(years, years_without_closed_period(*tx, company_id));
    std::set<std::int32_t> remade{fiscal_year_by_start_month(today, month)};
    for (const auto& y : years) {
      KORVANTA_CHECK(db::run(*tx,
                             "DELETE FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
                             {company_id, y.fiscal_year}));
      remade.insert(y.fiscal_year);
    }
    for (std::int32_t year : remade) KORVANTA_CHECK(ensure_fiscal_periods(*tx, company_id, year));
  }
  return db::storage_status(tx.commit());
}

core::Result<std::vector<StoredStartMonth>> odd_start_months(db::Executor& ex) {
  return db::fetch_records<StoredStartMonth>(
      ex,
      "SELECT company_id, value FROM settings WHERE key = ?1 AND value NOT IN ('1', '4', '7', "
      "'10') ORDER BY company_id",
      {kStartMonthKey});
}

}  // namespace korvanta::periods::storage
