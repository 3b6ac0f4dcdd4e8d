#pragma once
// What the charts, the forecast, the missing-bookings check and the dashboard read. The line
// readers hand each row to a callback as the statement steps; a line's amount is
// COALESCE(base_amount, amount). Cash accounts are those whose id begins with "10" or "11".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::reports::storage {

// A posted line with its period; amount is COALESCE(base_amount, amount).
struct PeriodLine {
  std::int64_t period_number = 0;
  std::string debit_credit, amount;
};
// A posted line's side and amount.
struct SideLine {
  std::string debit_credit, amount;
};
// A line of an open item.
struct OpenItemLine {
  std::string account_id, invoice_ref, debit_credit, amount;
  std::optional<std::string> effective_date;
};
// A line reader's callback answers whether to go on.
template <class Line>
using LineHandler = std::function<bool(const Line&)>;

// Posted lines of the year in periods 1 to 12 on profit-and-loss accounts whose id begins with
// `prefix` (bound), opening journals left out.
core::Status each_trend_line(db::Executor& ex, std::string_view company_id, std::int32_t year,
                             std::string_view prefix, const LineHandler<PeriodLine>& on_line);

// Posted cash lines of every earlier year and of period 0 of the year.
core::Status each_cash_opening_line(db::Executor& ex, std::string_view company_id,
                                    std::int32_t year, const LineHandler<SideLine>& on_line);
// Posted cash lines of the year in periods 1 to 12.
core::Status each_cash_movement(db::Executor& ex, std::string_view company_id, std::int32_t year,
                                const LineHandler<PeriodLine>& on_line);
// Posted cash lines dated up to `until` ("%Y-%m-%d"), every year.
core::Status each_cash_line_until(db::Executor& ex, std::string_view company_id,
                                  std::string_view until, const LineHandler<SideLine>& on_line);
// Posted lines with an invoice reference on receivable ("13") and payable ("16") accounts,
// outside period 0 and opening journals, every year.
core::Status each_open_item_line(db::Executor& ex, std::string_view company_id,
                                 const LineHandler<OpenItemLine>& on_line);

// The recurring templates with a next run date.
struct RecurringTemplateRow {
  std::string id;
  std::string lines;
  std::optional<std::string> recurrence_interval;
  std::optional<std::int64_t> recurring_day;
  std::string next_run_date;
};
core::Result<std::vector<RecurringTemplateRow>> recurring_templates(db::Executor& ex,
                                                                    std::string_view company_id);

// Per bank, purchase, sales and cash journal the number of posted bookings of the year per
// period 1 to 12; a journal without any gives one row with no period and count 0. A description
// that is NULL reads as the empty text.
struct JournalPeriodCount {
  std::string journal_id;
  std::optional<std::string> description;
  std::string journal_type;
  std::optional<std::int64_t> period_number;
  std::int64_t tx_count = 0;
};
core::Status each_journal_period_count(db::Executor& ex, std::string_view company_id,
                                       std::int32_t year,
                                       const LineHandler<JournalPeriodCount>& on_count);

// The intake messages of the company still waiting to be booked.
core::Result<std::int64_t> pending_intake_count(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::reports::storage
