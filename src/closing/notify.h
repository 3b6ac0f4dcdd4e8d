#pragma once
// What follows the close of a fiscal period: the month's profit-and-loss mail to the accountant
// and the budget-alert check, each switched on by its own setting. Neither can fail the close:
// each ends in an outcome text, or none when it did not run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::closing {

struct CloseOutcomes {
  std::optional<std::string> email_status;
  std::optional<std::string> budget_alert_status;
};

CloseOutcomes notify_period_closed(db::Pool& pool, const master_key::Key& key,
                                   std::string_view company_id, std::int32_t year,
                                   unsigned period);

}  // namespace korvanta::closing
