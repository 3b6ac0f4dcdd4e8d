#include <spdlog/spdlog.h>

#include "checks/booking_checks.h"
#include "core/log.h"

namespace korvanta::checks::detail {

std::optional<db::Rows> query(const CheckContext& ctx, std::string_view check,
                              std::string_view sql, std::span<const db::Param> params) {
  auto rows = ctx.db.fetch_all(sql, params);
  if (rows) return std::move(*rows);
  // The booking is stored and stays so; the check goes on as if the query found nothing.
  core::logger("korvanta::checks")
      ->warn("Booking check {} skipped a query for transaction {}: {}", check,
             ctx.transaction.id, rows.error().text());
  return std::nullopt;
}

std::optional<std::string> day_text(const CheckContext& ctx, std::int64_t days) {
  auto d = ctx.transaction.date.checked_add_days(days);
  if (!d) return std::nullopt;
  return d->to_string();
}

}  // namespace korvanta::checks::detail
