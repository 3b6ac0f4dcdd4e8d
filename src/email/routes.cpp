#include "email/routes.h"

#include <fmt/format.h>

#include "core/date.h"
#include "db/settings_store.h"
#include "email/email_records.h"
#include "email/monthly_pl.h"
#include "email/weekly_summary.h"
#include "state/app_state.h"
#include "permissions/guards.h"
#include "routes/route.h"
#include "smtp/mailbox.h"

namespace korvanta::email {

struct SentAnswer {
  std::string status;
  std::string to;
};

}  // namespace korvanta::email

namespace korvanta {
template <>
inline constexpr auto json::schema<email::SentAnswer> =
    json::record("SentAnswer", json::req(&email::SentAnswer::status, "status"),
                 json::req(&email::SentAnswer::to, "to"));
}  // namespace korvanta

namespace korvanta::email {

namespace {

// A recipient named in the body: one mailbox. A caller may send a company's figures to the
// company's own configured recipients; any other address needs the installation's settings
// right, so that the figures cannot be mailed anywhere by everyone who may read them.
core::Status check_named_recipient(const routes::Call& call, std::string_view to,
                                   std::initializer_list<std::string_view> configured_keys) {
  if (!smtp::parse_mailbox(to))
    return core::fail(core::DomainError::validation("error.invalid_email"));
  for (std::string_view key : configured_keys) {
    const std::string configured = db::get_own_setting(call.state.pool, call.company, key, "");
    if (!configured.empty() && configured == to) return {};
  }
  return permissions::require_installation_permission(call.state.pool, call.caller,
                                                      "admin.settings");
}

std::optional<std::string_view> named(const std::optional<std::string>& to) {
  if (to && !to->empty()) return std::string_view(*to);
  return std::nullopt;
}

core::Result<SentAnswer> send_monthly_pl(const routes::Call& call, const routes::None&,
                                         const SendMonthlyPlBody& body) {
  const auto to = named(body.to);
  if (to) KORVANTA_CHECK(check_named_recipient(call, *to, {"accountant_email"}));
  // The client's own mistakes answer as such, the recipient first.
  if (!monthly_recipient(call.state.pool, call.company, to))
    return core::fail(core::DomainError::validation(std::string(kNoAccountantEmail)));
  if (body.month < 1 || body.month > 12)
    return core::fail(core::DomainError::validation(
        fmt::format("error.invalid_month|month={}", static_cast<unsigned>(body.month))));
  auto sent = deliver_monthly_pl(call.state.pool, state::master_key_of(call.state), call.company,
                                 body.year, body.month, to);
  if (!sent)
    return core::fail(
        core::DomainError::storage(fmt::format("Email failed: {}", sent.error().text())));
  return SentAnswer{"sent", *sent};
}

core::Result<SentAnswer> send_weekly_summary(const routes::Call& call, const routes::None&,
                                             const SendWeeklySummaryBody& body) {
  const auto to = named(body.to);
  if (to)
    KORVANTA_CHECK(
        check_named_recipient(call, *to, {"weekly_summary_recipient", "accountant_email"}));
  if (!weekly_recipient(call.state.pool, call.company, to))
    return core::fail(core::DomainError::validation(std::string(kNoWeeklyRecipient)));
  auto sent = deliver_weekly_summary(call.state.pool, state::master_key_of(call.state), call.company,
                                     core::today_local(), to);
  if (!sent)
    return core::fail(
        core::DomainError::storage(fmt::format("Email failed: {}", sent.error().text())));
  return SentAnswer{"sent", *sent};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // One allowance for both mails (and the settings' test mail), per caller.
  constexpr routes::RouteSettings kMail{
      .rate_limit = routes::RateLimit{"email_send", "error.export.rate_limited"}};
  return routes::table(
      state,
      {
          routes::post<routes::None, SendMonthlyPlBody>(
              "/send-monthly-pl", routes::key("report.export"), send_monthly_pl, kMail),
          routes::post<routes::None, SendWeeklySummaryBody>(
              "/send-weekly-summary", routes::key("report.export"), send_weekly_summary, kMail),
      });
}

}  // namespace korvanta::email
