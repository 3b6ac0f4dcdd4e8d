#pragma once
// What the charts, the forecast, the missing-bookings check and the dashboard read. The line
// readers hand each row to a callback as the statement steps; a line's amount is
// COALESCE(base_amount, amount). Cash accounts are those whose id begins with "10" or "11".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::reports::storage {

// Posted lines of the year in periods 1 to 12 on profit-and-loss accounts whose id begins with
// `prefix` (bound), opening journals left out: (period_number, debit_credit, amount).
core::Status each_trend_line(db::Executor& ex, std::string_view company_id, std::int32_t year,
                             std::string_view prefix, const db::RowHandler& on_row);

// Posted cash lines of every earlier year and of period 0 of the year: (debit_credit, amount).
core::Status each_cash_opening_line(db::Executor& ex, std::string_view company_id,
                                    std::int32_t year, const db::RowHandler& on_row);
// Posted cash lines of the year in periods 1 to 12: (period_number, debit_credit, amount).
core::Status each_cash_movement(db::Executor& ex, std::string_view company_id, std::int32_t year,
                                const db::RowHandler& on_row);
// Posted cash lines dated up to `until` ("%Y-%m-%d"), every year: (debit_credit, amount).
core::Status each_cash_line_until(db::Executor& ex, std::string_view company_id,
                                  std::string_view until, const db::RowHandler& on_row);
// Posted lines with an invoice reference on receivable ("13") and payable ("16") accounts,
// outside period 0 and opening journals, every year:
// (account_id, invoice_ref, debit_credit, amount, effective_date).
core::Status each_open_item_line(db::Executor& ex, std::string_view company_id,
                                 const db::RowHandler& on_row);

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
// period 1 to 12; a journal without any gives one row with a null period and count 0:
// (journal_id, description, journal_type, period_number, tx_count).
core::Status each_journal_period_count(db::Executor& ex, std::string_view company_id,
                                       std::int32_t year, const db::RowHandler& on_row);

// The intake messages of the company still waiting to be booked.
core::Result<std::int64_t> pending_intake_count(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::reports::storage
