#include <spdlog/spdlog.h>

#include "checks/booking_checks.h"
#include "core/log.h"

namespace korvanta::checks::detail {

void log_skipped(const CheckContext& ctx, std::string_view check, const core::DomainError& e) {
  // The booking is stored and stays so; the check goes on as if the query found nothing. A
  // failed statement is told in the database's own words.
  const auto* storage = e.get_if<core::DomainError::Storage>();
  core::logger("korvanta::checks")
      ->warn("Booking check {} skipped a query for transaction {}: {}", check,
             ctx.transaction.id, storage ? storage->text : e.text());
}

std::optional<std::string> day_text(const CheckContext& ctx, std::int64_t days) {
  auto d = ctx.transaction.date.checked_add_days(days);
  if (!d) return std::nullopt;
  return d->to_string();
}

}  // namespace korvanta::checks::detail
