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

// A row keyed by a fiscal year and one of its periods (or quarters, or none) that would stand
// for other months under another start month.
struct KeyedRow {
  std::int64_t fiscal_year = 0;
  std::optional<std::int64_t> number;
  std::optional<std::string> kind;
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
template <>
inline constexpr auto db::row_schema<periods::KeyedRow> =
    db::row(db::req(&periods::KeyedRow::fiscal_year, "fiscal_year"),
            db::opt(&periods::KeyedRow::number, "number"),
            db::opt(&periods::KeyedRow::kind, "kind"));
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

// The years whose periods are made again under the new month: all that are stored (a closed
// period refuses the change before this is asked).
core::Result<std::vector<StoredYear>> stored_years(db::Executor& ex, std::string_view company_id) {
  return db::fetch_records<StoredYear>(
      ex,
      "SELECT DISTINCT fiscal_year FROM fiscal_periods WHERE company_id = ?1 ORDER BY "
      "fiscal_year",
      {company_id});
}

// What the company keeps under its fiscal years and periods, each with the first row that holds
// it, in the words of the refusal. A booking is asked first; the margin scheme's totals are
// calendar months and hold nothing.
struct Holder {
  std::string_view sql;
  std::string (*said)(const KeyedRow&);
};

std::string number_text(const KeyedRow& r) { return std::to_string(r.number.value_or(0)); }

const Holder kHolders[] = {
    {"SELECT 0 AS fiscal_year, NULL AS number, NULL AS kind FROM transactions WHERE company_id "
     "= ?1 LIMIT 1",
     [](const KeyedRow&) { return std::string("bookings"); }},
    {"SELECT fiscal_year, period_number AS number, period_type AS kind FROM vat_return_status "
     "WHERE company_id = ?1 ORDER BY fiscal_year, period_type, period_number LIMIT 1",
     [](const KeyedRow& r) {
       const std::string kind = r.kind.value_or("");
       if (kind == "year") return fmt::format("a VAT return filed for {}", r.fiscal_year);
       return fmt::format("a VAT return filed for {} {} {}", r.fiscal_year, kind, number_text(r));
     }},
    {"SELECT fiscal_year, month AS number, NULL AS kind FROM budgets WHERE company_id = ?1 "
     "ORDER BY fiscal_year, month LIMIT 1",
     [](const KeyedRow& r) {
       return fmt::format("budget amounts for {} month {}", r.fiscal_year, number_text(r));
     }},
    {"SELECT fiscal_year, period_number AS number, NULL AS kind FROM fiscal_periods WHERE "
     "company_id = ?1 AND status = 'Closed' ORDER BY fiscal_year, period_number LIMIT 1",
     [](const KeyedRow& r) {
       return fmt::format("period {} of {} closed", number_text(r), r.fiscal_year);
     }},
    {"SELECT fiscal_year, NULL AS number, NULL AS kind FROM year_end_checklist WHERE company_id "
     "= ?1 ORDER BY fiscal_year LIMIT 1",
     [](const KeyedRow& r) {
       return fmt::format("a year-end checklist for {}", r.fiscal_year);
     }},
    {"SELECT fiscal_year, NULL AS number, NULL AS kind FROM partner_profit_shares WHERE "
     "company_id = ?1 ORDER BY fiscal_year LIMIT 1",
     [](const KeyedRow& r) {
       return fmt::format("a partner profit share for {}", r.fiscal_year);
     }},
};

// The first thing keyed by the current periods, if any.
core::Result<std::optional<std::string>> what_holds_the_periods(db::Executor& ex,
                                                                 std::string_view company_id) {
  for (const Holder& h : kHolders) {
    KORVANTA_TRY(row, db::fetch_record<KeyedRow>(ex, h.sql, {company_id}));
    if (row) return std::optional<std::string>(h.said(*row));
  }
  return std::optional<std::string>();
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
    KORVANTA_TRY(holder, what_holds_the_periods(*tx, company_id));
    if (holder)
      return core::fail(core::DomainError::validation(fmt::format(
          "{} cannot change from {} to {}: company '{}' has {}, kept in the periods of its "
          "current fiscal year",
          kStartMonthKey, current, month, company_id, *holder)));
  }
  KORVANTA_CHECK(db::set_setting(*tx, company_id, kStartMonthKey, text, description));
  if (current != month) {
    KORVANTA_TRY(years, stored_years(*tx, company_id));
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
