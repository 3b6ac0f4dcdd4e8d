#pragma once
// The fixture of the provider tests that run against loopback stand-ins through the sync runner
// and the integration routes of the product's router: company A, a bookkeeper signed in, the
// journals BANK and VERK. Test binaries only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "db/fetch.h"
#include "integrations/context.h"
#include "integrations/sync.h"

namespace korvanta::testing {

struct EventLine {
  std::string line;
};
struct FirstColumn {
  std::optional<std::string> value;
};

}  // namespace korvanta::testing

namespace korvanta {
template <>
inline constexpr auto db::row_schema<testing::EventLine> =
    db::row(db::req(&testing::EventLine::line, "line"));
template <>
inline constexpr auto db::row_schema<testing::FirstColumn> =
    db::row(db::opt(&testing::FirstColumn::value, "value"));
}  // namespace korvanta

namespace korvanta::testing {

// Provider time limits of these binaries: 1.5 s (read once, before the first provider request).
inline const bool kShortProviderLimits =
    (::setenv("KORVANTA_PROVIDER_TIMEOUT_MS", "1500", 1), true);

class ProviderRoutesTest : public ::testing::Test {
 protected:
  using json = nlohmann::ordered_json;

  void SetUp() override {
    server_.add_company("A", "Acme BV");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'BANK', 'Bank', 'Bank'), ('A', 'VERK', 'Verkoop', 'Sales')");
    // The accounts the providers' drafts book on: bank, provider balances, debtors, fees,
    // revenue, VAT.
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('A', '1100', 'Bank', 'Balance'), ('A', '1105', 'Mollie', 'Balance'), "
                 "('A', '1106', 'Stripe', 'Balance'), ('A', '1300', 'Debiteuren', 'Balance'), "
                 "('A', '1600', 'BTW', 'Balance'), ('A', '4310', 'Kosten', 'ProfitLoss'), "
                 "('A', '8000', 'Omzet', 'ProfitLoss')");
  }
  json post(const std::string& target, const json& body = json::object()) {
    auto r = server_.request("POST", target, boek_, body.dump());
    last_status_ = r.status;
    return json::parse(r.body, nullptr, false);
  }
  std::string create(const std::string& provider, const json& credentials, const json& config,
                     bool sandbox = true, const std::string& journal = "BANK") {
    auto r = post("/api/v1/integrations?company_id=A",
                  {{"provider", provider}, {"name", provider + std::to_string(++n_)},
                   {"credentials", credentials}, {"config", config}, {"sandbox", sandbox},
                   {"sync_journal_id", journal}});
    EXPECT_EQ(last_status_, 200) << r.dump();
    return r.value("id", "");
  }
  std::expected<integrations::SyncResult, integrations::IntegrationError> run(
      const std::string& id) {
    return integrations::sync::run_sync(*server_.state().integrations, id, "A", "manual");
  }
  std::string rows(const std::string& id) {
    auto all = db::fetch_records<EventLine>(
        server_.pool(),
        "SELECT external_id || ' ' || event_type || ' ' || COALESCE(match_status, '-') AS line "
        "FROM integration_events WHERE integration_id = ?1 ORDER BY external_id, event_type",
        {id});
    std::string out;
    for (const auto& r : all.value()) out += r.line + "\n";
    return out;
  }
  // The first column of the first row: "<null>" for NULL or no row, "?" when it is no text or
  // the statement fails.
  std::string text(const std::string& sql, db::Params params = {}) {
    std::string out = "<null>";
    auto read = db::each_record<FirstColumn>(server_.pool(), sql, params, [&](FirstColumn c) {
      out = std::move(c.value).value_or("<null>");
      return false;
    });
    return read ? out : "?";
  }

  TestServer server_;
  Caller boek_;
  int last_status_ = 0;
  int n_ = 0;
};

}  // namespace korvanta::testing
