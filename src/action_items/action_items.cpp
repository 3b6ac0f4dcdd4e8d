#include "action_items/action_items.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "action_items/repository.h"
#include "anomalies/anomalies.h"
#include "core/log.h"
#include "json/writer.h"
#include "periods/fiscal_period_repository.h"
#include "periods/period_of_date.h"
#include "periods/start_month.h"

namespace korvanta::action_items {

namespace {

auto log() { return core::logger("korvanta::action_items"); }

ActionItem counted(std::string type, std::int64_t n, std::string url, bool expandable,
                   std::string severity = "attention") {
  ActionItem item{std::move(type), std::move(severity), n, "", {}, std::move(url), expandable};
  item.title_key = "action." + item.type + ".title";
  item.title_params.push_back({"count", n, ""});
  return item;
}

// The bookings of a calendar quarter and the return that answers for them.
struct QuarterReturn {
  std::int64_t bookings = 0;
  std::int32_t fiscal_year = 0;
  int quarter = 0;
};

core::Result<QuarterReturn> quarter_return(db::Executor& ex, std::string_view company,
                                           std::int32_t year, int quarter, bool by_date) {
  if (!by_date) {
    KORVANTA_TRY(n, storage::bookings_in_periods(ex, company, year, 3 * quarter - 2, 3 * quarter));
    return QuarterReturn{n, year, quarter};
  }
  const auto first = core::Date::from_ymd(year, static_cast<unsigned>(3 * quarter - 2), 1);
  if (!first)
    return core::fail(core::DomainError::validation(fmt::format("Year {} is out of range", year)));
  const core::Date last = first->add_months(2).last_of_month();
  KORVANTA_TRY(n, storage::bookings_dated(ex, company, first->to_string(), last.to_string()));
  KORVANTA_TRY(period, periods::storage::period_of_date_as_stored(ex, company, *first));
  return QuarterReturn{n, period.fiscal_year, (period.period - 1) / 3 + 1};
}

int severity_rank(std::string_view s) {
  if (s == "urgent") return 0;
  if (s == "attention") return 1;
  return 2;
}

}  // namespace

core::Result<std::vector<ActionItem>> build(db::Pool& ex, std::string_view company,
                                            core::Date today) {
  const std::int32_t Y = today.year();
  const int M = static_cast<int>(today.month());
  // The company's own year that holds today: open periods count from the one before it, and
  // only a fiscal year that has ended can be one not closed.
  KORVANTA_TRY(current, periods::storage::period_of_date_as_stored(ex, company, today));
  const std::int32_t this_year = current.fiscal_year;
  std::vector<ActionItem> items;

  KORVANTA_TRY(unbooked, storage::unbooked_bank_lines(ex, company));
  if (unbooked > 0) items.push_back(counted("bank_staging", unbooked, "/bank.html", true));
  KORVANTA_TRY(pending, storage::pending_mail(ex, company));
  if (pending > 0) items.push_back(counted("mailbox", pending, "/mailbox.html", true));
  KORVANTA_TRY(questions, storage::review_questions(ex, company));
  if (questions > 0) items.push_back(counted("review", questions, "/boekingen.html", false));

  auto found = anomalies::count_items(ex, company);
  if (!found) {
    log()->error("action items: the anomaly detection failed: {}", found.error().text());
    return core::fail(std::move(found.error()));
  }
  if (*found > 0) items.push_back(counted("anomaly_check", *found, "/boekingen.html", true));

  // Open periods count only once the company has closed a period at all.
  auto closed = periods::storage::count_closed_periods(ex, company);
  if (!closed) {
    log()->error("action items: the closed periods could not be counted: {}",
                 closed.error().text());
    return core::fail(std::move(closed.error()));
  }
  if (*closed > 0) {
    // Ended before the first of last month, by the same local date as everything else here.
    const std::string last_month = today.first_of_month().add_months(-1).to_string();
    KORVANTA_TRY(n, storage::overdue_open_periods(ex, company, this_year - 1, last_month));
    if (n > 0) items.push_back(counted("open_periods", n, "/periodes.html", false, "info"));
  }

  // Only once the company has closed a year does the earliest open fiscal year before the one
  // holding today with bookings count. The years' state is the year-end's (its status route shows the same).
  KORVANTA_TRY(years, storage::year_states(ex, company));
  bool any_closed = false;
  for (const auto& [year, is_closed] : years) {
    if (!is_closed) continue;
    KORVANTA_TRY(booked, storage::has_bookings(ex, company, year));
    if (booked) {
      any_closed = true;
      break;
    }
  }
  if (any_closed) {
    std::optional<std::int32_t> after;
    for (;;) {
      KORVANTA_TRY(year, storage::next_booked_year(ex, company, after, this_year));
      if (!year) break;
      after = year;
      const auto state = years.find(*year);
      if (state != years.end() && state->second) continue;
      items.push_back({"year_not_closed", "urgent", std::nullopt, "action.year_not_closed.title",
                       {{"year", *year, ""}}, "/jaarafsluiting.html", false});
      break;
    }
  }

  // The quarters whose return is due by now: the last one of the previous year until April,
  // then those of this year whose last month has passed.
  std::vector<std::pair<std::int32_t, int>> quarters;
  if (M <= 4) quarters.push_back({Y - 1, 4});
  for (int q = 1; q <= 4; ++q)
    if (3 * q < M) quarters.push_back({Y, q});
  // They are calendar quarters: read by the bookings' dates, each answered by the return of the
  // fiscal year and quarter whose periods hold it. A company whose year starts in no quarter's
  // first month keeps the periods of that number.
  const bool by_date = periods::calendar_quarters_by_date(ex, company);
  for (const auto& [y, q] : quarters) {
    KORVANTA_TRY(found, quarter_return(ex, company, y, q, by_date));
    if (found.bookings == 0) continue;
    KORVANTA_TRY(filed, storage::filed_quarter_returns(ex, company, found.fiscal_year,
                                                       found.quarter));
    if (filed > 0) continue;
    const int due_month = y < Y ? 1 : 3 * q + 1;
    items.push_back({"vat_not_filed", M > due_month ? "urgent" : "attention", std::nullopt,
                     "action.vat_not_filed.title",
                     {{"year", y, ""}, {"quarter", q, ""}}, "/ob-aangifte.html", false});
    break;
  }

  KORVANTA_TRY(last, storage::latest_bank_booking(ex, company));
  if (last) {
    if (auto date = core::Date::parse(*last)) {
      const auto days = today.days_since_epoch() - date->days_since_epoch();
      if (days > 45)
        items.push_back({"dormant_bank", "info", std::nullopt, "action.dormant_bank.title",
                         {{"days", days, ""}, {"date", std::nullopt, *last}}, "/bank.html", false});
    }
  }

  std::stable_sort(items.begin(), items.end(), [](const ActionItem& a, const ActionItem& b) {
    const int ra = severity_rank(a.severity), rb = severity_rank(b.severity);
    if (ra != rb) return ra < rb;
    return a.count.value_or(0) > b.count.value_or(0);
  });
  return items;
}

std::string answer_json(const std::vector<ActionItem>& items) {
  json::TextWriter w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    w.key("type");
    w.string(item.type);
    w.key("severity");
    w.string(item.severity);
    if (item.count) {
      w.key("count");
      w.i64(*item.count);
    }
    w.key("title_key");
    w.string(item.title_key);
    w.key("title_params");
    w.begin_object();
    for (const auto& p : item.title_params) {
      w.key(p.name);
      if (p.number) w.i64(*p.number);
      else w.string(p.text);
    }
    w.end_object();
    w.key("action_url");
    w.string(item.action_url);
    w.key("expandable");
    w.boolean(item.expandable);
    w.end_object();
  }
  w.end_array();
  w.key("total");
  w.i64(static_cast<std::int64_t>(items.size()));
  w.end_object();
  return w.take();
}

}  // namespace korvanta::action_items
