// The client portal, the question threads and the time entries over real HTTP on a real
// database file: who may call what, the booking list's paging and exact debit totals, uploads
// into the intake queue, the roles in a thread and the limits of a time entry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Shared by the body that form() builds and the content-type header sent with it. The two must
// agree, and the string must not occur in any file's data, or the part would end early.
const std::string kBoundary = "portal-b0undary";

// Builds one part per pair, in the order given and all under the field name "file", so a request
// can carry several files. The names go in unescaped: a double quote in one would end the filename
// attribute. An empty list gives only the closing delimiter.
std::string form(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string body;
  for (const auto& [name, data] : files) {
    // The line break after the data belongs to the next delimiter, not to the file. That is why
    // "PDF" counts as 3 bytes in the upload test and why a file can be made to hit the size limit
    // exactly.
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"file\"; filename=\"" +
            name + "\"\r\ncontent-type: application/pdf\r\n\r\n" + data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own server
// and can reuse booking id 1. Within one test the state builds up from request to request.
class Portal : public ::testing::Test {
 protected:
  // The key is made for the same user as the accountant's login, so the two callers differ in how
  // they authenticate and not in their rights. The last caller is an accountant too, but in
  // company B: what it is refused in A comes from the company and not from the role.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Beta BV");
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    const std::string bk = server_.add_user("boekhouder", "A", "Boekhouder");
    boekhouder_ = server_.login(bk);
    key_ = server_.api_key(bk, "A");
    other_ = server_.login(server_.add_user("ander", "B", "Boekhouder"));
  }
  // Seeds through the pool instead of a route. The fiscal year is fixed, so dates should stay in
  // 2024. Amounts are decimal strings, which keeps them exact on the way in; without lines the
  // booking has nothing to total.
  void booking(const std::string& company, int id, const std::string& date,
               const std::vector<std::pair<std::string, std::string>>& lines = {}) {
    testing::SeedBooking b{.company = company, .id = id, .date = date, .fiscal_year = 2024};
    for (const auto& [amount, side] : lines)
      b.lines.push_back({.account = "1000", .amount = amount, .side = side});
    testing::seed_booking(server_.pool(), b);
  }
  RawResponse call(const std::string& method, const std::string& target, const Caller& who,
                   const std::string& body = "", const std::string& type = "application/json") {
    return server_.request(method, target, who, body, type);
  }
  // The company is fixed to A in the query, so a caller without access to A is refused whatever
  // the body holds.
  RawResponse upload(const std::string& body, const Caller& who) {
    return call("POST", "/api/v1/client/upload?company_id=A", who, body,
                "multipart/form-data; boundary=" + kBoundary);
  }

  TestServer server_;
  Caller klant_, boekhouder_, key_, other_;
};

TEST_F(Portal, GuardMatrix) {
  booking("A", 1, "2024-01-01");
  // A thread for resolve and reopen to find.
  ASSERT_EQ(call("POST", "/api/v1/transactions/1/questions?company_id=A", boekhouder_,
                 R"({"company_id":"A","body":"Klopt dit?"})").status, 200);
  // The four numbers are the expected status per caller, in the order of the callers list below.
  // The form flag picks the multipart content type.
  struct Route {
    std::string method, target, body;
    bool form;
    int klant, boekhouder, key, other;
  };
  // The rows run in order against one database, so resolve comes before reopen. The time entry
  // refusals for a client are 400, not 403. The DELETE names an entry that does not exist: 404
  // shows that the caller got past the permission check, while the client's 400 shows a refusal
  // before the lookup.
  const std::vector<Route> routes = {
      {"GET", "/api/v1/client/dashboard?company_id=A", "", false, 200, 200, 200, 403},
      {"GET", "/api/v1/client/transactions?company_id=A", "", false, 200, 200, 200, 403},
      {"POST", "/api/v1/client/transactions/1/toggle-private?company_id=A", "", false, 200, 200,
       200, 403},
      {"POST", "/api/v1/client/upload?company_id=A", form({{"bon.pdf", "%PDF"}}), true, 200, 200,
       200, 403},
      {"GET", "/api/v1/transactions/1/questions?company_id=A", "", false, 200, 200, 200, 403},
      {"POST", "/api/v1/transactions/1/questions?company_id=A",
       R"({"company_id":"A","body":"Vraag"})", false, 200, 200, 200, 403},
      {"POST", "/api/v1/transactions/1/questions/resolve?company_id=A", "", false, 403, 200, 200,
       403},
      {"POST", "/api/v1/transactions/1/questions/reopen?company_id=A", "", false, 403, 200, 200,
       403},
      {"GET", "/api/v1/questions/threads?company_id=A", "", false, 200, 200, 200, 403},
      {"GET", "/api/v1/time-entries?company_id=A", "", false, 200, 200, 200, 403},
      {"GET", "/api/v1/time-entries/summary?company_id=A", "", false, 200, 200, 200, 403},
      {"POST", "/api/v1/time-entries?company_id=A",
       R"({"company_id":"A","action":"boekingen","minutes":30})", false, 400, 200, 200, 403},
      {"DELETE", "/api/v1/time-entries/999999?company_id=A", "", false, 400, 404, 404, 403},
  };
  // The order matters: the index into this list selects the expected status column in the loop.
  const std::vector<std::pair<const char*, const Caller*>> callers = {
      {"Klant", &klant_}, {"Boekhouder", &boekhouder_}, {"API key", &key_}, {"other company", &other_}};
  for (const auto& r : routes)
    for (std::size_t c = 0; c < callers.size(); ++c) {
      const int expected = c == 0 ? r.klant : c == 1 ? r.boekhouder : c == 2 ? r.key : r.other;
      auto res = call(r.method, r.target, *callers[c].second, r.body,
                      r.form ? "multipart/form-data; boundary=" + kBoundary : "application/json");
      // An expectation and not an assertion, so one wrong cell does not hide the others in the
      // table.
      EXPECT_EQ(res.status, expected) << r.method << " " << r.target << " as "
                                      << callers[c].first << ": " << res.body;
    }
  // The refusals that carry a key say which.
  auto resolve = call("POST", "/api/v1/transactions/1/questions/resolve?company_id=A", klant_);
  // The two refusals have different shapes: this route puts its key under "error", the time entry
  // route under "error_key".
  EXPECT_EQ(json::parse(resolve.body)["error"], "error.question.client_cannot_resolve");
  auto create = call("POST", "/api/v1/time-entries?company_id=A", klant_,
                     R"({"company_id":"A","action":"x","minutes":1})");
  EXPECT_EQ(json::parse(create.body)["error_key"], "error.permission_denied");
}

TEST_F(Portal, TransactionListPagingAndExactDebitTotals) {
  // Summed as binary doubles, 0.10 and 0.20 give 0.30000000000000004. The credit line must stay
  // out of the total, which would otherwise be 0.60.
  booking("A", 1, "2024-03-01", {{"0.10", "Debit"}, {"0.20", "Debit"}, {"0.30", "Credit"}});
  // Same date as booking 1, so the list needs its tie-break: the higher id comes first.
  booking("A", 2, "2024-03-01", {{"12.50", "Debit"}, {"7.25", "Debit"}});
  booking("A", 3, "2024-02-01");
  // The latest date of all, but in company B: it would head the list if the company filter failed.
  booking("B", 4, "2024-04-01", {{"1.00", "Debit"}});
  // Asserted because the filter cases and the dashboard count below rely on booking 3 being
  // private.
  ASSERT_EQ(call("POST", "/api/v1/client/transactions/3/toggle-private?company_id=A", klant_).body,
            R"({"status":"ok","id":3,"is_private":true})");

  auto body = call("GET", "/api/v1/client/transactions?company_id=A", klant_).body;
  // Written from the decimal's digits: 0.30, not 0.30000000000000004.
  EXPECT_NE(body.find(R"("is_private":false,"debit_total":0.30})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("debit_total":19.75})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("id":3,"date":"2024-02-01","journal_id":"MEMO","description":"x","is_private":true,"debit_total":0})"),
            std::string::npos) << body;

  struct Case {
    std::string query;
    int status;
    std::vector<int> ids;
    int total, page, per_page;
  };
  // Newest date first, then highest id, gives 2, 1, 3. A page or per_page of 0 is raised to 1, and
  // per_page is capped at 200. A page past the end is empty but keeps its total. The filter is
  // case-sensitive, and an unknown value filters nothing. 4294967296 is 2^32, which would wrap to
  // 0 in 32 bits; it is refused instead.
  const std::vector<Case> cases = {
      {"", 200, {2, 1, 3}, 3, 1, 50},
      {"&per_page=1&page=2", 200, {1}, 3, 2, 1},
      {"&per_page=0&page=0", 200, {2}, 3, 1, 1},
      {"&per_page=500", 200, {2, 1, 3}, 3, 1, 200},
      {"&page=9", 200, {}, 3, 9, 50},
      {"&filter=private", 200, {3}, 1, 1, 50},
      {"&filter=business", 200, {2, 1}, 2, 1, 50},
      {"&filter=Private", 200, {2, 1, 3}, 3, 1, 50},
      {"&page=-1", 400, {}, 0, 0, 0},
      {"&page=4294967296", 400, {}, 0, 0, 0},
      {"&page=", 400, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = call("GET", "/api/v1/client/transactions?company_id=A" + c.query, klant_);
    EXPECT_EQ(r.status, c.status) << c.query;
    // A refused query has no list to read; the zeros in those rows are never compared.
    if (r.status != 200) continue;
    const json list = json::parse(r.body);
    std::vector<int> ids;
    for (const auto& i : list["items"]) ids.push_back(i["id"].get<int>());
    EXPECT_EQ(ids, c.ids) << c.query;
    EXPECT_EQ(list["total"], c.total) << c.query;
    EXPECT_EQ(list["page"], c.page) << c.query;
    EXPECT_EQ(list["per_page"], c.per_page) << c.query;
  }
  // Booking 4 exists, but in B. The client may use A, so the answer is not found rather than
  // forbidden.
  EXPECT_EQ(call("POST", "/api/v1/client/transactions/4/toggle-private?company_id=A", klant_).status,
            404);
  const json dash = json::parse(call("GET", "/api/v1/client/dashboard?company_id=A", klant_).body);
  EXPECT_EQ(dash["total_transactions"], 3);
  EXPECT_EQ(dash["private_transactions"], 1);
  EXPECT_EQ(dash["recent_transactions"][0]["id"], 2);
}

TEST_F(Portal, UploadsQueueEachFileAndRefuseOversizedParts) {
  // The empty file in the middle is dropped without failing its neighbours, so the third file
  // becomes index 1 in the answer.
  auto r = upload(form({{"receipt.jpg", "JPEG"}, {"leeg.pdf", ""}, {"../../x.pdf", "PDF"}}), klant_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json answer = json::parse(r.body);
  EXPECT_EQ(answer["status"], "uploaded");
  ASSERT_EQ(answer["files"].size(), 2u);
  // The name comes back exactly as sent, path parts included.
  EXPECT_EQ(answer["files"][1]["filename"], "../../x.pdf");
  EXPECT_EQ(answer["files"][1]["bytes"], 3);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM mailbox_messages WHERE folder = 'CLIENT' AND "
                           "source = 'client_upload' AND status = 'pending' AND "
                           "subject = 'Klant-upload: receipt.jpg' AND attachment_count = 1"),
            1);

  // Eight clients at once: distinct numbers, none refused.
  std::vector<Caller> clients;
  for (int i = 0; i < 8; ++i)
    clients.push_back(server_.login(server_.add_user("klant" + std::to_string(i), "A", "Klant")));
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<int> statuses(8);
  {
    // A jthread joins when destroyed, so the end of this scope waits for all uploads before the
    // statuses are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        statuses[i] = upload(form({{"a.pdf", "A"}, {"b.pdf", "B"}}), clients[i]).status;
      });
  }
  for (int s : statuses) EXPECT_EQ(s, 200);
  // Two files from the first request plus eight clients with two each make 18. A number handed out
  // twice would lower the distinct count.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(DISTINCT imap_uid) FROM mailbox_messages"),
            18);

  // Exactly at the limit it is stored; one byte more and nothing of the request is.
  const std::string limit(26'214'400, 'x');
  // The limit of 25 × 1024 × 1024 bytes applies to the file's data: the whole request is larger,
  // because of the part headers, and still passes.
  EXPECT_EQ(upload(form({{"groot.pdf", limit}}), klant_).status, 200);
  const auto before = testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages");
  // The small file comes first on purpose: storing part by part would leave it behind when the
  // second one is refused.
  auto over = upload(form({{"klein.pdf", "1kB"}, {"te-groot.pdf", limit + "y"}}), klant_);
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(json::parse(over.body)["error_key"], "error.client.upload_too_large");
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages"), before);

  auto empty = upload(form({{"leeg.pdf", ""}}), klant_);
  EXPECT_EQ(json::parse(empty.body)["error_key"], "error.client.no_files");
}

TEST_F(Portal, QuestionRolesArePerCompany) {
  booking("A", 1, "2024-01-01");
  // The same booking id in both companies, so a thread has to be found by company and id together.
  booking("B", 1, "2024-01-01");
  // Accountant in A, client in B.
  const std::string both = server_.add_user("beide", "A", "Boekhouder");
  server_.exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'B', ?1, id FROM groups "
               "WHERE company_id = 'B' AND name = 'Klant'",
               {both});
  server_.exec("INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'B')",
               {both});
  const Caller who = server_.login(both);
  // One login, two roles: the role follows the company of the request, not the user.
  for (const auto& [company, role] : {std::pair{"A", "accountant"}, std::pair{"B", "client"}}) {
    auto r = call("POST", std::string("/api/v1/transactions/1/questions?company_id=") + company,
                  who, json({{"company_id", company}, {"body", "  Vraag\n"}}).dump());
    ASSERT_EQ(r.status, 200) << company << r.body;
    EXPECT_EQ(json::parse(r.body)["author_role"], role);
  }
  // The body names a company the caller may not use.
  EXPECT_EQ(call("POST", "/api/v1/transactions/1/questions?company_id=A", boekhouder_,
                 R"({"company_id":"B","body":"x"})").status,
            403);
  // The same caller is an accountant in A, yet is refused here as a client of B.
  EXPECT_EQ(call("POST", "/api/v1/transactions/1/questions/resolve?company_id=B", who).status, 403);

  // Resolve, a client's message reopens; without a thread: 404.
  EXPECT_EQ(call("POST", "/api/v1/transactions/1/questions/resolve?company_id=A", boekhouder_).status, 200);
  call("POST", "/api/v1/transactions/1/questions?company_id=A", klant_, R"({"company_id":"A","body":"Nog iets"})");
  const json thread =
      json::parse(call("GET", "/api/v1/transactions/1/questions?company_id=A", klant_).body);
  EXPECT_EQ(thread["thread"]["status"], "open");
  EXPECT_TRUE(thread["thread"]["resolved_at"].is_null());
  EXPECT_EQ(thread["thread"]["last_message_by_role"], "client");
  // "Vraag", stored without its surrounding whitespace, and "Nog iets". The post refused with 403
  // above added nothing.
  EXPECT_EQ(thread["messages"].size(), 2u);
  EXPECT_EQ(thread["messages"][0]["body"], "Vraag");
  auto missing = call("POST", "/api/v1/transactions/7/questions/resolve?company_id=A", boekhouder_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(json::parse(missing.body)["error_params"]["entity"], "QuestionThread");
  EXPECT_EQ(json::parse(call("GET", "/api/v1/questions/threads?company_id=A&status=all", klant_).body)
                ["items"][0]["msg_count"],
            2);

  // 2500 characters would fit under a limit of 4000, but 5000 bytes do not: the refusal shows that
  // the limit counts bytes.
  std::string letters;  // 2500 letters of two bytes: 5000 bytes
  for (int i = 0; i < 2500; ++i) letters += "é";
  struct Body {
    std::string text;
    int status;
    std::string key;
  };
  // Whitespace is trimmed before the length is checked: the second text is 4002 bytes as sent and
  // 4000 after trimming, so it passes.
  const std::vector<Body> bodies = {{" \t\n ", 400, "error.question.empty_body"},
                                    {" " + std::string(4000, 'a') + "\n", 200, ""},
                                    {std::string(4001, 'a'), 400, "error.question.too_long"},
                                    {letters, 400, "error.question.too_long"}};
  for (const auto& b : bodies) {
    auto r = call("POST", "/api/v1/transactions/1/questions?company_id=A", klant_,
                  json({{"company_id", "A"}, {"body", b.text}}).dump());
    EXPECT_EQ(r.status, b.status) << b.text.size();
    if (!b.key.empty()) {
      EXPECT_EQ(json::parse(r.body)["error_key"], b.key);
    }
  }
}

TEST_F(Portal, TimeEntryMinuteLimits) {
  // A day has 24 × 60 = 1440 minutes. Both ends of the range are accepted, zero included.
  const std::vector<std::pair<int, int>> cases = {{0, 200}, {1440, 200}, {1441, 400}, {-1, 400}};
  for (auto [minutes, status] : cases) {
    auto r = call("POST", "/api/v1/time-entries?company_id=A", boekhouder_,
                  json({{"company_id", "A"}, {"action", " controle "}, {"minutes", minutes},
                        {"entry_date", "2024-05-01"}}).dump());
    EXPECT_EQ(r.status, status) << minutes << " " << r.body;
  }
  auto blank = call("POST", "/api/v1/time-entries?company_id=A", boekhouder_,
                    R"({"company_id":"A","action":"  ","minutes":5})");
  EXPECT_EQ(json::parse(blank.body)["error_key"], "error.time_entry.action_required");
  const json list = json::parse(call("GET", "/api/v1/time-entries?company_id=A", klant_).body);
  // Only the entries of 0 and 1440 minutes were stored, so the total is 1440. The client reads
  // entries that the accountant wrote.
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["action"], "controle");
  EXPECT_EQ(list["items"][0]["user_name"], "boekhouder");
  EXPECT_EQ(list["total_minutes"], 1440);
  const json summary =
      json::parse(call("GET", "/api/v1/time-entries/summary?company_id=A&from=2024-01-01", klant_).body);
  // The zero-minute entry adds no time but does count as an entry. Both fall under one action
  // because the spaces were trimmed.
  EXPECT_EQ(summary["by_action"][0], json({{"action", "controle"}, {"minutes", 1440}, {"entries", 2}}));
  EXPECT_TRUE(summary["to"].is_null());
  const auto id = list["items"][0]["id"].get<int>();
  // This caller may use B, but the entry belongs to A, hence 404. The delete that follows succeeds
  // only because this one left the entry in place.
  EXPECT_EQ(call("DELETE", "/api/v1/time-entries/" + std::to_string(id) + "?company_id=B", other_).status,
            404);
  EXPECT_EQ(call("DELETE", "/api/v1/time-entries/" + std::to_string(id) + "?company_id=A", boekhouder_).body,
            R"({"status":"deleted","id":)" + std::to_string(id) + "}");
}

}  // namespace
}  // namespace korvanta
