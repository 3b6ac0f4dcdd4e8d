// The annual report's section tree and account mappings over real HTTP behind the real
// middlewares on a real database file: create, merge, delete with mappings and reorder with
// their refusals, and the one-section-per-account rule of the single and bulk saves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Two companies let the tests show that a caller of A can neither reach nor change what belongs to
// B. The clerk writes for A, the reader only reads, and the admin of company default also works in
// B. The fixtures for the configuration document and the ledger build on this one.
class AnnualReportStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    clerk_ = server_.login(server_.add_user("klerk", "A", "Boekhouder"));
    reader_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
  }
  // The path carries its own query string. A null body is sent as an empty one, so this helper
  // cannot send the literal JSON null. Bodies are built with the ordered json type, so members
  // travel in the order written and parsed replies dump back in the order received.
  RawResponse send(const std::string& method, const std::string& path, const Caller& who,
                   const json& body = nullptr) {
    return server_.request(method, "/api/v1/annual-report" + path, who,
                           body.is_null() ? "" : body.dump());
  }
  // Creates the section as admin, so it works for both companies. If the reply has no id, at()
  // throws and the test ends there instead of going on with a made-up id.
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
    // The ids are compared as text, so a leading space sorts before digits: " 8000" comes ahead of
    // "200", and "200" ahead of "9". The expected lists further down rely on that order.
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
  // The label keeps its outer spaces when stored, as the listing below shows. Fields left out of
  // the body take defaults there: sort_order 0, show_detail true and no formula.
  auto created = send("POST", "/sections?company_id=A", clerk_,
                      {{"company_id", "A"}, {"parent", "pl_revenue"}, {"label", " Omzet "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto revenue = json::parse(created.body).at("id").get<std::int64_t>();
  EXPECT_EQ(created.body, R"({"status":"created","id":)" + std::to_string(revenue) + "}");
  const auto costs = create("A", "pl_cost_of_sales", "Kostprijs", 5);
  const auto other = create("B", "pl_revenue", "Omzet B");

  auto list = send("GET", "/sections?company_id=A", reader_);
  ASSERT_EQ(list.status, 200) << list.body;
  // The parent decides the order before sort_order does: the cost section comes first with
  // sort_order 5 and the higher id, while the revenue section has 0. B's section does not appear
  // in A's list.
  EXPECT_EQ(list.body,
            R"([{"id":)" + std::to_string(costs) +
                R"(,"company_id":"A","parent":"pl_cost_of_sales","sort_order":5,"label":"Kostprijs","show_detail":true,"calculated":false,"calculated_formula":null},)"
                R"({"id":)" + std::to_string(revenue) +
                R"(,"company_id":"A","parent":"pl_revenue","sort_order":0,"label":" Omzet ","show_detail":true,"calculated":false,"calculated_formula":null}])");
  // As a filter, an unknown parent simply finds nothing; it is refused only when a section is
  // written.
  EXPECT_EQ(send("GET", "/sections?company_id=A&parent=Balance", admin_).body, "[]");

  const std::string groups =
      "balance_assets, balance_liabilities, pl_revenue, pl_cost_of_sales, pl_expenses, "
      "pl_financial, pl_tax";
  // One refused request with its caller, the expected status and a part of the reply. The two
  // updates with parent "tax" show the order of checks: A's own section gives 400 for the parent,
  // but B's section gives 404, so the section is looked up within the company first.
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
  // The requests share one database and run in order. Each must be refused without a change, since
  // the steps after the loop go on using the same sections. The trace names the failing case by
  // method, path and body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    expect_error(send(c.method, c.path, *c.who, c.body), c.status, c.part);
  }

  // A merge keeps what the body leaves out; null keeps the formula, "" stores "".
  server_.exec("UPDATE annual_report_sections SET calculated_formula = 'a - b' WHERE id = ?1",
               {revenue});
  // The body names a new parent, a new show_detail and a null formula, and says nothing about the
  // label. The label and the formula "a - b" must therefore survive the move to pl_expenses.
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
  // Checked in the table itself, where an empty string and NULL are different values: the
  // condition = '' does not hold for NULL.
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
  // The helper returns the single integer its query yields, so it reads a sort_order here as well
  // as it reads a row count elsewhere.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT sort_order FROM annual_report_sections WHERE id = ?1", {costs}),
            9);
  // Still the 0 it was created with, not the requested 7, although the reply counted this item.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT sort_order FROM annual_report_sections WHERE id = ?1", {other}),
            0);

  // Delete takes the section's mappings with it.
  server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) "
               "VALUES (?1, 'A', '8000')",
               {costs});
  auto del = send("DELETE", "/sections/delete?company_id=A&id=" + std::to_string(costs), clerk_);
  EXPECT_EQ(del.body, R"({"status":"deleted","id":)" + std::to_string(costs) + "}");
  // The mapping on 8000 was the only one of company A, so an empty list proves that it went away
  // together with its section.
  EXPECT_TRUE(placed("A").empty());
  // Deleting the same section again is an error, not a silent success.
  expect_error(send("DELETE", "/sections/delete?company_id=A&id=" + std::to_string(costs), clerk_),
               404, "not found");
  // The path exists for PUT only, so another method gets 405 and not 404.
  EXPECT_EQ(send("GET", "/sections/update?company_id=A", admin_).status, 405);
}

TEST_F(AnnualReportStructure, AnAccountSitsInOneSectionAndBulkSavesAreAllOrNothing) {
  const auto s1 = create("A", "pl_revenue", "Omzet");
  const auto s2 = create("A", "pl_expenses", "Kosten");
  const auto foreign = create("B", "pl_revenue", "Omzet B");

  // The account id begins with a space on purpose. It is stored and echoed exactly as sent, so "
  // 8000" and "8000" would be two different accounts.
  auto add = send("POST", "/sections/accounts?company_id=A", clerk_,
                  {{"company_id", "A"}, {"section_id", s1}, {"account_id", " 8000"},
                   {"sub_label", "Binnenland"}, {"sort_order", 3}});
  EXPECT_EQ(add.body,
            R"({"status":"added","section_id":)" + std::to_string(s1) + R"(,"account_id":" 8000"})");
  send("POST", "/sections/accounts?company_id=A", clerk_,
       {{"company_id", "A"}, {"section_id", s1}, {"account_id", "200"}, {"sort_order", 3}});
  auto listed = send("GET", "/sections/accounts?company_id=A&section_id=" + std::to_string(s1),
                     reader_);
  // Both mappings have sort_order 3. The expected order is that of the ids as text, where the
  // space comes before "2"; as numbers, 200 would come first. A sub_label that was not sent is
  // listed as null.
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
  // The resave sent neither sub_label nor sort_order, so the "x" of the save before it is gone and
  // the order is 0. Unlike the update of a section, saving a mapping replaces the whole row.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_section_accounts WHERE account_id "
                           "= ' 8000' AND sub_label IS NULL AND sort_order = 0"),
            1);

  // The state that every refused save below must leave untouched: " 8000" in s2 and "200" in s1.
  const auto before = placed("A");
  // One refused save: the route, its body, the status and a part of the message. In the last case
  // an item names its own company, which is checked apart from the company of the body, so a valid
  // first item does not help.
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
  // Comparing once after the loop is enough. If any refused bulk save had kept its earlier items,
  // account "1" would now be in the list or "200" would have moved to s2.
  EXPECT_EQ(placed("A"), before);

  // A later item for the same account wins; an empty company counts as absent.
  auto bulk = send("POST", "/sections/accounts/bulk?company_id=A", clerk_,
                   {{"company_id", "A"},
                    {"mappings", {{{"section_id", s1}, {"account_id", "9"}},
                                  {{"section_id", s2}, {"company_id", ""}, {"account_id", "9"}}}}});
  // The count is the number of items processed, not of rows left: two items for account 9 end as
  // one mapping.
  EXPECT_EQ(bulk.body, R"({"status":"applied","count":2})");
  // As text "9" sorts after " 8000" and "200", so the new mapping is the last entry, and its
  // section is the one of the later item.
  EXPECT_EQ(placed("A").back(), std::to_string(s2) + ":9");
  // An empty list is a valid save that changes nothing.
  EXPECT_EQ(send("POST", "/sections/accounts/bulk?company_id=A", clerk_,
                 {{"company_id", "A"}, {"mappings", json::array()}})
                .body,
            R"({"status":"applied","count":0})");

  auto removed = send("DELETE", "/sections/accounts/delete?company_id=A&section_id=" +
                                    std::to_string(s2) + "&account_id=9",
                      clerk_);
  EXPECT_EQ(removed.body, R"({"status":"removed"})");
  // The mapping is addressed by section and account together, and the message joins both with a
  // slash. A second removal finds nothing and is refused.
  expect_error(send("DELETE", "/sections/accounts/delete?company_id=A&section_id=" +
                                  std::to_string(s2) + "&account_id=9",
                    clerk_),
               404, "AnnualReportSectionAccount '" + std::to_string(s2) + "/9' not found");
}

TEST_F(AnnualReportStructure, ApplyTemplateWritesTheLayoutOnceInOneTransaction) {
  // Two texts exist beforehand. One has a key that the template writes too and must be
  // overwritten; the other has a key of the user's own and must stay.
  server_.exec("INSERT INTO annual_report_texts (company_id, key, value) VALUES ('A', "
               "'profit_destination', 'oud'), ('A', 'eigen_tekst', 'blijft')");
  auto r = send("POST", "/apply-template?company_id=A&legal_form=bv", clerk_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The seven texts include the overwritten profit_destination. With the user's own text that
  // makes 7 + 1 = 8 rows, the size expected further down.
  EXPECT_EQ(r.body,
            R"({"status":"applied","legal_form":"bv","sections_created":23,"texts_created":7})");

  // Each entry reads parent, sort_order, label, show_detail, calculated and formula. The rows are
  // in order of id, so the list also pins the order in which the template writes them. Nothing is
  // created under pl_tax, and the one calculated section is Bruto-marge.
  const std::vector<std::string> expected = {
      "balance_assets|10|Materiele vaste activa|1|0|-",
      "balance_assets|20|Voorraden|0|0|-",
      "balance_assets|30|Handelsdebiteuren|0|0|-",
      "balance_assets|40|Te vorderen Omzetbelasting|0|0|-",
      "balance_assets|50|Overlopende activa|0|0|-",
      "balance_assets|60|Liquide middelen|1|0|-",
      "balance_liabilities|10|Eigen vermogen|1|0|-",
      "balance_liabilities|20|Langlopende schulden|0|0|-",
      "balance_liabilities|30|Handelscrediteuren|0|0|-",
      "balance_liabilities|40|Belastingen en premies sociale verzekeringen|0|0|-",
      "balance_liabilities|50|Overige schulden en overlopende passiva|0|0|-",
      "pl_revenue|10|Netto-omzet|1|0|-",
      "pl_cost_of_sales|10|Kostprijs van de omzet|0|0|-",
      "pl_expenses|10|Bruto-marge|0|1|pl_revenue - pl_cost_of_sales",
      "pl_expenses|20|Afschrijvingen|0|0|-",
      "pl_expenses|30|Huisvestingskosten|0|0|-",
      "pl_expenses|40|Administratie- en advieskosten|0|0|-",
      "pl_expenses|50|Kantoorkosten|0|0|-",
      "pl_expenses|60|Vervoerskosten|0|0|-",
      "pl_expenses|70|Verkoopkosten|0|0|-",
      "pl_expenses|80|Algemene kosten|0|0|-",
      "pl_financial|10|Financiele baten|0|0|-",
      "pl_financial|20|Financiele lasten|0|0|-",
  };
  // In SQL, joining text with NULL gives NULL for the whole string. Without COALESCE each section
  // lacking a formula would come back as a NULL row.
  auto rows = server_.pool().fetch_all(
      "SELECT parent || '|' || sort_order || '|' || label || '|' || show_detail || '|' || "
      "calculated || '|' || COALESCE(calculated_formula, '-') FROM annual_report_sections WHERE "
      "company_id = 'A' ORDER BY id");
  std::vector<std::string> got;
  for (const auto& row : *rows) got.push_back(*row.text(0));
  EXPECT_EQ(got, expected);

  // For text, SQLite's length() counts characters and not bytes, so an accented letter counts once
  // in the lengths compared below.
  auto texts = server_.pool().fetch_all(
      "SELECT key, value, length(value) FROM annual_report_texts WHERE company_id = 'A' ORDER BY "
      "rowid");
  std::map<std::string, std::pair<std::string, std::int64_t>> by_key;
  for (const auto& row : *texts) by_key[*row.text(0)] = {*row.text(1), *row.i64(2)};
  // This stops the test before the lookups below, because operator[] on a map quietly adds an
  // empty entry for a missing key.
  ASSERT_EQ(by_key.size(), 8u);
  EXPECT_EQ(by_key["eigen_tekst"].first, "blijft");
  EXPECT_EQ(by_key["legal_form"].first, "Besloten vennootschap");
  EXPECT_EQ(by_key["business_activity"].first, "De vennootschap houdt zich bezig met...");
  EXPECT_EQ(by_key["profit_destination"].first,
            "De algemene vergadering van aandeelhouders beslist over de bestemming van het "
            "resultaat.");
  EXPECT_EQ(by_key["off_balance_obligations"].first, "");
  // The two long texts are pinned by their length in characters instead of being quoted in full; a
  // few checks on the layout of the first one follow.
  EXPECT_EQ(by_key["valuation_principles"].second, 857);
  EXPECT_EQ(by_key["result_principles"].second, 669);
  EXPECT_EQ(by_key["continuity_statement"].first,
            "De directie verklaart dat de continu\u00efteit van de onderneming voor ten minste 12 "
            "maanden vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd op basis "
            "van de huidige financi\u00eble positie en de verwachte kasstromen. De jaarrekening is "
            "opgesteld op basis van de continu\u00efteitsveronderstelling.");
  const std::string valuation = by_key["valuation_principles"].first;
  EXPECT_EQ(valuation.substr(0, 9), "Algemeen\n");
  EXPECT_NE(valuation.find("\n\nMateriele vaste activa\nMateriele vaste activa worden"),
            std::string::npos);
  // Lines are separated by a bare newline. A carriage return would also change the lengths checked
  // above.
  EXPECT_EQ(valuation.find('\r'), std::string::npos);
  EXPECT_TRUE(valuation.ends_with("Liquide middelen worden gewaardeerd tegen nominale waarde."));

  expect_error(send("POST", "/apply-template?company_id=A&legal_form=bv", clerk_), 409,
               R"("error_key":"error.already_exists")");
  // The legal form is matched exactly, so a leading space is enough to refuse it. B must still
  // have no sections after this, because the concurrent applications below need a company where
  // one of them can succeed.
  expect_error(send("POST", "/apply-template?company_id=B&legal_form=%20bv", admin_), 400,
               "Invalid legal_form ' bv' (must be one of: eenmanszaak, vof, maatschap, cv, bv, "
               "nv, stichting, vereniging, cooperatie)");
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'A'"),
            23);

  // Two applications at once: one template, one 200 and one 409.
  auto apply = [&] { return send("POST", "/apply-template?company_id=B&legal_form=stichting", admin_).status; };
  // The explicit launch policy gives each request a thread of its own. With the default policy the
  // calls may be deferred and run one after the other inside get(), and then nothing would
  // compete.
  auto first = std::async(std::launch::async, apply);
  auto second = std::async(std::launch::async, apply);
  // Either request may win, so the statuses are compared as a multiset, without regard to which
  // call returned which.
  std::multiset<int> statuses{first.get(), second.get()};
  EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
  // 23 sections and not 46: the losing request left nothing behind.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'B'"),
            23);

  // Without company_id the template goes to company default.
  EXPECT_EQ(send("POST", "/apply-template?legal_form=vof", admin_).status, 200);
  // The opening words depend on the legal form: this text speaks of "De vennoten", where the one
  // for bv speaks of "De directie". The row also shows that the texts went to company default.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_texts WHERE company_id = 'default' "
                           "AND key = 'continuity_statement' AND value LIKE 'De vennoten%'"),
            1);
}

// ---- the configuration document --------------------------------------------------------------

class ConfigDocument : public AnnualReportStructure {
 protected:
  // The base SetUp must run first, because the template is applied by its admin to its company A.
  // After that one row each is added for a mapping, a stakeholder, a profit share, an asset and a
  // suggestion rule, so those arrays of the export have something in them.
  void SetUp() override {
    AnnualReportStructure::SetUp();
    ASSERT_EQ(send("POST", "/apply-template?company_id=A&legal_form=vof", admin_).status, 200);
    // The id of the revenue section before any import. The replace test compares against it to see
    // that the section was really written anew.
    omzet_ = *server_.pool()
                  .fetch_one("SELECT id FROM annual_report_sections WHERE company_id = 'A' AND "
                             "label = 'Netto-omzet'")
                  ->i64(0);
    server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, "
                 "account_id, sub_label, sort_order) VALUES (?1, 'A', '8000', 'Binnenland', 2)",
                 {omzet_});
    // The interest rate is NULL on purpose, to see it exported as null. Percentages and prices are
    // stored as text, which keeps trailing zeros as in '12.50'.
    server_.exec("INSERT INTO stakeholders (id, company_id, name, share_pct, interest_rate_pct) "
                 "VALUES ('s-jan', 'A', 'Jan', '60.00', NULL)");
    server_.exec("INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, "
                 "share_pct) VALUES ('A', 's-jan', 2024, '60')");
    server_.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
                 "purchase_price) VALUES ('fa-1', 'A', 'Bus', '2024-02-01', '12.50')");
    server_.exec("INSERT INTO account_suggestion_rules (scope, company_id, prefix, "
                 "section_label) VALUES ('company', 'A', '80', 'Netto-omzet')");
  }
  // The extra part is appended to the query as it is, so it has to start with "&". A reply that is
  // not valid JSON makes parse throw and ends the test.
  json exported(const std::string& company, const std::string& extra = "") {
    auto r = send("GET", "/config/export?company_id=" + company + extra, admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // The target company is named both in the query and in the body. Tests that need a different
  // shape of body call send themselves.
  RawResponse import(const std::string& company, const std::string& mode, const json& data) {
    return send("POST", "/config/import?company_id=" + company, admin_,
                {{"company_id", company}, {"mode", mode}, {"data", data}});
  }
  // The value of a one-column query as text, "(none)" without a row (or a NULL).
  std::string one(const std::string& sql) {
    // Wrapping the query in a scalar subquery gives exactly one row even when nothing is found,
    // with NULL as its value. The cast lets integers and text be compared as strings alike. An
    // error here thus means that the SQL itself failed.
    auto r = server_.pool().fetch_one("SELECT CAST((" + sql + ") AS TEXT)");
    if (!r) ADD_FAILURE() << r.error().text();
    // The first value_or covers a column that cannot be read, the second a NULL; both end up as
    // "(none)".
    return r ? r->opt_text(0).value_or(std::nullopt).value_or("(none)") : "(none)";
  }
  std::int64_t omzet_ = 0;
};

TEST_F(ConfigDocument, ExportWritesEveryArrayAndImportRebuildsTheLinks) {
  auto doc = exported("A");
  std::vector<std::string> members;
  for (const auto& [k, v] : doc.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{
                         "version", "exported_at", "source_company_id", "include_global_rules",
                         "sections", "section_accounts", "texts", "stakeholders", "profit_shares",
                         "fixed_assets", "suggestion_rules", "exclusion_rules"}));
  EXPECT_EQ(doc.at("sections").size(), 23u);
  EXPECT_EQ(doc.at("sections")[0].at("parent"), "balance_assets");
  // A mapping names its section twice, by exported id and by parent with label, so the link can be
  // restored in a database where the ids are different.
  EXPECT_EQ(doc.at("section_accounts").dump(),
            R"([{"section_local_id":)" + std::to_string(omzet_) +
                R"(,"section_parent":"pl_revenue","section_label":"Netto-omzet","account_id":"8000","sub_label":"Binnenland","sort_order":2}])");
  EXPECT_EQ(doc.at("stakeholders")[0].at("interest_rate_pct"), nullptr);
  EXPECT_EQ(doc.at("fixed_assets")[0].at("purchase_price"), "12.50");
  EXPECT_EQ(doc.at("suggestion_rules").size(), 1u);
  // The single rule of company A plus 55 global ones. Without the parameter only the company's own
  // rule is exported.
  EXPECT_EQ(exported("A", "&include_global_rules=true").at("suggestion_rules").size(), 56u);
  EXPECT_EQ(send("GET", "/config/export?company_id=A&include_global_rules=yes", admin_).status,
            400);

  // Replace into the same company: new section ids and stakeholder ids, links followed.
  auto back = import("A", "replace", doc);
  EXPECT_EQ(back.body, R"({"status":"imported","target_company_id":"A","mode":"replace"})");
  // The mapping now points to a newly created section, so the old id must not come back. The join
  // after it shows that this is again the section with the same label.
  EXPECT_NE(one("SELECT section_id FROM annual_report_section_accounts WHERE account_id = '8000'"),
            std::to_string(omzet_));
  EXPECT_EQ(one("SELECT s.label || '/' || sa.sub_label FROM annual_report_section_accounts sa "
                "JOIN annual_report_sections s ON s.id = sa.section_id WHERE sa.company_id = 'A'"),
            "Netto-omzet/Binnenland");
  const auto jan = one("SELECT id FROM stakeholders WHERE company_id = 'A'");
  EXPECT_NE(jan, "s-jan");
  // The share was exported with stakeholder 's-jan'. It follows the stakeholder to its new id;
  // otherwise it would point at a row that no longer exists.
  EXPECT_EQ(one("SELECT stakeholder_id FROM partner_profit_shares WHERE company_id = 'A'"), jan);
  EXPECT_EQ(one("SELECT company_id FROM fixed_assets WHERE id = 'fa-1'"), "A");
  // Counted over all companies: 55 global rules and one of A. The replace neither doubled the
  // company's rule nor touched the global ones.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM account_suggestion_rules"), 56);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'A'"),
            23);

  // Into another company: B's same-named stakeholder is reused, A's asset is copied under a
  // new id (its id is A's), and a second merge finds it by description and date.
  server_.exec("INSERT INTO stakeholders (id, company_id, name) VALUES ('s-b', 'B', 'Jan')");
  auto into_b = send("POST", "/config/import?company_id=B", admin_,
                     {{"mode", "merge"}, {"company_id", "B"}, {"data", exported("A")}});
  ASSERT_EQ(into_b.status, 200) << into_b.body;
  // The share exported with A's stakeholder id ends up at B's existing 's-b', because both
  // stakeholders are called Jan.
  EXPECT_EQ(one("SELECT stakeholder_id FROM partner_profit_shares WHERE company_id = 'B'"), "s-b");
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'B' AND "
                           "description = 'Bus' AND id <> 'fa-1'"),
            1);
  EXPECT_EQ(one("SELECT company_id FROM fixed_assets WHERE id = 'fa-1'"), "A");
  ASSERT_EQ(import("B", "merge", exported("A")).status, 200);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'B'"), 1);
  // The first merge created these sections and the second one recognised them. Adding them again
  // would have given 46.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'B'"),
            23);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'B'"),
            2);  // company rules are not deduplicated

  // A profit share naming another company's stakeholder is refused; nothing stays.
  json foreign = {{"profit_shares", {{{"stakeholder_id", jan}, {"fiscal_year", 2025}}}},
                  {"texts", {{{"key", "x"}, {"value", "y"}}}}};
  // jan is the id of a stakeholder of A, and the document has no stakeholders array that could
  // translate it for B. The text in the same document must not stay behind either, as the next
  // check shows.
  expect_error(import("B", "merge", foreign), 400, "error.invalid_reference");
  EXPECT_EQ(one("SELECT value FROM annual_report_texts WHERE company_id = 'B' AND key = 'x'"),
            "(none)");

  // A bad group rolls the whole replace back.
  json bad = exported("B");
  // Appended after the 23 valid sections, with a parent outside the allowed groups. The table's
  // own check refuses it, hence the constraint error instead of the message that the section
  // routes give.
  bad["sections"].push_back({{"local_id", 1}, {"parent", "Activa"}, {"label", "x"}});
  expect_error(import("B", "replace", bad), 400, "error.check_constraint");
  // The replace was to exchange all of B's sections, so finding 23 of them shows that the removal
  // was undone together with the insertions.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'B'"),
            23);

  // Without company_id the document's source company is the target.
  auto source = send("POST", "/config/import?company_id=A", admin_,
                     {{"data", {{"source_company_id", "A"}}}});
  // The body names neither a company nor a mode. The target comes from the document and the mode
  // falls back to merge. Arrays missing from the document are accepted as having nothing to
  // import.
  EXPECT_EQ(source.body, R"({"status":"imported","target_company_id":"A","mode":"merge"})");
}

TEST_F(ConfigDocument, ElementsAreReadLeniently) {
  // Too large for any integer type of the json library, which therefore keeps it as a
  // floating-point number. It stands unquoted in the document below, so it is a number and not a
  // string.
  const std::string big = "123456789012345678901234567890";
  const json doc = json::parse(R"({"stakeholders":[
      {"id":"p1","name":"Piet","share_pct":50,"sort_order":3.0},
      {"id":"p2","name":"Kees","share_pct":"12.5","sort_order":)" + big + R"(},
      {"name":"Geen id"}],
    "profit_shares":[
      {"stakeholder_id":"p1","fiscal_year":2024.0},
      {"stakeholder_id":"p1","fiscal_year":"2024"},
      {"stakeholder_id":"p1","fiscal_year":0},
      {"stakeholder_id":"p1","fiscal_year":1e2},
      {"stakeholder_id":"p1","fiscal_year":2023,"share_pct":50}],
    "fixed_assets":[
      {"id":"x1","depreciation_years":"3"},
      {"id":"x2","depreciation_years":3.0},
      {"id":"x3","depreciation_years":-2},
      {"id":"x4","depreciation_method":"degressive"}],
    "sections":[{"local_id":7,"parent":"pl_tax","label":"Belasting","show_detail":1}],
    "section_accounts":[
      {"section_local_id":7.0,"account_id":"9"},
      {"section_local_id":7,"account_id":""},
      {"section_parent":"pl_tax","section_label":"Belasting","account_id":"10"}]})");
  // None of the odd elements makes the import fail: a field of the wrong type falls back to its
  // default, and an element lacking something essential is left out.
  auto r = import("B", "merge", doc);
  ASSERT_EQ(r.status, 200) << r.body;
  // Percentages are read from strings only: the number 50 gives way to the default 100.00, while
  // "12.5" is kept for Kees. The sort orders 3.0 and the 30-digit number are no usable integers,
  // so both become 0.
  EXPECT_EQ(one("SELECT share_pct || '|' || sort_order FROM stakeholders WHERE name = 'Piet'"),
            "100.00|0");
  EXPECT_EQ(one("SELECT share_pct || '|' || sort_order FROM stakeholders WHERE name = 'Kees'"),
            "12.5|0");
  // The third stakeholder has a name but no id and is skipped.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM stakeholders WHERE company_id = 'B'"), 2);
  // The year must be a JSON integer other than 0, which drops 2024.0, "2024", 0 and 1e2. The 2023
  // share stays, but its numeric percentage is not read and becomes 0.
  EXPECT_EQ(one("SELECT group_concat(fiscal_year || ':' || share_pct) FROM "
                "partner_profit_shares WHERE company_id = 'B'"),
            "2023:0");
  // "3" and 3.0 are not integers, so both assets get the default of 5 years. The integer -2 is
  // taken as it is, without a range check. x4 is missing from the result because its depreciation
  // method is not accepted.
  EXPECT_EQ(one("SELECT group_concat(id || ':' || depreciation_years, ',') FROM (SELECT * FROM "
                "fixed_assets WHERE company_id = 'B' ORDER BY id)"),
            "x1:5,x2:5,x3:-2");
  EXPECT_EQ(one("SELECT show_detail FROM annual_report_sections WHERE company_id = 'B'"), "1");
  // 7.0 does not count as the local id 7, and an empty account is skipped. The last mapping has no
  // local id at all and finds its section through parent and label.
  EXPECT_EQ(one("SELECT group_concat(account_id) FROM annual_report_section_accounts WHERE "
                "company_id = 'B'"),
            "10");
}

// ---- proposals, assignment and totals over the ledger ----------------------------------------

class LedgerBased : public AnnualReportStructure {
 protected:
  // Adds a ledger account to company A. Without an RGS code the column stays NULL, and then the
  // assignment has just the account number, the description and the type to go by.
  void account(const std::string& id, const std::string& description,
               const std::string& type = "ProfitLoss",
               std::optional<std::string> rgs = std::nullopt) {
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type, "
                 "rgs_code) VALUES ('A', ?1, ?2, ?3, ?4)",
                 {id, description, type, rgs});
  }
  // One booking of the year: the account against 9999, `amount` on the account's `side`.
  void book(std::int32_t year, const std::string& account, const std::string& side,
            const std::string& amount, bool posted = true) {
    const std::string other = side == "Debit" ? "Credit" : "Debit";
    // The effective date stays in January 2024 whatever year is booked. The reclassification test
    // still expects a net of 0 for an account booked in 2023, so the year comes from the booking
    // and not from this date.
    testing::seed_booking(
        server_.pool(),
        {.company = "A",
         .id = ++booking_,
         .journal = "MEM",
         .date = std::to_string(year) + "-01-15",
         .posted = posted,
         .lines = {{.account = account, .amount = amount, .side = side,
                    .effective_date = "2024-01-15"},
                   {.account = "9999", .amount = amount, .side = other,
                    .effective_date = "2024-01-15"}}});
  }
  // Needs the template to be applied first and the label to exist in company A, because the row is
  // dereferenced without a check.
  std::int64_t section_id(const std::string& label) {
    return *server_.pool()
                .fetch_one("SELECT id FROM annual_report_sections WHERE company_id = 'A' AND "
                           "label = ?1",
                           {label})
                ->i64(0);
  }
  // Writes the mapping directly to the table and so passes by the checks of the route. That allows
  // a test to map an account that does not exist in the ledger or to use a calculated section.
  void map(const std::string& account_id, const std::string& label) {
    server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, "
                 "account_id) VALUES (?1, 'A', ?2)",
                 {section_id(label), account_id});
  }
  // Incremented before use, so the bookings of a test are numbered from 1 without clashes.
  std::int64_t booking_ = 0;
};

TEST_F(LedgerBased, ReclassificationProposesTheKeywordSectionLargestFirst) {
  // Without accounts and sections the answer is an empty list with status 200, not an error.
  EXPECT_EQ(send("GET", "/reclassify-suggestions?company_id=A&fiscal_year=2024", reader_).body,
            R"({"fiscal_year":2024,"count":0,"items":[]})");
  ASSERT_EQ(send("POST", "/apply-template?company_id=A&legal_form=bv", admin_).status, 200);
  account("4300", "Huur kantoor");
  account("4310", "Huur kantoor oud");
  account("4400", "Autokosten");
  // The description holds two keywords, "huur" and "auto". The expected match is "huur", so the
  // account is proposed for housing and not for vehicle costs.
  account("4500", "Huur auto");
  // The longer keyword "rente ontvangen" has to win here, since it tells received interest from
  // paid interest and leads to Financiele baten.
  account("4600", "Bankkosten en rente ontvangen");
  account("4700", "Diversen");
  // This mapping disagrees with the keyword "huur", so 4300 is proposed for another section. 4310
  // is already where its keyword leads and is left out, as is 4700, whose description has no
  // keyword.
  map("4300", "Algemene kosten");
  map("4310", "Huisvestingskosten");
  // A credit makes the net negative, -500.00. The list is sorted on the absolute value, which puts
  // this account level with the debit of 500.00 on 4400.
  book(2024, "4300", "Credit", "500.00");
  book(2024, "4400", "Debit", "500.00");
  book(2024, "4500", "Debit", "120.00", false);  // held bookings count here
  // Booked in another year, so the net for 2024 is 0. The account is still proposed, at the end of
  // the list.
  book(2023, "4600", "Debit", "999.00");

  auto r = send("GET", "/reclassify-suggestions?company_id=A&fiscal_year=2024", reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = json::parse(r.body);
  EXPECT_EQ(doc.at("count"), 4);
  std::vector<std::string> order;
  for (const auto& i : doc.at("items"))
    order.push_back(i.at("account_id").get<std::string>() + " " +
                    i.at("net_balance").get<std::string>() + " " +
                    i.at("matched_keyword").get<std::string>());
  // Equal net_abs keep the account order: 4300 (-500.00) before 4400 (500.00).
  EXPECT_EQ(order, (std::vector<std::string>{"4300 -500.00 huur", "4400 500.00 auto",
                                             "4500 120.00 huur", "4600 0 rente ontvangen"}));
  // Compared as text, which pins the names and the order of the members and shows that amounts are
  // sent as strings with their decimals.
  const auto& first = doc.at("items")[0];
  EXPECT_EQ(first.dump(),
            R"({"account_id":"4300","description":"Huur kantoor","account_type":"ProfitLoss",)"
            R"("net_balance":"-500.00","net_abs":"500.00","current_section_id":)" +
                std::to_string(section_id("Algemene kosten")) +
                R"(,"current_section_label":"Algemene kosten","suggested_section_id":)" +
                std::to_string(section_id("Huisvestingskosten")) +
                R"(,"suggested_section_label":"Huisvestingskosten",)"
                R"("suggested_section_parent":"pl_expenses","matched_keyword":"huur"})");
  // 4400 has no mapping yet, so it has a proposal but no current section.
  EXPECT_TRUE(doc.at("items")[1].at("current_section_id").is_null());
  EXPECT_EQ(doc.at("items")[3].at("suggested_section_label"), "Financiele baten");
}

TEST_F(LedgerBased, AutomaticAssignmentPlacesUnmappedAccountsOnce) {
  account("0100", "Inventaris", "Balance");
  // An account exists but there is no section to put it in. The request is refused instead of
  // reporting that nothing matched.
  expect_error(send("POST", "/auto-assign-mappings?company_id=A", clerk_, {{"company_id", "A"}}),
               400, "error.annual_report.no_sections");
  ASSERT_EQ(send("POST", "/apply-template?company_id=A&legal_form=bv", admin_).status, 200);
  // Labels are matched without regard to case: account 1100 must still find this section after the
  // change to capitals.
  server_.exec("UPDATE annual_report_sections SET label = 'LIQUIDE MIDDELEN' WHERE company_id = "
               "'A' AND label = 'Liquide middelen'");
  account("1100", "Bank", "Balance", "BLimBan001");
  account("1200", "Vooruitbetaalde huur", "Balance");  // the rule for 12 comes before keywords
  account("4300", "Huur bedrijfspand");
  // The description alone would lead to Huisvestingskosten, as it does for 4300. The RGS code of
  // this account and the next one is looked at first and sends them elsewhere.
  account("4301", "Huur", "ProfitLoss", "BSchBep");  // RGS label has a section: Belastingen
  account("4302", "Huur", "ProfitLoss", "WBedAut");   // Vervoerskosten
  account("4999", "Diversen");                        // the rule for 49: interest
  // An id starting with a letter fits none of the number rules, so for the X accounts only the
  // description is left. "Diversen" holds no keyword, and X1 stays unmapped.
  account("X1", "Diversen");
  account("X2", "Vooruitbetaalde huur", "Balance");  // a cost section is no place for it
  account("X3", "Huur loods");
  account("8900", "Tussenrekening", "Balance");  // class 8 names revenue: not for it either
  account("8000", "Omzet");
  map("8000", "Netto-omzet");
  // A mapping for an account that is not in the ledger. It must survive the assignment, and it is
  // counted among the mappings that already exist.
  server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) "
               "VALUES (?1, 'A', 'gone')",
               {section_id("Netto-omzet")});

  auto first = send("POST", "/auto-assign-mappings?company_id=A", clerk_, {{"company_id", "A"}});
  ASSERT_EQ(first.status, 200) << first.body;
  // Added are 0100, 1100, 1200, 4300, 4301, 4302, 4999 and X3. Already mapped are 8000 and "gone",
  // and without a match remain X1, X2 and 8900.
  EXPECT_EQ(first.body,
            R"({"status":"ok","added":8,"skipped_already_mapped":2,"skipped_no_match":3})");
  auto rows = server_.pool().fetch_all(
      "SELECT sa.account_id || '>' || s.label || '|' || COALESCE(sa.sub_label, '-') || '|' || "
      "sa.sort_order FROM annual_report_section_accounts sa JOIN annual_report_sections s ON "
      "s.id = sa.section_id WHERE sa.company_id = 'A' ORDER BY sa.account_id");
  std::vector<std::string> got;
  for (const auto& row : *rows) got.push_back(*row.text(0));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "0100>Materiele vaste activa|-|0", "1100>LIQUIDE MIDDELEN|-|0",
                     "1200>Overlopende activa|-|0", "4300>Huisvestingskosten|-|0",
                     "4301>Belastingen en premies sociale verzekeringen|-|0",
                     "4302>Vervoerskosten|-|0", "4999>Financiele lasten|-|0",
                     "8000>Netto-omzet|-|0", "X3>Huisvestingskosten|-|0",
                     "gone>Netto-omzet|-|0"}));
  // A second run finds the 8 new mappings next to the 2 old ones, which makes 10, and adds
  // nothing. The three accounts without a match are tried again with the same outcome.
  EXPECT_EQ(send("POST", "/auto-assign-mappings?company_id=A", clerk_, {{"company_id", "A"}}).body,
            R"({"status":"ok","added":0,"skipped_already_mapped":10,"skipped_no_match":3})");
}

// Every shipped chart pack, applied with the default template and the automatic assignment,
// leaves no account unmapped and puts each on its own side of the report.
TEST_F(AnnualReportStructure, EveryAccountOfEveryShippedPackIsPlacedOnItsSide) {
  // The packs are read from the server instead of being listed here, so each pack it offers goes
  // through the checks below. The size check makes a change in their number visible.
  auto listed = server_.get("/api/v1/coa-templates?country=NL", admin_);
  ASSERT_EQ(listed.status, 200) << listed.body;
  std::vector<std::string> packs;
  const json listing = json::parse(listed.body);
  for (const auto& p : listing.at("items")) packs.push_back(p.at("id").get<std::string>());
  ASSERT_EQ(packs.size(), 10u) << listed.body;

  for (std::size_t i = 0; i < packs.size(); ++i) {
    SCOPED_TRACE(packs[i]);
    // Each pack gets a company of its own, P0 to P9 by its position in the list. The position is
    // used again below to find the company of the algemeen pack.
    const std::string company = "P" + std::to_string(i);
    server_.add_company(company, packs[i]);
    // Posted directly because this route lies outside the annual report prefix that send adds. The
    // accounts and the sections must both be in place before the assignment, which connects the
    // two.
    auto applied = server_.post("/api/v1/coa-templates/apply?company_id=" + company,
                                json{{"company_id", company}, {"template_id", packs[i]}}.dump(),
                                admin_);
    ASSERT_EQ(applied.status, 200) << applied.body;
    ASSERT_EQ(send("POST", "/apply-template?company_id=" + company + "&legal_form=bv", admin_)
                  .status,
              200);
    auto assigned = send("POST", "/auto-assign-mappings?company_id=" + company, admin_,
                         {{"company_id", company}});
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    EXPECT_EQ(json::parse(assigned.body).at("skipped_no_match"), 0) << assigned.body;

    // The left joins keep accounts without a mapping in the result, with "-" as parent. Inner
    // joins would drop just those rows that this test is meant to catch.
    auto rows = server_.pool().fetch_all(
        "SELECT la.id || ' ' || la.account_type || ' ' || COALESCE(s.parent, '-') FROM "
        "ledger_accounts la LEFT JOIN annual_report_section_accounts sa ON sa.company_id = "
        "la.company_id AND sa.account_id = la.id LEFT JOIN annual_report_sections s ON s.id = "
        "sa.section_id WHERE la.company_id = ?1 ORDER BY la.id",
        {company});
    // Guards against an empty or nearly empty result, on which the loop below would pass without
    // checking much.
    ASSERT_GT(rows->size(), 30u);
    for (const auto& row : *rows) {
      const std::string line = *row.text(0);
      // The searched text spans the account type and the start of the parent, as in "10000 Balance
      // balance_assets". An unmapped account or one on the wrong side, such as "Balance
      // pl_expenses", matches neither pattern.
      const bool balance = line.find(" Balance balance_") != std::string::npos;
      const bool profit_loss = line.find(" ProfitLoss pl_") != std::string::npos;
      EXPECT_TRUE(balance || profit_loss) << line;
    }
  }

  // Where the algemeen pack's accounts go.
  std::map<std::string, std::string> placed_in;
  // The company follows from the position of the pack in the list. If the pack were not there, the
  // position would be 10, no rows would come back and every comparison below would fail.
  auto rows = server_.pool().fetch_all(
      "SELECT sa.account_id, s.label FROM annual_report_section_accounts sa JOIN "
      "annual_report_sections s ON s.id = sa.section_id WHERE sa.company_id = ?1",
      {"P" + std::to_string(std::find(packs.begin(), packs.end(), "algemeen") - packs.begin())});
  for (const auto& row : *rows) placed_in[*row.text(0)] = *row.text(1);
  // A sample across the chart, not the full list. Accounts missing from it have already been
  // checked for their side above.
  const std::map<std::string, std::string> expected = {
      {"02100", "Materiele vaste activa"},
      {"10000", "Liquide middelen"},
      {"11000", "Liquide middelen"},
      {"13000", "Handelsdebiteuren"},
      {"15010", "Belastingen en premies sociale verzekeringen"},
      {"15200", "Te vorderen Omzetbelasting"},
      {"16000", "Handelscrediteuren"},
      {"20000", "Eigen vermogen"},
      {"99997", "Eigen vermogen"},
      {"99998", "Eigen vermogen"},
      {"40000", "Kostprijs van de omzet"},
      {"43100", "Huisvestingskosten"},
      {"48000", "Afschrijvingen"},
      {"49000", "Financiele lasten"},
      {"80000", "Netto-omzet"}};
  // operator[] yields an empty label for an account that was not placed, so the failure names the
  // account instead of throwing.
  for (const auto& [account, label] : expected) EXPECT_EQ(placed_in[account], label) << account;
}

TEST_F(LedgerBased, MultiYearAddsPostedNetsUnderEachGroupsSign) {
  ASSERT_EQ(send("POST", "/apply-template?company_id=A&legal_form=bv", admin_).status, 200);
  account("8000", "Omzet");
  account("7000", "Inkoop");
  account("4300", "Huur");
  map("8000", "Netto-omzet");
  map("7000", "Kostprijs van de omzet");
  map("4300", "Huisvestingskosten");
  map("8000x", "Bruto-marge");  // a calculated section: never listed nor added
  book(2024, "8000", "Credit", "1000.00");
  // A cost of sales booked as a debit is expected as -400.00, while a debit on the expenses below
  // comes out positive. The sign depends on the group and not just on the side booked.
  book(2024, "7000", "Debit", "400.00");
  // Half a cent more than 250.00. The expected value is 250.00, so the half is not rounded up.
  book(2024, "4300", "Debit", "250.005");
  book(2023, "4300", "Debit", "10", false);  // held: not counted

  auto r = send("GET", "/multi-year?company_id=A&fiscal_year=2024&years=1", reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = json::parse(r.body);
  // Years run from old to new and end with the requested one. Even years=1 gives two of them, so
  // there is a year to compare with.
  EXPECT_EQ(doc.at("fiscal_years").dump(), "[2023,2024]");
  std::vector<std::string> groups;
  for (const auto& g : doc.at("parents")) groups.push_back(g.at("parent"));
  // pl_tax is missing because the template creates no section under it.
  EXPECT_EQ(groups, (std::vector<std::string>{"balance_assets", "balance_liabilities",
                                              "pl_revenue", "pl_cost_of_sales", "pl_expenses",
                                              "pl_financial"}));
  // The values follow the order of fiscal_years. A year without movements is a plain "0", while
  // booked amounts keep two decimals.
  EXPECT_EQ(doc.at("parents")[2].dump(),
            R"({"parent":"pl_revenue","label":"Netto-omzet","sections":[{"label":"Netto-omzet","values":["0","1000.00"]}],"totals_per_year":["0","1000.00"]})");
  EXPECT_EQ(doc.at("parents")[3].at("totals_per_year").dump(), R"(["0","-400.00"])");
  const auto& expenses = doc.at("parents")[4];
  // The template has eight sections in this group, and the calculated one is dropped.
  EXPECT_EQ(expenses.at("sections").size(), 7u);  // Bruto-marge left out
  // Index 1 because Afschrijvingen, with sort_order 20, now leads the group and housing follows
  // with 30.
  EXPECT_EQ(expenses.at("sections")[1].dump(),
            R"({"label":"Huisvestingskosten","values":["0","250.00"]})");
  EXPECT_EQ(expenses.at("totals_per_year").dump(), R"(["0","250.00"])");

  // A request for 25 years is not refused but cut down to ten.
  EXPECT_EQ(json::parse(send("GET", "/multi-year?company_id=A&fiscal_year=2024&years=25", reader_)
                            .body)
                .at("fiscal_years")
                .size(),
            10u);
  auto empty = json::parse(send("GET", "/multi-year?company_id=B&fiscal_year=2024", admin_).body);
  // Without the parameter five years are shown. B has no sections at all, yet the groups are still
  // listed, each year with a total of "0".
  EXPECT_EQ(empty.at("fiscal_years").dump(), "[2020,2021,2022,2023,2024]");
  EXPECT_EQ(empty.at("parents")[0].at("totals_per_year").dump(), R"(["0","0","0","0","0"])");
}

}  // namespace
}  // namespace korvanta
