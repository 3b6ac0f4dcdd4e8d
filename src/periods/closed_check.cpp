#include "periods/closed_check.h"

#include "db/fetch.h"
#include "periods/generated_bookings.h"

namespace korvanta::periods::storage {

namespace {

struct YearStateRow {
  std::optional<std::int64_t> open, closed, this_closed, closing;
};

}  // namespace

}  // namespace korvanta::periods::storage

namespace korvanta {

template <>
inline constexpr auto db::row_schema<periods::storage::YearStateRow> =
    db::row(db::opt(&periods::storage::YearStateRow::open, "open_periods"),
            db::opt(&periods::storage::YearStateRow::closed, "closed_periods"),
            db::opt(&periods::storage::YearStateRow::this_closed, "this_closed"),
            db::opt(&periods::storage::YearStateRow::closing, "closing"));

}  // namespace korvanta

namespace korvanta::periods::storage {

namespace {

// The year's open and closed periods, whether `period_number` is among the closed and whether
// the year's closing booking stands in the memo journal of the settings (the company's own, else
// default's, else MEMO), in one read, as every booking asks it; the sums are NULL for a year
// without periods.
core::Result<YearStateRow> year_state(db::Executor& ex, std::string_view company_id,
                                      std::int32_t fiscal_year, int period_number) {
  KORVANTA_TRY(row, db::fetch_record<YearStateRow>(
                        ex,
                        "SELECT SUM(CASE WHEN status = 'Closed' THEN 0 ELSE 1 END) AS "
                        "open_periods, SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) AS "
                        "closed_periods, MAX(CASE WHEN period_number = ?3 AND status = 'Closed' "
                        "THEN 1 ELSE 0 END) AS this_closed, EXISTS (SELECT 1 FROM transactions "
                        "WHERE company_id = ?1 AND journal_id = COALESCE((SELECT value FROM "
                        "settings WHERE company_id = ?1 AND key = 'memo_journal'), (SELECT value "
                        "FROM settings WHERE company_id = 'default' AND key = 'memo_journal'), "
                        "'MEMO') AND fiscal_year = ?2 AND description = ?4) AS closing FROM "
                        "fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
                        {company_id, fiscal_year, period_number, closing_description(fiscal_year)}));
  return row.value_or(YearStateRow{});
}

bool all_closed(const YearStateRow& s) {
  return s.closed.value_or(0) > 0 && s.open.value_or(0) == 0;
}

}  // namespace

core::Result<bool> year_is_closed(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year) {
  KORVANTA_TRY(state, year_state(ex, company_id, fiscal_year, -1));
  return all_closed(state) || state.closing.value_or(0) == 1;
}

core::Status require_open_period(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, std::uint8_t period_number) {
  KORVANTA_TRY(state, year_state(ex, company_id, fiscal_year, period_number));
  const auto refused = [&] {
    return core::fail(core::DomainError::period_closed(fiscal_year, period_number));
  };
  if (state.this_closed.value_or(0) == 1 || all_closed(state) || state.closing.value_or(0) == 1)
    return refused();
  return {};
}

}  // namespace korvanta::periods::storage
