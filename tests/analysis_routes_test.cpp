// The analysis routes over real HTTP on a real database file: dimensions, values and line tags
// through their life cycle, the guards of the writes and the answers of the database's keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Exercises the analysis routes end to end: a dimension holds values, and a tag ties one value to
// one line of a booking. Requests go mainly through post, ok and read, which add the route prefix;
// ok and read also expect status 200 and parse the answer. Ids come from the create answers, so a
// test builds from dimension to value to tag, and has to remove tags before what they use can go.
// Refusals are checked by status or error_key, in several places followed by a read or a row count
// that shows nothing was stored.
class AnalysisRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("acme", "Acme BV");
    server_.add_company("other", "Other BV");
    const std::string bk = server_.add_user("bk", "acme", "Boekhouder");
    bk_ = server_.login(bk);
    key_ = server_.api_key(bk, "acme");
    reader_ = server_.login(server_.add_user("lezer", "acme", "Readonly"));
    other_ = server_.login(server_.add_user("ander", "other", "Boekhouder"));
    for (int id : {7, 8})
      testing::seed_booking(server_.pool(),
                            {.id = id, .date = "2024-01-01",
                             .lines = {{.account = "1000", .amount = "1"},
                                       {.account = "1000", .amount = "1"}}});
  }

  // The caller is a pointer because a default argument cannot name the member bk_; null stands for
  // the bookkeeper's session. The query names acme, so a test that needs another company puts it
  // in the body or calls server_ directly.
  RawResponse post(const std::string& path, const ordered_json& body,
                   const Caller* caller = nullptr) {
    return server_.post("/api/v1/analysis" + path + "?company_id=acme", body.dump(),
                        caller ? *caller : bk_);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a wrong
  // status the parsing goes on, so a later exception from at() can follow from the failure
  // recorded here.
  ordered_json ok(const std::string& path, const ordered_json& body) {
    auto r = post(path, body);
    EXPECT_EQ(r.status, 200) << path << " " << body.dump() << ": " << r.body;
    return ordered_json::parse(r.body);
  }
  ordered_json read(const std::string& path_and_query) {
    auto r = server_.get("/api/v1/analysis" + path_and_query, bk_);
    EXPECT_EQ(r.status, 200) << path_and_query << ": " << r.body;
    return ordered_json::parse(r.body);
  }
  // An answer without error_key gives "", so a request that unexpectedly succeeds shows up as a
  // mismatch and not as an exception.
  static std::string error_key(const RawResponse& r) {
    return ordered_json::parse(r.body).value("error_key", "");
  }
  // `extra` is taken by value and completed here: code, name and sort_order overwrite keys of the
  // same name, while others such as icon or active pass through. The tag test expects the name
  // built here, for instance "Dimensie Z".
  std::string dimension(const std::string& code, int sort_order = 0,
                        ordered_json extra = ordered_json::object()) {
    extra["code"] = code;
    extra["name"] = "Dimensie " + code;
    extra["sort_order"] = sort_order;
    return ok("/dimensions", extra).at("id");
  }
  std::string value(const std::string& dimension_id, const std::string& code) {
    return ok("/values", {{"dimension_id", dimension_id}, {"code", code}, {"name", "Waarde " + code}})
        .at("id");
  }
  // Counts the rows of the table itself, over all companies, so the result does not depend on what
  // the routes choose to list.
  std::int64_t tag_rows() {
    std::int64_t n = 0;
    auto conn = server_.pool().fetch_one("SELECT COUNT(*) FROM transaction_line_analysis");
    if (conn) n = *conn->i64(0);
    return n;
  }

  TestServer server_;
  Caller bk_, key_, reader_, other_;
};

TEST_F(AnalysisRoutes, DimensionsFromCreateToDelete) {
  auto created = ok("/dimensions", {{"code", "  KP \t"}, {"name", " Kostenplaats "}});
  const std::string kp = created.at("id");
  EXPECT_TRUE(std::regex_match(kp, std::regex("dim_[0-9a-f]{32}"))) << kp;
  EXPECT_EQ(created.dump(), R"({"id":")" + kp + R"(","status":"created"})");
  dimension("PRJ", 0, {{"description", "Projecten"}, {"icon", "📁"}, {"active", false}});
  dimension("AAA", 5);

  struct Refusal {
    ordered_json body;
    int status;
    const char* key;
  } refusals[] = {
      {{{"code", "X"}, {"name", " \u00a0 "}}, 400, "error.analysis.dimension.code_or_name_empty"},
      {{{"code", ""}, {"name", "Naam"}}, 400, "error.analysis.dimension.code_or_name_empty"},
      {{{"code", "KP"}, {"name", "Nog een"}}, 409, "error.already_exists"},
  };
  for (const auto& r : refusals) {
    auto answer = post("/dimensions", r.body);
    EXPECT_EQ(answer.status, r.status) << r.body.dump();
    EXPECT_EQ(error_key(answer), r.key) << answer.body;
  }

  auto list = read("/dimensions?company_id=acme").at("items");
  // Three rows: the refused creates left nothing behind.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("code"), "KP");  // sort order 0, then by code
  EXPECT_EQ(list[0].at("name"), "Kostenplaats");
  EXPECT_TRUE(list[0].at("description").is_null());
  EXPECT_EQ(list[0].at("sort_order"), 0);
  EXPECT_EQ(list[0].at("active"), true);
  EXPECT_EQ(list[1].at("code"), "PRJ");
  EXPECT_EQ(list[1].at("active"), false);
  EXPECT_EQ(list[2].at("code"), "AAA");
  const std::regex db_time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(list[1].at("updated_at").get<std::string>(), db_time));

  // Three states: absent keeps, null clears, a value sets (as sent, not trimmed).
  const std::string prj = list[1].at("id");
  EXPECT_EQ(ok("/dimensions/update", {{"id", prj}, {"description", nullptr}, {"name", " P "}})
                .dump(),
            R"({"status":"updated"})");
  // Update does not repeat the checks of create: an empty code is accepted. The next line shows
  // that an unknown id is answered with 200 as well, so the answer does not tell a client whether
  // a row was changed.
  ok("/dimensions/update", {{"id", kp}, {"code", ""}});
  ok("/dimensions/update", {{"id", "dim_none"}, {"name", "x"}});
  list = read("/dimensions?company_id=acme").at("items");
  EXPECT_EQ(list[0].at("code"), "");
  EXPECT_EQ(list[1].at("id"), prj);
  EXPECT_TRUE(list[1].at("description").is_null());
  EXPECT_EQ(list[1].at("icon"), "📁");
  EXPECT_EQ(list[1].at("name"), " P ");
  // An update writes the time with a T, an offset and 0, 3, 6 or 9 decimals, while creation leaves
  // the database's form with a space. Both forms occur in updated_at, so sorting it as text does
  // not sort by time: "2024-01-01 23:00:00" comes before "2024-01-01T01:00:00+00:00", because a
  // space sorts before T.
  EXPECT_TRUE(std::regex_match(
      list[1].at("updated_at").get<std::string>(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << list[1].at("updated_at");
  EXPECT_TRUE(std::regex_match(list[1].at("created_at").get<std::string>(), db_time));
  EXPECT_EQ(error_key(post("/dimensions/update", {{"id", prj}, {"code", "AAA"}})),
            "error.already_exists");

  // A dimension with values but no tags goes with its values.
  value(prj, "P1");
  EXPECT_EQ(ok("/dimensions/delete", {{"id", prj}}).dump(), R"({"status":"deleted"})");
  EXPECT_EQ(read("/values?company_id=acme").at("items").size(), 0u);
  // Delete does report an unknown id, unlike update.
  auto missing = post("/dimensions/delete", {{"id", prj}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error_key(missing), "error.not_found");
}

TEST_F(AnalysisRoutes, WritesNeedTheCompanyAndTheKey) {
  // An API key acts as its user in its company.
  auto by_key = post("/dimensions", {{"code", "K"}, {"name", "Sleutel"}}, &key_);
  EXPECT_EQ(by_key.status, 200) << by_key.body;
  // A read-only member is turned away before the route, an empty batch included.
  EXPECT_EQ(post("/dimensions", {{"code", "R"}, {"name", "Lezer"}}, &reader_).status, 403);
  EXPECT_EQ(post("/lines/tag-batch", {{"tags", ordered_json::array()}}, &reader_).status, 403);
  auto anonymous = server_.post("/api/v1/analysis/dimensions?company_id=acme",
                                R"({"code":"A","name":"B"})");
  EXPECT_NE(anonymous.status, 200);
  // The body's company wins over the query's, and is the one the guard checks.
  auto foreign = post("/dimensions", {{"company_id", "other"}, {"code", "F"}, {"name", "F"}});
  // The query names acme, where this caller may write. If the query decided, the dimension would
  // have been created there.
  EXPECT_EQ(foreign.status, 403) << foreign.body;
  auto own = server_.post("/api/v1/analysis/dimensions?company_id=other",
                          R"({"company_id":"other","code":"O","name":"Ander"})", other_);
  EXPECT_EQ(own.status, 200) << own.body;
  auto theirs = server_.get("/api/v1/analysis/dimensions?company_id=other", other_);
  ASSERT_EQ(theirs.status, 200) << theirs.body;
  EXPECT_EQ(ordered_json::parse(theirs.body).at("items").size(), 1u);
  // The one row is "K", made with the API key; the attempts of the reader, the anonymous caller
  // and the foreign company left nothing in acme.
  EXPECT_EQ(read("/dimensions?company_id=acme").at("items").size(), 1u);
  // The same code in two companies.
  EXPECT_EQ(post("/dimensions", {{"code", "O"}, {"name", "Hier"}}).status, 200);
}

TEST_F(AnalysisRoutes, ValuesListCreateUpdateAndDelete) {
  const std::string d1 = dimension("D1"), d2 = dimension("D2");
  // The id exists, but in the other company. Using it from acme below must fail like an id that
  // does not exist.
  const std::string foreign = ordered_json::parse(
      server_.post("/api/v1/analysis/dimensions?company_id=other",
                   R"({"code":"X","name":"X"})", other_).body).at("id");

  // parent_id and budget_amount are stored as given: no value "av_nobody" exists, and "veel" is
  // not a number. Code that reads these fields cannot count on a valid id or amount.
  auto created = ok("/values", {{"dimension_id", d1},
                                {"code", " B "},
                                {"name", "Bee"},
                                {"parent_id", "av_nobody"},
                                {"budget_amount", "veel"}});
  const std::string b = created.at("id");
  EXPECT_TRUE(std::regex_match(b, std::regex("av_[0-9a-f]{32}"))) << b;
  const std::string a = value(d1, "A");
  value(d2, "A");  // the same code in another dimension
  struct Refusal {
    ordered_json body;
    int status;
    const char* key;
  } refusals[] = {
      {{{"dimension_id", d1}, {"code", "A"}, {"name", "dubbel"}}, 409, "error.already_exists"},
      {{{"dimension_id", foreign}, {"code", "Z"}, {"name", "z"}}, 400, "error.invalid_reference"},
      {{{"dimension_id", d1}, {"code", "Z"}, {"name", "  "}}, 400,
       "error.analysis.value.code_or_name_empty"},
  };
  for (const auto& r : refusals) {
    auto answer = post("/values", r.body);
    EXPECT_EQ(answer.status, r.status) << r.body.dump();
    EXPECT_EQ(error_key(answer), r.key) << answer.body;
  }

  auto values = read("/values?company_id=acme&dimension_id=" + d1).at("items");
  ASSERT_EQ(values.size(), 2u);
  // The value is at index 1 because the list goes by code and A comes first, though it was created
  // later. The timestamps cannot be predicted, so they are taken from the answer itself; the rest,
  // including key order and explicit nulls, is fixed.
  EXPECT_EQ(values[1].dump(),
            R"({"id":")" + b + R"(","dimension_id":")" + d1 +
                R"(","code":"B","name":"Bee","description":null,"parent_id":"av_nobody",)"
                R"("status":"active","start_date":null,"end_date":null,"lead_user_id":null,)"
                R"("budget_amount":"veel","created_at":)" +
                values[1].at("created_at").dump() + R"(,"updated_at":)" +
                values[1].at("updated_at").dump() + "}");

  ok("/values/update", {{"id", a}, {"status", "archived"}, {"description", "oud"}});
  ok("/values/update", {{"id", b}, {"parent_id", nullptr}});
  ok("/values/update", {{"id", "av_none"}, {"name", "niemand"}});
  EXPECT_EQ(error_key(post("/values/update", {{"id", b}, {"status", "closed"}})),
            "error.check_constraint");
  // By now D1 holds an archived A and an active B, and D2 an active A. The default list is
  // therefore A from D2 and B from D1, and including archived values brings A in twice.
  struct List {
    std::string query;
    std::vector<std::string> codes;
  } lists[] = {
      {"", {"A", "B"}},  // every dimension, active only, by code
      {"&dimension_id=", {"A", "B"}},
      {"&include_archived=true", {"A", "A", "B"}},
      {"&include_archived=false&dimension_id=" + d1, {"B"}},
  };
  for (const auto& l : lists) {
    std::vector<std::string> codes;
    const auto items = read("/values?company_id=acme" + l.query).at("items");
    for (const auto& v : items) codes.push_back(v.at("code"));
    EXPECT_EQ(codes, l.codes) << l.query;
  }
  EXPECT_EQ(server_.get("/api/v1/analysis/values?company_id=acme&include_archived=yes", bk_).status,
            400);
  // Index 0 is B here, since the archived A has left the default list.
  auto b_now = read("/values?company_id=acme&dimension_id=" + d1).at("items")[0];
  EXPECT_TRUE(b_now.at("parent_id").is_null());
  EXPECT_EQ(b_now.at("budget_amount"), "veel");  // not given: kept
}

TEST_F(AnalysisRoutes, TagsOnBookingLines) {
  // The sort orders give Z, A, B, which differs from the order of creation (B, A, Z) and from the
  // order of the codes (A, B, Z), so the list check below can tell them apart.
  const std::string d_b = dimension("B", 1, {{"icon", "🏗"}}), d_a = dimension("A", 1),
                    d_z = dimension("Z", 0);
  const std::string a1 = value(d_a, "A1"), a2 = value(d_a, "A2"), b1 = value(d_b, "B1"),
                    z1 = value(d_z, "Z1");

  auto tag = [&](std::int64_t tx, std::int64_t line, const std::string& d, const std::string& v) {
    return post("/lines/tag",
                {{"transaction_id", tx}, {"line_nr", line}, {"dimension_id", d}, {"value_id", v}});
  };
  EXPECT_EQ(tag(7, 2, d_a, a1).body, R"({"status":"tagged"})");
  EXPECT_EQ(tag(7, 2, d_a, a2).status, 200);  // replaces A1
  EXPECT_EQ(tag(7, 2, d_b, b1).status, 200);
  EXPECT_EQ(tag(7, 2, d_z, z1).status, 200);
  EXPECT_EQ(tag(7, 1, d_b, b1).status, 200);
  // A tag names a line of the booking and a value of its own dimension; nothing else is stored.
  struct Refused {
    // Each row breaks one link: an absent line, a value of another dimension, an absent booking,
    // an absent value. The error key is the same for the four.
    std::int64_t tx, line;
    std::string d, v;
  } refused[] = {{7, 99, d_a, a1}, {7, 1, d_a, b1}, {999, 1, d_a, a1}, {7, 1, d_a, "av_none"}};
  for (const auto& r : refused) {
    auto answer = tag(r.tx, r.line, r.d, r.v);
    EXPECT_EQ(answer.status, 400) << r.tx << "/" << r.line;
    EXPECT_EQ(error_key(answer), "error.invalid_reference") << answer.body;
  }
  EXPECT_EQ(tag_rows(), 4);

  auto by_tx = read("/lines/by-transaction?company_id=acme&transaction_id=7").at("items");
  std::vector<std::string> order;
  for (const auto& t : by_tx)
    order.push_back(t.at("line_nr").dump() + ":" + t.at("value_code").get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"1:B1", "2:Z1", "2:A2", "2:B1"}));
  EXPECT_EQ(by_tx[0].at("dimension_icon"), "🏗");
  EXPECT_TRUE(by_tx[1].at("dimension_icon").is_null());
  auto by_line = read("/lines?transaction_id=7&line_nr=2&company_id=acme").at("items");
  EXPECT_EQ(by_line[0].dump(), R"({"dimension_id":")" + d_z +
                                   R"(","dimension_code":"Z","dimension_name":"Dimensie Z",)"
                                   R"("value_id":")" + z1 +
                                   R"(","value_code":"Z1","value_name":"Waarde Z1"})");
  EXPECT_EQ(read("/lines/by-transaction?company_id=acme&transaction_id=8").at("items").size(), 0u);
  EXPECT_EQ(server_.get("/api/v1/analysis/lines?company_id=acme&transaction_id=7", bk_).status,
            400);

  // The batch is all or nothing; items on the same line and dimension each count.
  auto item = [](std::int64_t tx, std::int64_t line, const std::string& d, const std::string& v) {
    return ordered_json{{"transaction_id", tx}, {"line_nr", line}, {"dimension_id", d},
                        {"value_id", v}};
  };
  // The faulty item stands third, with valid ones on both sides. The count staying at 4 shows that
  // the two before it were undone too.
  auto bad = post("/lines/tag-batch",
                  {{"tags",
                    {item(8, 1, d_a, a1), item(8, 2, d_a, a1), item(8, 1, d_b, "av_none"),
                     item(8, 2, d_b, b1), item(8, 1, d_z, z1)}}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(error_key(bad), "error.invalid_reference");
  EXPECT_EQ(tag_rows(), 4);
  // The count is of items, not of rows: the second item replaces the first on the same line and
  // dimension, so three items leave two rows, and the later value, A2, stays.
  EXPECT_EQ(ok("/lines/tag-batch", {{"tags", {item(8, 1, d_a, a1), item(8, 1, d_a, a2),
                                              item(8, 2, d_a, a2)}}})
                .dump(),
            R"({"status":"tagged","count":3})");
  EXPECT_EQ(ok("/lines/tag-batch", {{"tags", ordered_json::array()}}).dump(),
            R"({"status":"tagged","count":0})");
  EXPECT_EQ(read("/lines?company_id=acme&transaction_id=8&line_nr=1").at("items")[0].at("value_id"),
            a2);

  // Usage: A2 on three lines of two bookings.
  EXPECT_EQ(read("/usage?company_id=acme&value_id=" + a2).dump(),
            R"({"transactions":2,"lines":3})");
  // An unknown value gives zeros, not a 404.
  EXPECT_EQ(read("/usage?company_id=acme&value_id=av_none").dump(),
            R"({"transactions":0,"lines":0})");
  EXPECT_EQ(server_.get("/api/v1/analysis/usage?company_id=acme", bk_).status, 400);

  // What tags use cannot be deleted; untagging, or deleting the booking, frees it.
  auto in_use = post("/values/delete", {{"id", b1}});
  EXPECT_EQ(in_use.status, 400);
  EXPECT_EQ(error_key(in_use), "error.analysis.value.in_use");
  // A value in use has its own error key, while a dimension in use gets the general reference
  // error. The read that follows shows that the refused delete did not take the dimension's value
  // with it.
  auto dim_in_use = post("/dimensions/delete", {{"id", d_z}});
  EXPECT_EQ(error_key(dim_in_use), "error.invalid_reference");
  EXPECT_EQ(read("/values?company_id=acme&dimension_id=" + d_z).at("items").size(), 1u);
  EXPECT_EQ(ok("/lines/untag", {{"transaction_id", 7}, {"line_nr", 1}, {"dimension_id", d_b}})
                .dump(),
            R"({"status":"untagged"})");
  // Untagging a line that has no such tag any more gives the same answer, so the call can be
  // repeated.
  EXPECT_EQ(ok("/lines/untag", {{"transaction_id", 7}, {"line_nr", 1}, {"dimension_id", d_b}})
                .dump(),
            R"({"status":"untagged"})");
  EXPECT_EQ(error_key(post("/values/delete", {{"id", b1}})), "error.analysis.value.in_use");
  // Deletes the booking in the table, past the routes. Its tags go with it, which frees B1 and Z1
  // for the deletes below.
  server_.exec("DELETE FROM transactions WHERE company_id = 'acme' AND id = 7");
  EXPECT_EQ(read("/lines/by-transaction?company_id=acme&transaction_id=7").at("items").size(), 0u);
  EXPECT_EQ(ok("/values/delete", {{"id", b1}}).dump(), R"({"status":"deleted"})");
  EXPECT_EQ(post("/values/delete", {{"id", b1}}).status, 404);
  EXPECT_EQ(ok("/dimensions/delete", {{"id", d_z}}).dump(), R"({"status":"deleted"})");
}

}  // namespace
}  // namespace korvanta
