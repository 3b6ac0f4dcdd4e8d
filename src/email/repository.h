#pragma once
// The statements of the periodic mails: the figures of a week and of a month, and the markers
// that keep a mail from going out twice. The reads over booking lines step their rows as they
// come (a large company has hundreds of thousands of them).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::email::storage {

struct CompanyId {
  std::string id;
};
core::Result<std::vector<CompanyId>> company_ids(db::Executor& ex);

// Bookings of the company dated from..to (inclusive), opening journals left out; a booking whose
// journal row is missing still counts. The dates are ISO texts.
core::Result<std::int64_t> week_booking_count(db::Executor& ex, std::string_view company_id,
                                              std::string_view from, std::string_view to);
// The amount of each debit line of those bookings (the base amount where there is one).
struct WeekDebit {
  std::string amount;
};
core::Status each_week_debit(db::Executor& ex, std::string_view company_id, std::string_view from,
                             std::string_view to,
                             const std::function<bool(const WeekDebit&)>& on_line);
// Side and amount of each profit-and-loss line of those bookings.
struct WeekPlLine {
  std::string debit_credit;
  std::optional<std::string> amount;
};
core::Status each_week_pl_line(db::Executor& ex, std::string_view company_id, std::string_view from,
                               std::string_view to,
                               const std::function<bool(const WeekPlLine&)>& on_line);

// Mails received from..to and mails still pending.
struct MailIntake {
  std::int64_t received = 0, pending = 0;
};
core::Result<MailIntake> mail_intake(db::Executor& ex, std::string_view company_id,
                                     std::string_view from, std::string_view to);

// Account, its description, side and amount of each profit-and-loss line booked in the
// period, opening journals left out.
struct MonthPlLine {
  std::string account_id, description, debit_credit, amount;
};
core::Status each_month_pl_line(db::Executor& ex, std::string_view company_id, std::int32_t year,
                                unsigned month,
                                const std::function<bool(const MonthPlLine&)>& on_line);

// The time of the company's last weekly summary; an existing row keeps its description.
db::DbResult<std::int64_t> mark_weekly_sent(db::Executor& ex, std::string_view company_id,
                                            std::string_view at);
// Company default's marker of a reminder sent.
db::DbResult<std::int64_t> mark_reminder_sent(db::Executor& ex, std::string_view marker);

}  // namespace korvanta::email::storage
