/*
 * Runs the two follow-ups of a closed period one after the other, the mail first, and writes each
 * result or error into its own text. A failed mail does not keep the budget check from running.
 */
#include "closing/notify.h"

#include <fmt/format.h>

#include "budgets/alerts.h"
#include "db/settings_store.h"
#include "email/monthly_pl.h"

namespace korvanta::closing {

CloseOutcomes notify_period_closed(db::Pool& pool, const master_key::Key& key,
                                   std::string_view company_id, std::int32_t year,
                                   unsigned period) {
  CloseOutcomes out;
  // A period outside 1 to 12, such as 13, reads no setting and leaves both outcomes empty.
  const bool month = period >= 1 && period <= 12;
  // Both switches are on for the exact text "true" only.
  if (month && db::get_setting(pool, company_id, "email_on_period_close", "false") == "true") {
    auto sent = email::deliver_monthly_pl(pool, key, company_id, year, period, std::nullopt);
    out.email_status =
        sent ? fmt::format("sent to {}", *sent) : fmt::format("failed: {}", sent.error().text());
  }
  if (month && db::get_setting(pool, company_id, "budget_alert_enabled", "false") == "true") {
    // Without a recipient the row count is reported as within budget: four rows give
    // "nothing_to_alert (4 within budget)".
    auto alerts = budgets::check_alerts(pool, key, company_id, year, period, std::nullopt);
    if (!alerts)
      out.budget_alert_status = fmt::format("failed: {}", alerts.error().debug());
    else if (!alerts->recipient)
      out.budget_alert_status =
          fmt::format("nothing_to_alert ({} within budget)", alerts->rows.size());
    else
      out.budget_alert_status =
          fmt::format("sent {} to {}", alerts->rows.size(), *alerts->recipient);
  }
  return out;
}

}  // namespace korvanta::closing
