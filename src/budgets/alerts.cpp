#include "budgets/alerts.h"

#include <fmt/format.h>

#include "core/text.h"
#include "db/settings_store.h"
#include "email/monthly_pl.h"
#include "periods/period_span.h"
#include "smtp/send_email.h"

namespace korvanta::budgets {

namespace {

// Exactly two decimals; the rows carry at most two already, so this only pads.
std::string two_decimals(const core::Decimal& d) {
  auto padded = d.round(2).rescale(2);
  return padded ? padded->to_string() : d.to_string();
}

// The calendar year and month the through period lies in: the month its first day falls in, so
// that a year from July reads period 12 as June of the next calendar year. A through month
// outside 1 to 12, or a year that no company's periods can hold, keeps the fiscal year and the
// number as given.
core::Result<std::pair<std::int32_t, unsigned>> through_label(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::int32_t year,
                                                             unsigned through_month) {
  if (through_month < 1 || through_month > 12 || year < 1 || year > 9998)
    return std::pair{year, through_month};
  KORVANTA_TRY(span, periods::storage::period_span(ex, company_id, year,
                                                   static_cast<std::uint8_t>(through_month)));
  return std::pair{span.first.year(), span.first.month()};
}

}  // namespace

core::Decimal alert_threshold(const db::Pool& pool, std::string_view company_id) {
  auto parsed = core::Decimal::parse(
      db::get_setting(pool, company_id, "budget_alert_threshold_pct", "100"));
  return parsed ? *parsed : core::Decimal(100);
}

std::pair<std::string, std::string> alert_mail_text(std::int32_t year, unsigned month_number,
                                                    const std::vector<BudgetAlertRow>& rows) {
  const std::string_view month = email::dutch_month_name(month_number);
  std::string subject = fmt::format("Korvanta - Budget-overschrijding t/m {} {}", month, year);
  std::string body = "Beste,\n\n";
  body += fmt::format(
      "Hieronder staan de rekeningen die YTD t/m {} {} over de ingestelde budget-drempel zijn:\n\n",
      month, year);
  for (const auto& r : rows)
    body += fmt::format("  {}  {}  {}% gebruikt  (begroot € {}, werkelijk € {})\n",
                        email::pad_right(r.account_id, 8),
                        email::pad_right(email::utf8_prefix(r.description, 40), 40), r.pct_used.to_string(),
                        email::pad_left(two_decimals(r.budget), 10),
                        email::pad_left(two_decimals(r.actual), 10));
  body += "\n\nBekijk de volledige variantie-tabel op /budget.html in je Korvanta-installatie.\n";
  return {std::move(subject), std::move(body)};
}

core::Result<AlertOutcome> check_alerts(db::Pool& pool, const master_key::Key& key,
                                        std::string_view company_id, std::int32_t year,
                                        unsigned through_month,
                                        std::optional<std::string_view> to) {
  const core::Decimal threshold = alert_threshold(pool, company_id);
  KORVANTA_TRY(rows, variance_rows(pool, company_id, year, through_month, threshold));
  if (rows.empty()) return AlertOutcome{};
  std::string recipient = to && !to->empty()
                              ? std::string(*to)
                              : db::get_setting(pool, company_id, "notification_email", "");
  if (recipient.empty())
    return core::fail(core::DomainError::validation("error.notification_email_missing"));
  KORVANTA_TRY(through, through_label(pool, company_id, year, through_month));
  auto [subject, body] = alert_mail_text(through.first, through.second, rows);
  if (auto sent = smtp::send_email(pool, key, recipient, subject, body); !sent)
    return core::fail(core::DomainError::storage("email failed: " + sent.error().text()));
  return AlertOutcome{std::move(rows), std::move(recipient)};
}

}  // namespace korvanta::budgets
