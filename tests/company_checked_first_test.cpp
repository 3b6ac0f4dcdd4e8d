// A route that stores something for a company answers error.invalid_company_id for a company
// that does not exist before it judges anything of its body against the company's data; the
// routes that make a company are not held to it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

class CompanyCheckedFirst : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    admin_ = server_.login(server_.add_user("root", "default", "Admin"));
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEMO', 'Memoriaal', 'Memorial')");
  }
  std::string count(const std::string& sql) {
    auto row = server_.pool().fetch_one("SELECT CAST(COUNT(*) AS TEXT) " + sql);
    return row ? row->text(0).value_or("?") : "?";
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(CompanyCheckedFirst, AStoreForACompanyThatDoesNotExistIsRefusedForThat) {
  const json lines = json::parse(
      R"([{"account_id":"4300","description":"Huur","amount":"10.00","debit_credit":"Debit"},
          {"account_id":"1100","description":"Bank","amount":"10.00","debit_credit":"Credit"}])");
  struct Case {
    std::string method, path;
    json body;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/v1/templates?company_id=GEEN",
       {{"company_id", "GEEN"}, {"name", "Huur"}, {"journal_id", "MEMO"}, {"lines", lines}}},
      {"POST", "/api/v1/settings?company_id=GEEN", {{"key", "memo_journal"}, {"value", "MEMO"}}},
      {"POST", "/api/v1/settings?company_id=GEEN", {{"key", "fx_journal_id"}, {"value", "MEMO"}}},
      {"POST", "/api/v1/integrations?company_id=GEEN",
       {{"provider", "mollie"}, {"name", "Mollie"}, {"credentials", {{"api_key", "test_x"}}},
        {"config", json::object()}, {"sync_journal_id", "MEMO"}}},
      {"DELETE", "/api/v1/templates/delete?company_id=GEEN&id=t1", nullptr},
      // A route that guards its companies itself holds the company it stores for to the same.
      {"POST", "/api/v1/account-rules/copy-from-company",
       {{"source_company_id", "A"}, {"target_company_id", "GEEN"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    auto r = server_.request(c.method, c.path, admin_, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(json::parse(r.body).value("error_key", ""), "error.invalid_company_id") << r.body;
  }
  EXPECT_EQ(count("FROM settings WHERE company_id = 'GEEN'"), "0");
  EXPECT_EQ(count("FROM integrations WHERE company_id = 'GEEN'"), "0");

  // For a company that exists the body is judged as before: the journal inside the save.
  auto refused = server_.request("POST", "/api/v1/settings?company_id=A", admin_,
                                 json{{"key", "memo_journal"}, {"value", "NOPE"}}.dump());
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::parse(refused.body).value("error", ""),
            "memo_journal 'NOPE' is not a journal of the company");
  auto saved = server_.request("POST", "/api/v1/settings?company_id=A", admin_,
                               json{{"key", "memo_journal"}, {"value", "MEMO"}}.dump());
  EXPECT_EQ(saved.status, 200) << saved.body;

  // Reading a company that does not exist is not refused for it, and making one is not held.
  EXPECT_EQ(server_.get("/api/v1/templates?company_id=GEEN", admin_).status, 200);
  auto made = server_.post("/api/v1/companies", R"({"id":"GEEN","name":"Nieuw"})", admin_);
  EXPECT_EQ(made.status, 200) << made.body;
}

}  // namespace
}  // namespace korvanta
