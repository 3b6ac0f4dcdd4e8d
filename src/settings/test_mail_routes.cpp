/*
 * Sends a fixed test mail to the address in the request, so that an administrator can try the SMTP
 * settings. The route row asks for the installation-wide admin.settings permission and names a
 * rate limit; the handler checks the address for presence and passes the rest to smtp::send_email.
 */
#include "settings/routes.h"

#include "routes/route.h"
#include "settings/test_mail_records.h"
#include "smtp/send_email.h"
#include "state/app_state.h"

namespace korvanta::settings {

namespace {

core::Result<TestMailAnswer> send_test_email(const routes::Call& call, const routes::None&,
                                             const TestEmailBody& body) {
  // A missing address and an empty one get the same answer.
  if (!body.to || body.to->empty())
    return core::fail(core::DomainError::validation("Email address is required"));
  auto sent = smtp::send_email(call.state.pool, state::master_key_of(call.state), *body.to,
                               "Korvanta - Test Email",
                               "Dit is een test email van uw Korvanta applicatie.\n\nAls u dit "
                               "bericht ontvangt, is de SMTP configuratie correct.");
  if (!sent) {
    // The reason travels as a parameter of the message key, whose separators it may not hold.
    std::string reason = sent.error().text();
    // A reason "a|b&c" goes out as "a b c".
    for (char& c : reason)
      if (c == '|' || c == '&') c = ' ';
    return core::fail(core::DomainError::validation("error.email_send_failed|reason=" + reason));
  }
  return TestMailAnswer{"ok", "Test email sent successfully"};
}

}  // namespace

http::Router test_mail_routes(const state::AppState& state) {
  // TestEmailBody names no company, so the company guard is off and the permission is asked for
  // the installation.
  return routes::table(state, {
      routes::post<routes::None, TestEmailBody>(
          "/", routes::installation_key("admin.settings"), send_test_email,
          {.company_guard = false,
           .rate_limit = routes::RateLimit{"email_send", "error.rate_limited"}}),
  });
}

}  // namespace korvanta::settings
