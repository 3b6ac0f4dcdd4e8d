/*
 * Serves one POST route that sends a fixed test mail to the address in the request body. The table
 * in routes ties the path, the required key and the rate limit to send_test_email. That handler
 * checks the recipient, calls send_email and turns the outcome into a TestMailAnswer or a
 * validation error, and the schema gives the answer its JSON form.
 */
#include "smtp/routes.h"

#include "state/app_state.h"
#include "json/record.h"
#include "routes/route.h"
#include "settings/settings_records.h"
#include "smtp/send_email.h"

namespace korvanta::smtp {

struct TestMailAnswer {
  std::string status, message;
};

}  // namespace korvanta::smtp

namespace korvanta {
template <>
inline constexpr auto json::schema<smtp::TestMailAnswer> =
    json::record("TestMailAnswer", json::req(&smtp::TestMailAnswer::status, "status"),
                 json::req(&smtp::TestMailAnswer::message, "message"));
}  // namespace korvanta

namespace korvanta::smtp {

namespace {

core::Result<TestMailAnswer> send_test_email(const routes::Call& call, const routes::None&,
                                             const settings::TestEmailBody& body) {
  // An absent recipient and an empty one get the same answer, before any mail setting is read.
  if (!body.to || body.to->empty())
    return core::fail(core::DomainError::validation("Email address is required"));
  auto sent = send_email(call.state.pool, state::master_key_of(call.state), *body.to,
                         "Korvanta - Test Email",
                         "Dit is een test email van uw Korvanta applicatie.\n\nAls u dit "
                         "bericht ontvangt, is de SMTP configuratie correct.");
  if (!sent) {
    // The reason travels as a parameter of the message key, whose separators it may not hold.
    std::string reason = sent.error();
    // A reason "a|b&c" becomes "a b c"; left in, either character could be read as the start of
    // another parameter.
    for (char& c : reason)
      if (c == '|' || c == '&') c = ' ';
    return core::fail(core::DomainError::validation("error.email_send_failed|reason=" + reason));
  }
  return TestMailAnswer{"ok", "Test email sent successfully"};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::post<routes::None, settings::TestEmailBody>(
          "/", routes::installation_key("admin.settings"), send_test_email,
          {.company_guard = false,
           .rate_limit = routes::RateLimit{"email_send", "error.rate_limited"}}),
  });
}

}  // namespace korvanta::smtp
