/*
 * Fetches one month of payroll totals from a JSON service and stores it as an event. Each provider
 * opens a session from the credentials and configuration, takes the period after the last cursor
 * and builds the address for it; sync_month then does the part they share. What differs between
 * the services is kept in the address and in a table of member names. Connection tests use the
 * same session but read nothing from the body. Errors travel back as values, and the first one
 * ends the call.
 */
#include "integrations/payroll/rest_providers.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/payroll/payroll.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations {

namespace {

using json = nlohmann::ordered_json;
constexpr std::chrono::seconds kTimeLimit{20};

// The key and a client whose error texts name the status only: these services' error bodies are
// not quoted.
std::expected<BearerSession, IntegrationError> open(const SyncContext& ctx, std::string service,
                                                    std::string_view fixed_base) {
  // The key is looked up before the base address, so with both wrong the missing key is the one
  // reported.
  auto key = required_credential(ctx.credentials, "api_key");
  if (!key) return std::unexpected(key.error());
  auto base = provider_base_url(ctx.config, fixed_base);
  if (!base) return std::unexpected(base.error());
  BearerSession session{std::move(*key), ProviderClient(std::move(service), std::move(*base),
                                                        kTimeLimit)};
  session.client.quote_bodies(false);
  return session;
}

// A configured administration number that is a non-empty text.
std::optional<std::string> non_empty(const OptText& text) {
  // An empty text counts as missing. Otherwise it would reach the address as an empty path part,
  // such as "/companies//payruns/2024-05/totals".
  if (text && !text->empty()) return *text;
  return std::nullopt;
}

// A connection test: GET of `target`; 401 is the refused key, another status outside 2xx names
// the endpoint and the status.
std::expected<void, IntegrationError> check(const BearerSession& session,
                                            const std::string& endpoint, const std::string& target,
                                            std::string_view refused) {
  // Only a failed exchange ends here. An answer with an error status is still an answer and is
  // sorted out below.
  auto answer = session.client.exchange({"GET", endpoint, target, session.auth(), {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) return {};
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(std::string(refused)));
  // The error is given the endpoint's short name and not the target, which may contain the
  // customer's own number.
  return std::unexpected(session.client.status_error(endpoint, *answer));
}

// The answer members of the totals, in the order of PayrollTotals' amounts, and the count.
struct TotalsMembers {
  // The position ties a name to its amount: sync_month writes entry i to field i. Swapping two
  // names still compiles but books the amounts on the wrong accounts.
  std::array<const char*, 7> amounts;
  const char* employee_count;
};

constexpr TotalsMembers kLoketMembers{
    {"grossSalary", "employerSocialContributions", "employerPensionContribution",
     "holidayAllowanceAccrual", "wageTax", "totalPensionContribution", "netSalary"},
    "employeeCount"};
// Same order under this service's names: index 4 is the wage tax, "payrollTax" here and "wageTax"
// in the table above.
constexpr TotalsMembers kEmployesMembers{
    {"grossWages", "employerContributions", "employerPension", "holidayPayReservation",
     "payrollTax", "pensionTotal", "netPayable"},
    "employeeCount"};

// Fetches the period's totals and stores them.
std::expected<SyncResult, IntegrationError> sync_month(
    const SyncContext& ctx, const BearerSession& session, std::string_view provider,
    const std::string& administration, const payroll::Period& period, const std::string& endpoint,
    const std::string& target, const TotalsMembers& members) {
  // This step has no failure of its own: a configuration that does not read gives the default
  // accounts.
  auto accounts = payroll::read_booking_config(ctx);
  auto answer = payroll::fetch_month(session, endpoint, target);
  if (!answer) return std::unexpected(answer.error());
  // The outer result holds an error, the inner one tells whether the month is there. A month that
  // is not there yet is a normal outcome and not a failed sync.
  if (!*answer) return payroll::period_not_available(ctx);
  // Refers into the answer, which must stay alive until the payload has been written out below.
  const json& body = **answer;
  payroll::PayrollTotals totals;
  // Must stay in the order of TotalsMembers::amounts and have as many entries, since one index
  // walks both.
  core::Decimal* fields[] = {&totals.gross_wages,     &totals.employer_social_charges,
                             &totals.employer_pension, &totals.holiday_allowance_accrual,
                             &totals.wage_tax,        &totals.pension_total,
                             &totals.net_wages};
  for (std::size_t i = 0; i < members.amounts.size(); ++i) {
    *fields[i] = payroll::read_decimal(body, members.amounts[i]);
    // An amount that does not read has become 0 above, which would look like a real zero. The
    // first such member's name is kept with the totals, so the two can be told apart; later ones
    // do not replace it.
    if (!totals.unread_amount && !payroll::amount_reads(body, members.amounts[i]))
      totals.unread_amount = std::string(members.amounts[i]);
  }
  totals.employee_count = payroll::read_count(body, members.employee_count);
  totals.year = period.year;
  // The month is 1 to 12, so the narrowing loses nothing.
  totals.month = static_cast<std::uint8_t>(period.month);
  // Compact, in the member order of the answer. Without the replace handler, dump throws on a text
  // that is not valid UTF-8; with it the bad bytes become the replacement character.
  std::string payload = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return payroll::store_month_event(ctx, provider, administration, period, totals, accounts,
                                    std::move(payload));
}

}  // namespace

namespace loket {

std::vector<FieldSpec> LoketProvider::credential_fields() const {
  auto key = FieldSpec::password("api_key", "integrations.field.api_key");
  key.help_key = "integrations.help.loket_api_key";
  return {key};
}

std::vector<FieldSpec> LoketProvider::config_fields() const {
  auto admin = FieldSpec::text("salary_administration_id",
                               "integrations.field.salary_administration_id");
  admin.help_key = "integrations.help.salary_administration_id";
  std::vector<FieldSpec> out{admin};
  for (auto& f : payroll::account_fields(true)) out.push_back(std::move(f));
  return out;
}

// Asks for the key's own account, so it can succeed before an administration number is filled in.
// Only the sync needs that number.
std::expected<void, IntegrationError> LoketProvider::test_connection(const SyncContext& ctx) const {
  auto session = open(ctx, "Loket", kBaseUrl);
  if (!session) return std::unexpected(session.error());
  return check(*session, "/me", "/me", "Loket API-key afgewezen (401)");
}

std::expected<SyncResult, IntegrationError> LoketProvider::sync(const SyncContext& ctx) const {
  auto session = open(ctx, "Loket", kBaseUrl);
  // Comes before the administration check, so a missing key is reported ahead of a missing number.
  if (!session) return std::unexpected(session.error());
  auto admin = non_empty(read_config<LoketConfig>(ctx.integration_id, ctx.config)
                             .value.salary_administration_id);
  if (!admin) return std::unexpected(IntegrationError::config("salary_administration_id missing"));
  // Without a cursor this is the month before today, so a first sync fetches one month and no
  // older history.
  auto period = payroll::next_period(ctx.last_cursor);
  // The number is typed in by a user, so it is encoded to stay one path part. For administration
  // 42 and May 2024 this gives "/salaryadministrations/42/monthly-totals?year=2024&month=05".
  auto target = fmt::format("/salaryadministrations/{}/monthly-totals?year={}&month={:02}",
                            url_encode(*admin), period.year, period.month);
  return sync_month(ctx, *session, "loket", *admin, period, "/monthly-totals", target,
                    kLoketMembers);
}

}  // namespace loket

namespace employes {

std::vector<FieldSpec> EmployesProvider::credential_fields() const {
  auto key = FieldSpec::password("api_key", "integrations.field.api_key");
  key.help_key = "integrations.help.employes_api_key";
  return {key};
}

std::vector<FieldSpec> EmployesProvider::config_fields() const {
  auto company = FieldSpec::text("company_id", "integrations.employes.field.company_id");
  company.help_key = "integrations.employes.help.company_id";
  std::vector<FieldSpec> out{company};
  // The account fields follow the company number, so the form shows that first.
  for (auto& f : payroll::account_fields(false)) out.push_back(std::move(f));
  return out;
}

namespace {
// Used by both the connection test and the sync, so a missing or empty number gives the same
// configuration error in either.
std::expected<std::string, IntegrationError> company_of(const SyncContext& ctx) {
  auto company =
      non_empty(read_config<EmployesConfig>(ctx.integration_id, ctx.config).value.company_id);
  if (!company) return std::unexpected(IntegrationError::config("company_id missing"));
  return *company;
}
}  // namespace

std::expected<void, IntegrationError> EmployesProvider::test_connection(
    const SyncContext& ctx) const {
  // Looked up only for its error, so that a missing key is reported before a missing company;
  // open() fetches the key again for the session. A base address that is refused comes last.
  auto key = required_credential(ctx.credentials, "api_key");
  if (!key) return std::unexpected(key.error());
  auto company = company_of(ctx);
  if (!company) return std::unexpected(company.error());
  auto session = open(ctx, "Employes", kBaseUrl);
  if (!session) return std::unexpected(session.error());
  // The company is part of the address, so this tests the number as well as the key: a 401 blames
  // the key, another status outside 2xx is reported as it came.
  return check(*session, "/companies", "/companies/" + url_encode(*company),
               "Employes API-key afgewezen (401)");
}

std::expected<SyncResult, IntegrationError> EmployesProvider::sync(const SyncContext& ctx) const {
  // Same order of checks as the connection test, so both report the same problem first.
  auto key = required_credential(ctx.credentials, "api_key");
  if (!key) return std::unexpected(key.error());
  auto company = company_of(ctx);
  if (!company) return std::unexpected(company.error());
  auto session = open(ctx, "Employes", kBaseUrl);
  if (!session) return std::unexpected(session.error());
  auto period = payroll::next_period(ctx.last_cursor);
  // Year and month form one path part here: company 42 and May 2024 give
  // "/companies/42/payruns/2024-05/totals".
  auto target = fmt::format("/companies/{}/payruns/{}-{:02}/totals", url_encode(*company),
                            period.year, period.month);
  return sync_month(ctx, *session, "employes", *company, period, "/payruns", target,
                    kEmployesMembers);
}

}  // namespace employes

}  // namespace korvanta::integrations
