// The booking-template routes over real HTTP on a real database: saving, reading and deleting
// templates with the stored lines text, the refusal of a template that names an account or a
// relation its company lacks, the suggestions for a relation and a bank line, and booking
// templates through run-recurring and run-one on a fixed day (2026-04-15, UTC).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "core/uuid.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Two lines that balance at 1250.00, and the default lines of save(). The adjacent raw strings
// join into one JSON array. Neither line has a relation_id, so the stored text differs from this
// one: the save adds "relation_id":null to each. Both accounts exist in company A only.
constexpr const char* kRent =
    R"([{"account_id":"4300","description":"Huur","amount":"1250.00","debit_credit":"Debit"},)"
    R"({"account_id":"1100","description":"Bank","amount":"1250.00","debit_credit":"Credit"}])";

// Each test gets a fresh server with two companies and a fixed clock. Requests go through post()
// and save() or straight through server_, while text(), count() and booking_dates() read the
// database behind the routes, so that an answer and the rows it left are checked separately. The
// leading :: picks googletest, since a plain testing:: inside korvanta finds the project's own
// namespace.
class BookingTemplateRoutes : public ::testing::Test {
 protected:
  // The clock has to be installed before the server starts, which is why server_ is an optional
  // filled in the body and not in the initializer list. Every due date expected below is counted
  // from this day.
  BookingTemplateRoutes() : clock_(*core::parse_rfc3339("2026-04-15T09:30:00Z")) {
    core::set_clock(&clock_);
    server_.emplace();
    server_->add_company("A", "A BV");
    server_->add_company("B", "B BV");
    // boek_ works for A and boek_b_ for B, which gives the tests a valid login on the wrong side
    // of the company border. klant_ belongs to A but is refused when running templates.
    boek_ = server_->login(server_->add_user("boek", "A", "Boekhouder"));
    klant_ = server_->login(server_->add_user("klant", "A", "Klant"));
    boek_b_ = server_->login(server_->add_user("boek_b", "B", "Boekhouder"));
    // Only A gets ledger accounts, so the same lines that save for A are refused for B.
    server_->exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                  "VALUES ('A', '4300', 'Huur', 'ProfitLoss'), ('A', '1100', 'Bank', 'Balance')");
    // Both companies have MEMO, so a save for B passes the journal check and goes on to fail on
    // its lines.
    for (const char* company : {"A", "B"})
      server_->exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                    "(?1, 'MEMO', 'Memoriaal', 'Memorial')",
                    {std::string(company)});
    // KAS exists in B alone, which makes it an existing journal that a template of A still may not
    // name.
    server_->exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                  "('B', 'KAS', 'Kas', 'Cash')");
    // The relations the templates below name; company B has none of them.
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Verhuurder'), "
                  "('A', 'REL', 'Vaste klant'), ('A', 'C1', 'Banketbakkerij')");
  }
  // The server goes first, while the clock it was started under is still installed. The global
  // pointer is then cleared before clock_ itself is destroyed, so it never points at a dead
  // object.
  ~BookingTemplateRoutes() override {
    server_.reset();
    core::set_clock(nullptr);
  }

  // The authentication middleware checks the query's company, so it names the body's.
  RawResponse post(const std::string& path, const json& body, const Caller& who) {
    // A body that is no object, or has no company_id, falls back to A. The value goes into the URL
    // without escaping, so company ids in these tests must need none.
    const std::string company = body.is_object() ? body.value("company_id", "A") : "A";
    return server_->post(path + "?company_id=" + company, body.dump(), who);
  }
  // Saves a template of company A through the route; answers its id.
  std::string save(json body, const Caller& who) {
    // emplace adds a member only when the key is absent, so whatever the caller passed wins:
    // save({{"name", "alpha"}}) keeps "alpha" and gets the other three defaults. Assigning with []
    // here would overwrite the caller's values.
    body.emplace("company_id", "A");
    body.emplace("name", "Huur");
    body.emplace("journal_id", "MEMO");
    body.emplace("lines", json::parse(kRent));
    RawResponse r = post("/api/v1/templates", body, who);
    // ASSERT_EQ can't be used in a function that returns a value. After a failed save the code
    // goes on, and at("id") throws if the answer has no id.
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("id").get<std::string>();
  }
  // The name stays the default "Huur", so tests tell templates apart by id. The default is monthly
  // on day 1.
  std::string recurring(const std::string& id, const std::string& next_run_date,
                        std::optional<int> day = 1, const char* interval = "monthly") {
    json body = {{"id", id}, {"is_recurring", true}, {"recurrence_interval", interval},
                 {"next_run_date", next_run_date}};
    // Without a day the member is left out of the body, not sent as null.
    if (day) body["recurring_day"] = *day;
    return save(body, boek_);
  }
  // Gives nullopt for a failed query, for no row and for NULL in the first column, without telling
  // them apart. Only the first row is read. Callers that dereference the result at once rely on
  // the row being there.
  std::optional<std::string> text(const std::string& sql, db::Params params = {}) {
    auto row = server_->pool().fetch_optional(sql, params);
    if (!row || !*row || (*row)->is_null(0)) return std::nullopt;
    return *(*row)->text(0);
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(server_->pool(), sql, params);
  }
  // Sorted by id and not by date, so comparing with an expected list also checks that earlier due
  // dates got the lower ids.
  std::vector<std::string> booking_dates(const std::string& company = "A") {
    std::vector<std::string> out;
    auto rows = server_->pool().fetch_all(
        "SELECT date FROM transactions WHERE company_id = ?1 ORDER BY id", {company});
    for (const auto& row : *rows) out.push_back(*row.text(0));
    return out;
  }

  // Declared before server_, since members are destroyed in reverse order and the clock must
  // outlive the server.
  core::FixedClock clock_;
  std::optional<TestServer> server_;
  Caller boek_, klant_, boek_b_;
};

// Saves once without an id, then again with the id that came back, and looks at the row after
// each. The second save has to reset columns that the test filled by hand in between.
TEST_F(BookingTemplateRoutes, SaveStoresTheLinesTextAndReplacesTheWholeRow) {
  // A line without amount or relation gets nulls; a side that is not Debit/Credit is kept.
  json body = {{"company_id", "A"},
               {"name", "Huur"},
               {"journal_id", "MEMO"},
               {"lines", {{{"account_id", "4300"}, {"description", "Huur"}, {"debit_credit", "debit"}},
                          {{"account_id", "1100"}, {"description", "Bank"}, {"amount", "5"},
                           {"debit_credit", "Credit"}, {"relation_id", "R1"}}}},
               {"last_run_date", "2026-01-01"}};
  RawResponse r = post("/api/v1/templates", body, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json saved = json::parse(r.body);
  const std::string id = saved.at("id");
  EXPECT_EQ(saved, (json{{"status", "created"}, {"id", id}}));
  // The body has no id, so the route makes one up.
  EXPECT_TRUE(core::is_uuid(id)) << id;
  // Compared as text, not as JSON, which pins the member order and the explicit nulls that the
  // save writes. The side "debit" is stored as sent; it is refused only when the template is run.
  EXPECT_EQ(text("SELECT lines FROM booking_templates WHERE id = ?1", {id}),
            R"([{"account_id":"4300","description":"Huur","amount":null,"debit_credit":"debit",)"
            R"("relation_id":null},{"account_id":"1100","description":"Bank","amount":"5",)"
            R"("debit_credit":"Credit","relation_id":"R1"}])");
  // The body did send a last_run_date. The column is still NULL, so a client can't set it through
  // a save.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates WHERE id = ?1 AND company_id = 'A' AND "
                  "is_recurring = 0 AND recurring_day IS NULL AND last_run_date IS NULL",
                  {id}),
            1);

  // Replacing clears what the save does not name.
  server_->exec(
      "UPDATE booking_templates SET last_used = '2026-01-02 10:00:00', last_run_date = "
      "'2026-01-01', created_at = '2000-01-01 00:00:00' WHERE id = ?1",
      {id});
  body["id"] = id;
  body["name"] = "Huur kantoor";
  r = post("/api/v1/templates", body, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body), (json{{"status", "created"}, {"id", id}}));
  // created_at was set back to 2000 by hand, so a later value shows that the save wrote the column
  // anew and did not keep the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates WHERE id = ?1 AND name = 'Huur kantoor' "
                  "AND last_used IS NULL AND last_run_date IS NULL AND created_at > '2000-01-01 "
                  "00:00:00'",
                  {id}),
            1);

  // An empty id is an id like any other; an empty list of lines is stored as [].
  r = post("/api/v1/templates",
           {{"id", ""}, {"company_id", "A"}, {"name", "Leeg"}, {"journal_id", "MEMO"}, {"lines", json::array()}},
           boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body).at("id"), "");
  EXPECT_EQ(text("SELECT lines FROM booking_templates WHERE id = ''"), "[]");
}

// One template is given unreadable lines and the other is read, then deleted, from both companies.
// The list has to keep working with the broken row in it.
TEST_F(BookingTemplateRoutes, ListGetAndDeleteStayInTheirCompany) {
  EXPECT_EQ(json::parse(server_->get("/api/v1/templates?company_id=A", boek_).body),
            (json{{"items", json::array()}}));
  const std::string alpha = save({{"name", "alpha"}}, boek_);
  const std::string zeta = save({{"name", "Zeta"}, {"relation_id", "R1"}, {"match_iban", "NL01"}}, boek_);
  // Taken from the database so that the list can be compared with what is really stored, including
  // the nulls added by the save.
  const json stored_lines = json::parse(*text("SELECT lines FROM booking_templates WHERE id = ?1", {zeta}));
  server_->exec("UPDATE booking_templates SET lines = 'not json' WHERE id = ?1", {alpha});

  RawResponse r = server_->get("/api/v1/templates?company_id=A", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = json::parse(r.body).at("items");
  ASSERT_EQ(items.size(), 2u);
  // The dumps are compared because they show member order as well as values. Sorting is by byte
  // value: 'Z' (0x5A) comes before 'a' (0x61), so "Zeta" precedes "alpha" although a dictionary
  // has them the other way round.
  EXPECT_EQ(items[0].dump(),
            json({{"id", zeta}, {"name", "Zeta"}, {"description", nullptr}, {"journal_id", "MEMO"},
                  {"lines", stored_lines}, {"last_used", nullptr}, {"relation_id", "R1"},
                  {"match_iban", "NL01"}, {"match_name_contains", nullptr}, {"is_recurring", false},
                  {"recurrence_interval", nullptr}, {"recurring_day", nullptr},
                  {"next_run_date", nullptr}, {"last_run_date", nullptr}})
                .dump())
      << "Zeta sorts before alpha, every member in its place";
  // Lines that don't parse come back as null for that item alone; the list itself still answers
  // 200.
  EXPECT_EQ(items[1].at("lines"), nullptr);
  // The stored lines' own member order, amount and relation included, comes back as stored.
  EXPECT_EQ(items[0].at("lines")[0].dump(),
            R"({"account_id":"4300","description":"Huur","amount":"1250.00","debit_credit":"Debit","relation_id":null})");

  // The single read answers five members only, without the relation, match and recurrence members
  // of the list.
  r = server_->get("/api/v1/templates/get?company_id=A&id=" + zeta, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body).dump(),
            json({{"id", zeta}, {"name", "Zeta"}, {"description", nullptr}, {"journal_id", "MEMO"},
                  {"lines", items[0].at("lines")}})
                .dump());

  // An empty error means that the message is not checked for that case.
  struct Case {
    std::string what, method, target;
    Caller who;
    int status;
    std::string error;
  };
  // The order matters, as the cases share one row. The refused deletes come first, while zeta
  // still exists, then the real one, then the repeat that must find nothing. A caller who may use
  // company B gets 404 for A's template, and one who may not gets 403. The two routes also name
  // the entity differently, "Template" and "BookingTemplate".
  const Case cases[] = {
      {"get without id", "GET", "/api/v1/templates/get?company_id=A", boek_, 404, "Template '' not found"},
      {"get from another company", "GET", "/api/v1/templates/get?company_id=B&id=" + zeta, boek_b_, 404, "Template '" + zeta + "' not found"},
      {"delete from another company", "DELETE", "/api/v1/templates/delete?company_id=B&id=" + zeta, boek_b_, 404, "BookingTemplate '" + zeta + "' not found"},
      {"delete in a company not assigned", "DELETE", "/api/v1/templates/delete?company_id=B&id=" + zeta, boek_, 403, ""},
      {"delete", "DELETE", "/api/v1/templates/delete?company_id=A&id=" + zeta, boek_, 200, ""},
      {"delete again", "DELETE", "/api/v1/templates/delete?company_id=A&id=" + zeta, boek_, 404, "BookingTemplate '" + zeta + "' not found"},
      {"delete without id", "DELETE", "/api/v1/templates/delete?company_id=A", boek_, 404, "BookingTemplate '' not found"},
  };
  for (const auto& c : cases) {
    r = server_->request(c.method, c.target, c.who);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(json::parse(r.body).at("error"), c.error) << c.what;
    }
    if (c.status == 200) {
      EXPECT_EQ(json::parse(r.body), (json{{"status", "deleted"}})) << c.what;
    }
  }
  // The one left is alpha, so the refused deletes and the delete without an id removed nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates"), 1);
}

// Tries both ways across the border: B's own company with A's template id, and A's company in the
// body under a query that names B.
TEST_F(BookingTemplateRoutes, SaveRefusesAnotherCompanysTemplateAndCompany) {
  const std::string id = save({{"name", "Van A"}}, boek_);
  // B's bookkeeper may not take over A's template id, nor save for company A.
  RawResponse r = post("/api/v1/templates",
                       {{"id", id}, {"company_id", "B"}, {"name", "Van B"}, {"journal_id", "X"},
                        {"lines", json::array()}},
                       boek_b_);
  // Journal X exists in neither company, yet the answer is 403 and not the 400 for an unknown
  // journal, so the owner of the id is checked first.
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(json::parse(r.body).at("error"), "error.access_denied.company");
  // Calls the server directly because the post() helper would copy the body's company into the
  // query. Here the query passes the middleware, and the company in the body has to be refused on
  // its own.
  r = server_->post("/api/v1/templates?company_id=B",
                    json({{"company_id", "A"}, {"name", "Van B"}, {"journal_id", "X"},
                          {"lines", json::array()}}).dump(),
                    boek_b_);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(json::parse(r.body).at("error"), "error.access_denied.company");
  EXPECT_EQ(text("SELECT company_id || '/' || name FROM booking_templates"), "A/Van A");
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates"), 1);
  // A line that is not a TemplateLine never reaches the handler.
  r = post("/api/v1/templates",
           {{"company_id", "A"}, {"name", "X"}, {"journal_id", "X"}, {"lines", {"4300"}}}, boek_);
  // 422 marks a body of the wrong shape, unlike the 400 for a well-formed template that names
  // something the company lacks.
  EXPECT_EQ(r.status, 422) << r.body;
}

// Each fault is sent as a create and as an update, and neither may leave a trace. After that a
// valid template is saved and run, and then run again with one of its accounts gone.
TEST_F(BookingTemplateRoutes, ASaveNamingAnAccountOrRelationTheCompanyLacksStoresNothing) {
  // A stored template, recurring and due, that the refused updates below must leave as it is.
  const std::string rent = recurring("t-rent", "2026-04-01");
  // Joins the columns into one string to compare. IFNULL is needed because in SQL a NULL operand
  // makes the whole || result NULL, which text() would turn into nullopt.
  const auto stored = [&] {
    return text("SELECT name || '|' || lines || '|' || IFNULL(relation_id, '-') || '|' || "
                "next_run_date FROM booking_templates WHERE id = ?1",
                {rent});
  };
  const auto before = stored();
  // Without this, a missing row would give nullopt before and after, and the comparisons below
  // would pass for nothing.
  ASSERT_TRUE(before);

  const json rent_lines = json::parse(kRent);
  // Changes one member in a copy, or adds it if the line has none, so that each case differs from
  // valid lines in a single place.
  auto with_line = [&](std::size_t index, const char* member, const char* value) {
    json lines = rent_lines;
    lines[index][member] = value;
    return lines;
  };
  struct Case {
    std::string what;
    json lines;
    std::optional<std::string> relation_id;
    std::string error;
    // Last and with a default, so that only the cases about the journal have to give it.
    std::string journal = "MEMO";
  };
  // The cases with two faults fix the order of the checks. With journal "memo" and account "4301"
  // the journal is reported, so it is checked before the lines, and with regard to case. With "R8"
  // on a line and "R9" on the template, "R8" is reported, so the lines come before the template's
  // own relation.
  const Case cases[] = {
      {"an account of no company", with_line(0, "account_id", "4301"), std::nullopt,
       "account '4301' does not exist"},
      {"a journal of another company", rent_lines, std::nullopt,
       "journal_id 'KAS' is not a journal of the company", "KAS"},
      {"the journal before the lines", with_line(0, "account_id", "4301"), std::nullopt,
       "journal_id 'memo' is not a journal of the company", "memo"},
      {"an empty account", with_line(1, "account_id", ""), std::nullopt, "account '' does not exist"},
      {"a line's relation of no company", with_line(1, "relation_id", "R9"), std::nullopt,
       "relation 'R9' does not exist"},
      {"the template's own relation", rent_lines, "R9", "relation 'R9' does not exist"},
      // The first line that fails names the fault, as the booking service would.
      {"the first of two faults", with_line(0, "relation_id", "R8"), "R9",
       "relation 'R8' does not exist"},
  };
  for (const auto& c : cases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(c.what + (update ? " (update)" : " (create)"));
      json body = {{"company_id", "A"}, {"name", "Tikfout"}, {"journal_id", c.journal},
                   {"lines", c.lines},  {"is_recurring", true}, {"next_run_date", "2026-04-01"}};
      // With the id of the stored template the save would replace it; without one it would add a
      // second row.
      if (update) body["id"] = rent;
      if (c.relation_id) body["relation_id"] = *c.relation_id;
      RawResponse r = post("/api/v1/templates", body, boek_);
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(json::parse(r.body).at("error"), c.error);
      // Holds for both rounds: a refused create adds no row and a refused update removes none.
      EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates"), 1);
      EXPECT_EQ(stored(), before);
    }
  }
  // Company A's accounts and relations are not company B's.
  RawResponse r = post("/api/v1/templates",
                       {{"company_id", "B"}, {"name", "Huur"}, {"journal_id", "MEMO"},
                        {"lines", rent_lines}},
                       boek_b_);
  // B does have a journal MEMO, so the refusal comes from the account on the first line.
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(json::parse(r.body).at("error"), "account '4300' does not exist");

  // What the company has still saves, with relations on its lines and on itself, and books; a
  // blank relation names none.
  json lines = with_line(1, "relation_id", "R1");
  lines[0]["relation_id"] = "";
  r = post("/api/v1/templates",
           {{"id", rent}, {"company_id", "A"}, {"name", "Huur"}, {"journal_id", "MEMO"},
            {"lines", lines}, {"relation_id", "REL"}, {"is_recurring", true},
            {"next_run_date", "2026-04-01"}},
           boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Counts templates, not bookings. Here the two are equal, as 2026-04-01 is the only date due by
  // 15 April.
  EXPECT_EQ(json::parse(r.body).at("count"), 1);
  // The relation set on the second line reaches the booked line.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'R1'"), 1);

  // An account removed since the save ends the company's run with the booking service's
  // refusal, and the template keeps its dates.
  server_->exec("UPDATE booking_templates SET next_run_date = '2026-04-01' WHERE id = ?1", {rent});
  // Deleted in the database directly, so the template keeps naming an account that was valid when
  // it was saved.
  server_->exec("DELETE FROM ledger_accounts WHERE company_id = 'A' AND id = '4300'");
  r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(json::parse(r.body).at("error"), "account '4300' does not exist");
  // The one transaction is from the first run; the refused run leaves no half-made booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(text("SELECT next_run_date FROM booking_templates WHERE id = ?1", {rent}), "2026-04-01");
  // The list names the recurring template whose lines hold the refused account.
  r = server_->get("/api/v1/templates?company_id=A", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json listed = json::parse(r.body);
  std::vector<std::string> holding;
  for (const auto& item : listed.at("items"))
    for (const auto& line : item.at("lines"))
      if (item.at("is_recurring") == true && line.at("account_id") == "4300")
        holding.push_back(item.at("id"));
  // A user who gets the refusal can thus find the template to correct from the list alone, by its
  // account.
  EXPECT_EQ(holding, std::vector<std::string>{rent});
}

// Covers two lookups: for-relation lists templates by their relation_id, and for-match picks one
// template for a bank line by IBAN or by part of the name.
TEST_F(BookingTemplateRoutes, SuggestionsForARelationAndABankLine) {
  // Seven templates share REL, more than the five that the route returns.
  for (int i = 0; i < 7; ++i) save({{"name", "R" + std::to_string(i)}, {"relation_id", "REL"}}, boek_);
  save({{"name", "geen relatie"}}, boek_);
  const std::string by_iban =
      save({{"name", "Energie"}, {"match_iban", "NL91ABNA0417164300"}, {"match_name_contains", "stroom"}}, boek_);
  const std::string by_name = save({{"name", "Café"}, {"match_name_contains", "éclair"}, {"relation_id", "C1"}}, boek_);

  auto items = [&](const std::string& query, const Caller& who) {
    RawResponse r = server_->get("/api/v1/templates/for-relation?" + query, who);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("items");
  };
  EXPECT_EQ(items("company_id=A&relation_id=REL", boek_).size(), 5u);
  EXPECT_EQ(items("company_id=A&relation_id=REL", boek_)[0].size(), 4u);  // id, name, journal_id, lines
  // A missing relation_id gives an empty list, not the templates that have no relation, of which
  // there are two here.
  EXPECT_EQ(items("company_id=A", boek_).size(), 0u);
  EXPECT_EQ(items("company_id=B&relation_id=REL", boek_b_).size(), 0u) << "B's own (none)";

  // match is a json so that it can hold null for no match. An empty id means that template must be
  // null too.
  struct Case {
    std::string query;
    json match;
    std::string id;
  };
  // The IBAN is tried first and has to be equal to the letter: the same number with spaces or in
  // lower case finds nothing. The name is tried next, and the template's text must occur in it,
  // whatever the case, accented letters included (%C3%89 is É, %C3%A9 is é). "éclai" fails because
  // it is shorter than "éclair". When name is given twice, the last one counts.
  const Case cases[] = {
      {"iban=NL91ABNA0417164300&name=x", "iban", by_iban},
      {"iban=NL91ABNA0417164300&name=STROOMLEVERANCIER", "iban", by_iban},
      {"iban=NL00NONE&name=Groene%20Stroom%20BV", "name", by_iban},
      {"iban=NL91%20ABNA%200417%20164300", nullptr, ""},
      {"iban=nl91abna0417164300", nullptr, ""},
      {"name=BANKETBAKKERIJ%20%C3%89CLAIR", "name", by_name},
      {"name=%C3%A9clai", nullptr, ""},
      {"name=ignored&name=%C3%A9clair", "name", by_name},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    RawResponse r = server_->get("/api/v1/templates/for-match?company_id=A&" + c.query, boek_);
    ASSERT_EQ(r.status, 200) << c.query << ": " << r.body;
    const json answer = json::parse(r.body);
    EXPECT_EQ(answer.at("match"), c.match) << c.query;
    if (c.id.empty()) {
      EXPECT_EQ(answer.at("template"), nullptr) << c.query;
    } else {
      EXPECT_EQ(answer.at("template").at("id"), c.id) << c.query;
    }
  }
  // "eclair" without its accent would not match; the second word does. The check also shows that
  // this answer carries relation_id, which for-relation leaves out.
  RawResponse r = server_->get("/api/v1/templates/for-match?company_id=A&name=eclair%20%C3%89CLAIR", boek_);
  EXPECT_EQ(json::parse(r.body).dump(),
            json({{"match", "name"},
                  {"template",
                   {{"id", by_name}, {"name", "Café"}, {"journal_id", "MEMO"},
                    {"lines", json::parse(*text("SELECT lines FROM booking_templates WHERE id = ?1", {by_name}))},
                    {"relation_id", "C1"}}}})
                .dump());
}

// One template is overdue by several months. The other three each miss one condition for being
// due: the date has not come, recurring is off, or there is no date.
TEST_F(BookingTemplateRoutes, RunRecurringCatchesUpEveryDueDateOnce) {
  const std::string t = recurring("t-rent", "2026-01-01");
  recurring("t-later", "2026-04-16");       // due tomorrow
  save({{"id", "t-off"}, {"is_recurring", false}, {"next_run_date", "2026-01-01"}}, boek_);
  save({{"id", "t-undated"}, {"is_recurring", true}}, boek_);

  RawResponse r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json answer = json::parse(r.body);
  // One template, although it made four bookings.
  ASSERT_EQ(answer.at("count"), 1) << r.body;
  EXPECT_EQ(answer.at("status"), "ok");
  const json item = answer.at("items")[0];
  EXPECT_EQ(item.at("template_id"), t);
  // From 1 January, monthly, the dates 1 January to 1 April lie on or before 15 April and are
  // booked. 1 May is the first one after it and becomes the next date.
  EXPECT_EQ(item.at("next_run_date"), "2026-05-01");
  EXPECT_EQ(item.at("created_transaction_ids").size(), 4u);
  EXPECT_EQ(booking_dates(), (std::vector<std::string>{"2026-01-01", "2026-02-01", "2026-03-01", "2026-04-01"}));
  // The description ends with the template's id, not with its name "Huur". The period follows the
  // month of each due date, not the month in which the run took place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Vaste boeking — t-rent' "
                  "AND fiscal_year = 2026 AND period_number = CAST(substr(date, 6, 2) AS INTEGER) "
                  "AND is_posted = 1 AND journal_id = 'MEMO'"),
            4);
  // Four bookings of two lines each.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE amount = '1250.00'"), 8);
  // last_run_date is the day of the run, 15 April, not the last date booked, 1 April.
  EXPECT_EQ(text("SELECT next_run_date || ' ' || last_run_date FROM booking_templates WHERE id = 't-rent'"),
            "2026-05-01 2026-04-15");

  // Nothing is due any more.
  r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  EXPECT_EQ(json::parse(r.body), (json{{"status", "ok"}, {"count", 0}, {"items", json::array()}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 4);
}

// Every booked date moves next_run_date on, and that has to survive the failure later in the same
// run. Otherwise the rerun would book January and February again.
TEST_F(BookingTemplateRoutes, AClosedPeriodStopsTheRunAndARerunBooksNothingTwice) {
  recurring("t-rent", "2026-01-01");
  // February has no period row at all and is still booked, so only a period that is marked closed
  // stops a run.
  server_->exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                "end_date, status) VALUES ('A', 2026, 1, 'Januari', '2026-01-01', '2026-01-31', "
                "'Open'), ('A', 2026, 3, 'Maart', '2026-03-01', '2026-03-31', 'Closed')");
  // The first round books two dates and stops at March. The second starts at March and stops at
  // once, so both rounds must see the same state.
  for (int run = 0; run < 2; ++run) {
    RawResponse r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), "error.period_closed");
    EXPECT_EQ(booking_dates(), (std::vector<std::string>{"2026-01-01", "2026-02-01"})) << run;
    EXPECT_EQ(text("SELECT next_run_date FROM booking_templates WHERE id = 't-rent'"), "2026-03-01");
  }
  server_->exec("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'A'");
  RawResponse r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  // After reopening, the run goes on from March and adds just the two missing dates.
  EXPECT_EQ(booking_dates(), (std::vector<std::string>{"2026-01-01", "2026-02-01", "2026-03-01", "2026-04-01"}));
}

// Four requests race for the same due dates. All must succeed, while each date is booked by one of
// them only.
TEST_F(BookingTemplateRoutes, TwoRunsAtOnceBookEachDueDateOnce) {
  // Monthly on the 15th from May 2025 up to and including today, 15 April 2026, makes twelve
  // dates.
  recurring("t-1", "2025-05-15", 15);
  // Weekly from 8 April: the 8th and the 15th are due, and the 22nd is next.
  recurring("t-2", "2026-04-08", std::nullopt, "weekly");
  // Sized up front, so each thread writes to an element of its own and no lock is needed.
  std::vector<int> statuses(4);
  {
    // The inner block ends the life of the threads: a jthread joins in its destructor, so all
    // statuses are written before they are read below.
    std::vector<std::jthread> runs;
    for (int i = 0; i < 4; ++i)
      runs.emplace_back([&, i] {
        statuses[i] = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_).status;
      });
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Vaste boeking — t-1'"), 12);
  // Taken with the total of twelve above, twelve different dates mean that none was booked twice
  // and none skipped.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT date) FROM transactions WHERE description = 'Vaste boeking — t-1'"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Vaste boeking — t-2'"), 2);
  EXPECT_EQ(text("SELECT next_run_date FROM booking_templates WHERE id = 't-2'"), "2026-04-22");
}

// Three separate matters that share one database, so each part clears away what would disturb the
// next.
TEST_F(BookingTemplateRoutes, BadTemplatesAHardRuleAndRunOne) {
  // A lower-case side ends the run for its template; its dates stay.
  save({{"id", "t-bad"}, {"is_recurring", true}, {"next_run_date", "2026-04-01"},
        {"lines", {{{"account_id", "4300"}, {"description", "x"}, {"amount", "1"}, {"debit_credit", "debit"}}}}},
       boek_);
  RawResponse r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  EXPECT_EQ(r.status, 400) << r.body;
  // The save accepted "debit"; the run is where the side has to be exactly Debit or Credit.
  EXPECT_EQ(json::parse(r.body).at("error"), "invalid debit_credit 'debit' in template t-bad");
  EXPECT_EQ(text("SELECT next_run_date || '/' || IFNULL(last_run_date, '-') FROM booking_templates WHERE id = 't-bad'"),
            "2026-04-01/-");
  // Still due, this template would make the following run fail with 400 again.
  r = server_->request("DELETE", "/api/v1/templates/delete?company_id=A&id=t-bad", boek_);
  ASSERT_EQ(r.status, 200) << r.body;

  // A hard approval rule on the journal holds the template's booking.
  const std::string group = *text("SELECT id FROM groups WHERE company_id = 'A' AND name = 'Admin'");
  server_->exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
                "mode) VALUES ('r-memo', 'A', 'Memoriaal', '{\"type\":\"journal\",\"journal_id\":\"MEMO\"}', ?1, 'hard')",
                {group});
  recurring("t-rent", "2026-04-01");
  r = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A held booking is no error: the run answers 200, and the transaction is stored unposted with a
  // pending request beside it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE is_posted = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE company_id = 'A' AND status = 'pending'"), 1);
  // Removed so that the run-one call below is not subject to the rule.
  server_->exec("DELETE FROM approval_rules");

  // run-one books today and leaves the dates alone; it needs booking.create.
  r = post("/api/v1/templates/run-one", {{"company_id", "A"}, {"id", "t-rent"}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json one = json::parse(r.body);
  EXPECT_EQ(one.at("status"), "created");
  EXPECT_EQ(text("SELECT date FROM transactions WHERE id = ?1", {one.at("transaction_id").get<std::int64_t>()}),
            "2026-04-15");
  // 1 May was set by the run above, although its booking was only held for approval. run-one did
  // not move it further.
  EXPECT_EQ(text("SELECT next_run_date FROM booking_templates WHERE id = 't-rent'"), "2026-05-01");
  r = post("/api/v1/templates/run-one", {{"company_id", "A"}, {"id", "nope"}}, boek_);
  EXPECT_EQ(r.status, 404) << r.body;
  EXPECT_EQ(json::parse(r.body).at("error"), "BookingTemplate 'nope' not found");
  // The missing permission is answered with 400 and told apart by its error_key, unlike the 403
  // for a company the caller has no access to.
  for (const char* path : {"/api/v1/templates/run-one", "/api/v1/templates/run-recurring"}) {
    r = post(path, {{"company_id", "A"}, {"id", "t-rent"}}, klant_);
    EXPECT_EQ(r.status, 400) << path << ": " << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), "error.permission_denied") << path;
  }
  // One from the held run and one from run-one. The bad template, the unknown id and the refused
  // calls added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
}

}  // namespace
}  // namespace korvanta
