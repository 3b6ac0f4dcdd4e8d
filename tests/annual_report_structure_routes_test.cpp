// The annual report's section tree and account mappings over real HTTP behind the real
// middlewares on a real database file: create, merge, delete with mappings and reorder with
// their refusals, and the one-section-per-account rule of the single and bulk saves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/database.h"
#include "testing/http_client.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

class AnnualReportStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    clerk_ = server_.login(server_.add_user("klerk", "A", "Boekhouder"));
    reader_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
  }
  RawResponse send(const std::string& method, const std::string& path, const Caller& who,
                   const json& body = nullptr) {
    return server_.request(method, "/api/v1/annual-report" + path, who,
                           body.is_null() ? "" : body.dump());
  }
  std::int64_t create(const std::string& company, const std::string& parent,
                      const std::string& label, std::int64_t sort = 0) {
    auto r = send("POST", "/sections?company_id=" + company, admin_,
                  {{"company_id", company}, {"parent", parent}, {"label", label},
                   {"sort_order", sort}});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("id").get<std::int64_t>();
  }
  // "section:account" of every mapping of the company, by account.
  std::vector<std::string> placed(const std::string& company) {
    std::vector<std::string> out;
    auto rows = server_.pool().fetch_all(
        "SELECT section_id || ':' || account_id FROM annual_report_section_accounts WHERE "
        "company_id = ?1 ORDER BY account_id, section_id",
        {company});
    for (const auto& r : *rows) out.push_back(*r.text(0));
    return out;
  }
  static void expect_error(const RawResponse& r, int status, const std::string& part) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.body.find(part), std::string::npos) << r.body;
  }

  testing::TestServer server_;
  Caller admin_, clerk_, reader_;
};

TEST_F(AnnualReportStructure, SectionsAreCreatedMergedDeletedAndReordered) {
  auto created = send("POST", "/sections?company_id=A", clerk_,
                      {{"company_id", "A"}, {"parent", "pl_revenue"}, {"label", " Omzet "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto revenue = json::parse(created.body).at("id").get<std::int64_t>();
  EXPECT_EQ(created.body, R"({"status":"created","id":)" + std::to_string(revenue) + "}");
  const auto costs = create("A", "pl_cost_of_sales", "Kostprijs", 5);
  const auto other = create("B", "pl_revenue", "Omzet B");

  auto list = send("GET", "/sections?company_id=A", reader_);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.body,
            R"([{"id":)" + std::to_string(costs) +
                R"(,"company_id":"A","parent":"pl_cost_of_sales","sort_order":5,"label":"Kostprijs","show_detail":true,"calculated":false,"calculated_formula":null},)"
                R"({"id":)" + std::to_string(revenue) +
                R"(,"company_id":"A","parent":"pl_revenue","sort_order":0,"label":" Omzet ","show_detail":true,"calculated":false,"calculated_formula":null}])");
  EXPECT_EQ(send("GET", "/sections?company_id=A&parent=Balance", admin_).body, "[]");

  const std::string groups =
      "balance_assets, balance_liabilities, pl_revenue, pl_cost_of_sales, pl_expenses, "
      "pl_financial, pl_tax";
  struct Case {
    std::string method, path;
    json body;
    const Caller* who;
    int status;
    std::string part;
  } cases[] = {
      // The body checks come before the guards: B is not the clerk's company.
      {"POST", "/sections?company_id=A",
       {{"company_id", "B"}, {"parent", "Balance_assets"}, {"label", "x"}}, &clerk_,
       400, "Invalid parent 'Balance_assets' (must be one of: " + groups + ")"},
      {"POST", "/sections?company_id=A",
       {{"company_id", "A"}, {"parent", "pl_tax"}, {"label", " \u3000 "}}, &clerk_, 400,
       "error.annual_report.label_required"},
      {"POST", "/sections?company_id=A", {{"company_id", "B"}, {"parent", "pl_tax"}, {"label", "x"}},
       &clerk_, 403, "error.access_denied.company"},
      {"PUT", "/sections/update?company_id=A", {{"id", revenue}, {"company_id", "A"}, {"label", ""}},
       &clerk_, 400, "label is required"},
      {"PUT", "/sections/update?company_id=A",
       {{"id", revenue}, {"company_id", "A"}, {"parent", "tax"}}, &clerk_, 400, "Invalid parent 'tax'"},
      {"PUT", "/sections/update?company_id=A",
       {{"id", other}, {"company_id", "A"}, {"parent", "tax"}}, &clerk_, 404,
       "AnnualReportSection '" + std::to_string(other) + "' not found"},
      {"DELETE", "/sections/delete?company_id=A&id=" + std::to_string(other), nullptr, &clerk_, 404,
       "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    expect_error(send(c.method, c.path, *c.who, c.body), c.status, c.part);
  }

  // A merge keeps what the body leaves out; null keeps the formula, "" stores "".
  server_.exec("UPDATE annual_report_sections SET calculated_formula = 'a - b' WHERE id = ?1",
               {revenue});
  auto upd = send("PUT", "/sections/update?company_id=A", clerk_,
                  {{"id", revenue}, {"company_id", "A"}, {"parent", "pl_expenses"},
                   {"show_detail", false}, {"calculated_formula", nullptr}});
  EXPECT_EQ(upd.body, R"({"status":"updated","id":)" + std::to_string(revenue) + "}");
  auto one = json::parse(send("GET", "/sections?company_id=A&parent=pl_expenses", clerk_).body);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].at("label"), " Omzet ");
  EXPECT_EQ(one[0].at("show_detail"), false);
  EXPECT_EQ(one[0].at("calculated_formula"), "a - b");
  send("PUT", "/sections/update?company_id=A", clerk_,
       {{"id", revenue}, {"company_id", "A"}, {"calculated_formula", ""}});
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE id = ?1 AND "
                           "calculated_formula = ''",
                           {revenue}),
            1);

  // Reorder: one transaction; another company's id is counted and left alone.
  auto re = send("POST", "/sections/reorder?company_id=A", clerk_,
                 {{"company_id", "A"},
                  {"items", {{{"id", costs}, {"sort_order", 9}}, {{"id", other}, {"sort_order", 7}}}}});
  EXPECT_EQ(re.body, R"({"status":"reordered","count":2})");
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT sort_order FROM annual_report_sections WHERE id = ?1", {costs}),
            9);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT sort_order FROM annual_report_sections WHERE id = ?1", {other}),
            0);

  // Delete takes the section's mappings with it.
  server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) "
               "VALUES (?1, 'A', '8000')",
               {costs});
  auto del = send("DELETE", "/sections/delete?company_id=A&id=" + std::to_string(costs), clerk_);
  EXPECT_EQ(del.body, R"({"status":"deleted","id":)" + std::to_string(costs) + "}");
  EXPECT_TRUE(placed("A").empty());
  expect_error(send("DELETE", "/sections/delete?company_id=A&id=" + std::to_string(costs), clerk_),
               404, "not found");
  EXPECT_EQ(send("GET", "/sections/update?company_id=A", admin_).status, 405);
}

TEST_F(AnnualReportStructure, AnAccountSitsInOneSectionAndBulkSavesAreAllOrNothing) {
  const auto s1 = create("A", "pl_revenue", "Omzet");
  const auto s2 = create("A", "pl_expenses", "Kosten");
  const auto foreign = create("B", "pl_revenue", "Omzet B");

  auto add = send("POST", "/sections/accounts?company_id=A", clerk_,
                  {{"company_id", "A"}, {"section_id", s1}, {"account_id", " 8000"},
                   {"sub_label", "Binnenland"}, {"sort_order", 3}});
  EXPECT_EQ(add.body,
            R"({"status":"added","section_id":)" + std::to_string(s1) + R"(,"account_id":" 8000"})");
  send("POST", "/sections/accounts?company_id=A", clerk_,
       {{"company_id", "A"}, {"section_id", s1}, {"account_id", "200"}, {"sort_order", 3}});
  auto listed = send("GET", "/sections/accounts?company_id=A&section_id=" + std::to_string(s1),
                     reader_);
  EXPECT_EQ(listed.body,
            R"([{"section_id":)" + std::to_string(s1) +
                R"(,"company_id":"A","account_id":" 8000","sub_label":"Binnenland","sort_order":3},)"
                R"({"section_id":)" + std::to_string(s1) +
                R"(,"company_id":"A","account_id":"200","sub_label":null,"sort_order":3}])");

  // Moving the account leaves one row, in the new section; a resave clears what it omits.
  send("POST", "/sections/accounts?company_id=A", clerk_,
       {{"company_id", "A"}, {"section_id", s2}, {"account_id", " 8000"}, {"sub_label", "x"}});
  send("POST", "/sections/accounts?company_id=A", clerk_,
       {{"company_id", "A"}, {"section_id", s2}, {"account_id", " 8000"}});
  EXPECT_EQ(placed("A"), (std::vector<std::string>{std::to_string(s2) + ": 8000",
                                                   std::to_string(s1) + ":200"}));
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_section_accounts WHERE account_id "
                           "= ' 8000' AND sub_label IS NULL AND sort_order = 0"),
            1);

  const auto before = placed("A");
  struct Case {
    std::string path;
    json body;
    int status;
    std::string part;
  } cases[] = {
      {"/sections/accounts", {{"company_id", "A"}, {"section_id", s1}, {"account_id", "  "}}, 400,
       "account_id is required"},
      {"/sections/accounts", {{"company_id", "A"}, {"section_id", foreign}, {"account_id", "1"}},
       404, "AnnualReportSection '" + std::to_string(foreign) + "' not found"},
      // A blank account anywhere refuses before any write.
      {"/sections/accounts/bulk",
       {{"company_id", "A"},
        {"mappings", {{{"section_id", s1}, {"account_id", "1"}}, {{"section_id", s1}, {"account_id", ""}}}}},
       400, "account_id is required"},
      // The third item's section is missing: the first two are undone.
      {"/sections/accounts/bulk",
       {{"company_id", "A"},
        {"mappings", {{{"section_id", s1}, {"account_id", "1"}}, {{"section_id", s1}, {"account_id", "200"}},
                      {{"section_id", 999999}, {"account_id", "3"}}}}},
       404, "AnnualReportSection '999999' not found"},
      {"/sections/accounts/bulk",
       {{"company_id", "A"},
        {"mappings", {{{"section_id", s2}, {"account_id", "200"}},
                      {{"section_id", s1}, {"company_id", "B"}, {"account_id", "4"}}}}},
       403, "error.access_denied.company"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    expect_error(send("POST", c.path + "?company_id=A", clerk_, c.body), c.status, c.part);
  }
  EXPECT_EQ(placed("A"), before);

  // A later item for the same account wins; an empty company counts as absent.
  auto bulk = send("POST", "/sections/accounts/bulk?company_id=A", clerk_,
                   {{"company_id", "A"},
                    {"mappings", {{{"section_id", s1}, {"account_id", "9"}},
                                  {{"section_id", s2}, {"company_id", ""}, {"account_id", "9"}}}}});
  EXPECT_EQ(bulk.body, R"({"status":"applied","count":2})");
  EXPECT_EQ(placed("A").back(), std::to_string(s2) + ":9");
  EXPECT_EQ(send("POST", "/sections/accounts/bulk?company_id=A", clerk_,
                 {{"company_id", "A"}, {"mappings", json::array()}})
                .body,
            R"({"status":"applied","count":0})");

  auto removed = send("DELETE", "/sections/accounts/delete?company_id=A&section_id=" +
                                    std::to_string(s2) + "&account_id=9",
                      clerk_);
  EXPECT_EQ(removed.body, R"({"status":"removed"})");
  expect_error(send("DELETE", "/sections/accounts/delete?company_id=A&section_id=" +
                                  std::to_string(s2) + "&account_id=9",
                    clerk_),
               404, "AnnualReportSectionAccount '" + std::to_string(s2) + "/9' not found");
}

}  // namespace
}  // namespace korvanta
