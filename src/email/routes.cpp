#include "email/routes.h"

#include <fmt/format.h>

#include "core/date.h"
#include "db/settings_store.h"
#include "email/email_records.h"
#include "email/monthly_pl.h"
#include "email/weekly_summary.h"
#include "state/app_state.h"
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

std::optional<std::string_view> named(const std::optional<std::string>& to) {
  if (to && !to->empty()) return std::string_view(*to);
  return std::nullopt;
}

// A caller may send a company's figures to the company's configured recipients; any other
// mailbox needs the installation's settings right besides, so that the figures cannot be
// mailed anywhere by everyone who may read them.
constexpr routes::Permission kExport = routes::key("report.export");
constexpr routes::Permission kExportAnywhere[] = {kExport,
                                                  routes::installation_key("admin.settings")};
constexpr routes::Permission kSendKeys[] = {kExport, routes::all_of(kExportAnywhere)};

routes::Permission send_key(const routes::Call& call, const std::optional<std::string>& to,
                            std::initializer_list<std::string_view> configured_keys) {
  const auto mailbox = named(to);
  // A text that is no mailbox is refused as such by the handler.
  if (!mailbox || !smtp::parse_mailbox(*mailbox)) return kSendKeys[0];
  for (std::string_view key : configured_keys) {
    // As the delivery reads it: the company's own row, else company default's.
    const std::string configured = db::get_setting(call.state.pool, call.company, key, "");
    if (!configured.empty() && configured == *mailbox) return kSendKeys[0];
  }
  return kSendKeys[1];
}

core::Result<routes::Permission> monthly_pl_key(const routes::Call& call,
                                                const SendMonthlyPlBody& body) {
  return send_key(call, body.to, {"accountant_email"});
}

core::Result<routes::Permission> weekly_summary_key(const routes::Call& call,
                                                    const SendWeeklySummaryBody& body) {
  return send_key(call, body.to, {"weekly_summary_recipient", "accountant_email"});
}

// A recipient named in the body: one mailbox.
core::Status check_named_recipient(std::optional<std::string_view> to) {
  if (to && !smtp::parse_mailbox(*to))
    return core::fail(core::DomainError::validation("error.invalid_email"));
  return {};
}

core::Result<SentAnswer> send_monthly_pl(const routes::Call& call, const routes::None&,
                                         const SendMonthlyPlBody& body) {
  const auto to = named(body.to);
  KORVANTA_CHECK(check_named_recipient(to));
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
  KORVANTA_CHECK(check_named_recipient(to));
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
              "/send-monthly-pl", routes::one_of(kSendKeys), routes::key_by(monthly_pl_key),
              send_monthly_pl, kMail),
          routes::post<routes::None, SendWeeklySummaryBody>(
              "/send-weekly-summary", routes::one_of(kSendKeys),
              routes::key_by(weekly_summary_key), send_weekly_summary, kMail),
      });
}

}  // namespace korvanta::email
