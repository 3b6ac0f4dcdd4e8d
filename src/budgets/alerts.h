#pragma once
// Budget overrun alerts: the accounts over the company's threshold, mailed in Dutch plain text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budgets/variance.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::budgets {

// The setting budget_alert_threshold_pct as stored; a text that is no decimal counts as 100.
core::Decimal alert_threshold(const db::Pool& pool, std::string_view company_id);

// (subject, body), naming the through period as "{month} {year}": the calendar month and year
// it lies in ("?" for a month outside 1 to 12).
std::pair<std::string, std::string> alert_mail_text(std::int32_t year, unsigned month_number,
                                                    const std::vector<BudgetAlertRow>& rows);

struct AlertOutcome {
  std::vector<BudgetAlertRow> rows;
  std::optional<std::string> recipient;  // none exactly when there were no rows to mail
};

// Mails the rows over the threshold to `to` (when given and not empty) or to the setting
// notification_email, naming the through period by its own month and year (period 12 of a July
// company's fiscal 2025 is "juni 2026"; a through month outside 1 to 12 reads "?" and the fiscal
// year). No rows: nothing is read or sent. Errors: Validation
// "error.notification_email_missing", Storage "email failed: {}", or the variance's own.
core::Result<AlertOutcome> check_alerts(db::Pool& pool, const master_key::Key& key,
                                        std::string_view company_id, std::int32_t year,
                                        unsigned through_month,
                                        std::optional<std::string_view> to);

}  // namespace korvanta::budgets
