#pragma once
// Booking templates: one template booked for a date, the recurring run of a company (every due
// date of every due recurring template, up to today), and the hourly sweep over every company.
//
// Runs of one company never overlap: the sweep, run-recurring and run-one take the company's
// run lock. Each booking of a due date and the advance of its template to the next due date
// commit in one write transaction, so a run that fails halfway leaves the bookings made and the
// template on its first unbooked due date, and a rerun books nothing twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::templates {

// One template processed by a recurring run.
struct RunItem {
  std::string template_id;
  std::vector<std::int64_t> created_transaction_ids;  // oldest due date first
  std::string next_run_date;
};

// The most due dates one run books for one template; the rest follow in the next run.
inline constexpr std::size_t kMaxBookingsPerRun = 1000;

// Books the stored lines text of a template for `date` through the booking service and its
// approval gate; answers the new booking's id. `requested_by`: the person the booking is made
// for (none for the sweep).
core::Result<std::int64_t> book_template(db::Pool& pool, std::string_view company_id,
                                         std::string_view template_id,
                                         std::string_view journal_id,
                                         std::string_view lines_text, core::Date date,
                                         std::optional<std::string_view> requested_by = {});

// Books every due date up to today (the local date) of the company's due recurring templates.
core::Result<std::vector<RunItem>> run_recurring_for_company(
    db::Pool& pool, std::string_view company_id,
    std::optional<std::string_view> requested_by = {});

// Books one template of the company for today (the local date), changing none of its dates.
core::Result<std::int64_t> run_one(db::Pool& pool, std::string_view company_id,
                                   std::string_view template_id,
                                   std::optional<std::string_view> requested_by = {});

// The recurring run of every company that has a recurring template, on the loop's own handle
// of the pool; reports through the log.
void run_recurring_sweep(db::Pool pool);

}  // namespace korvanta::templates

namespace korvanta {
template <>
inline constexpr auto json::schema<templates::RunItem> = json::record(
    "RunItem", json::req(&templates::RunItem::template_id, "template_id"),
    json::req(&templates::RunItem::created_transaction_ids, "created_transaction_ids"),
    json::req(&templates::RunItem::next_run_date, "next_run_date"));
}  // namespace korvanta
