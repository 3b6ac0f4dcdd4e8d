// The keys of the writes that every member of a company could once make, over real HTTP behind
// the product's middlewares: each refuses a member without groups and a client (group Klant) as
// every missing key is refused, and lets a holder of its key through, in the company it works on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Separates the parts of every upload here, so this text may not turn up inside a test file's
// bytes. It stands above kFormType, which is built from it at start-up: within one source file
// such constants are initialised from top to bottom.
const std::string kBoundary = "k3y-b0undary";
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

// Builds a body of exactly one part: opening delimiter, part headers, blank line, bytes, closing
// delimiter with its trailing dashes. The bytes go in unchanged, and field and name are not
// escaped, so neither may hold a double quote.
std::string form_with_file(const std::string& field, const std::string& name,
                           const std::string& type, const std::string& bytes) {
  return "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"" + field +
         "\"; filename=\"" + name + "\"\r\ncontent-type: " + type + "\r\n\r\n" + bytes +
         "\r\n--" + kBoundary + "--\r\n";
}

const std::string kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
// The explicit lengths matter: the signature is copied as 8 bytes and 64 NUL bytes follow, 72 in
// all. Handled as a C string, the content would end at the first NUL.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0');

// GoogleTest constructs this fixture anew for each test, so server_, the callers and made_ are not
// carried over from one test to the next.
class WriteKeys : public ::testing::Test {
 protected:
  // The company comes first because the journal and both users refer to it by its id A.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    // The journal the templates saved below name.
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEM', 'Memoriaal', 'Memorial')");
    // A member of A without any group: assigned to the company, nothing more.
    const std::string bare = server_.add_user("zonder", "A", "Klant");
    // add_user was given the group Klant, so the membership is taken away again here, before the
    // login that yields the caller.
    server_.exec("DELETE FROM user_groups WHERE user_id = ?1", {bare});
    no_group_ = server_.login(bare);
    client_ = server_.login(server_.add_user("klant", "A", "Klant"));
  }

  // A member of A in a group of A that holds this one key only.
  Caller holder_of(const std::string& key) {
    // The group's id follows from the key, for example g_booking.create. Keys recur between rows,
    // so a later call finds the group already there, and OR IGNORE turns both inserts into no-ops.
    const std::string group = "g_" + key;
    server_.exec("INSERT OR IGNORE INTO groups (id, company_id, name) VALUES (?1, 'A', ?1)",
                 {group});
    server_.exec("INSERT OR IGNORE INTO group_permissions (company_id, group_id, permission_key) "
                 "VALUES ('A', ?1, ?2)",
                 {group, key});
    // The counter keeps user names apart when a key comes back: the two template rows give
    // h_booking.create1 and h_booking.create2.
    const std::string user = server_.add_user("h_" + key + std::to_string(++made_), "A", "Klant");
    // Without this the user would keep the keys of Klant as well. On the documents route, which
    // Klant may use, a holder of booking.update would then get through whether or not that key
    // counts.
    server_.exec("DELETE FROM user_groups WHERE user_id = ?1", {user});
    server_.exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('A', ?1, ?2)",
                 {user, group});
    return server_.login(user);
  }

  // Parsing is told not to throw on malformed text. A JSON object without the field gives an empty
  // string, which differs from any real key and so counts as not refused in expect_let_through.
  static std::string error_key(const RawResponse& r) {
    return json::parse(r.body, nullptr, false).value("error_key", "");
  }

  // Declared before the callers that come from it, so it is destroyed after them.
  TestServer server_;
  Caller no_group_, client_;
  // Raised by each holder_of call and not reset within a test.
  int made_ = 0;
};

// Each row is sent by the member without groups, by the client, and then once per listed key by a
// new user holding that key alone. Alternatives are thus proved one at a time.
TEST_F(WriteKeys, EachWriteRefusesWhoLacksItsKey) {
  server_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, "
               "received_at, attachment_count, status) VALUES ('A', 1, 'INBOX', 's@x.nl', 'bon', "
               "'2025-07-01T10:00:00Z', 0, 'pending')");
  // MAX(id) names the message just inserted, so the path has to be built before the second insert;
  // after it, both paths would point at the same message.
  const std::string message = "/api/v1/mailbox/messages/" +
                              std::to_string(testing::count(server_.pool(),
                                                            "SELECT MAX(id) FROM mailbox_messages")) +
                              "/dismiss?company_id=A";
  // Processing takes a message out of the pending inbox as dismissing does: another message.
  server_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, "
               "received_at, attachment_count, status) VALUES ('A', 2, 'INBOX', 's@x.nl', 'bon', "
               "'2025-07-01T10:00:00Z', 0, 'pending')");
  const std::string processed =
      "/api/v1/mailbox/messages/" +
      std::to_string(testing::count(server_.pool(), "SELECT MAX(id) FROM mailbox_messages")) +
      "/process?company_id=A";
  // The lines may stay empty: this test asks only whether the key check was passed, not whether
  // the template was accepted.
  const json tmpl = {{"company_id", "A"},
                     {"name", "Huur"},
                     {"journal_id", "MEM"},
                     {"lines", json::array()}};
  struct Row {
    std::string method, target, body, type;
    // For the documents route this makes two holders, one with booking.update and one with
    // client.upload.
    std::vector<std::string> keys;  // any one of them lets the caller through
    // Has to agree with the keys of the group Klant: the two rows marked true are the ones that
    // list client.upload.
    bool client_holds;              // the client's group holds one of them
  } rows[] = {
      {"POST", "/api/v1/templates?company_id=A", tmpl.dump(), "", {"booking.create"}, false},
      {"DELETE", "/api/v1/templates/delete?company_id=A&id=t1", "", "", {"booking.create"}, false},
      {"POST", "/api/v1/documents?company_id=A", form_with_file("file", "bon.pdf", "application/pdf", kPdf),
       kFormType, {"booking.update", "client.upload"}, true},
      {"DELETE", "/api/v1/documents/delete?company_id=A&id=d1", "", "", {"booking.update"}, false},
      {"POST", "/api/v1/mailbox/filters?company_id=A", R"({"company_id":"A","name":"f"})", "",
       {"mailbox.read"}, false},
      {"PUT", "/api/v1/mailbox/filters/1?company_id=A", R"({"company_id":"A","name":"f"})", "",
       {"mailbox.read"}, false},
      {"DELETE", "/api/v1/mailbox/filters/1?company_id=A", "", "", {"mailbox.read"}, false},
      {"POST", message, "", "", {"mailbox.read"}, false},
      {"POST", processed, "", "", {"mailbox.read"}, false},
      {"POST", "/api/v1/ocr/learn?company_id=A",
       R"({"supplier":"Shop BV","account_id":"4000","company_id":"A"})", "", {"ledger.manage"},
       false},
      {"DELETE", "/api/v1/ocr/rules?company_id=A&supplier_pattern=shop", "", "",
       {"ledger.manage"}, false},
      {"POST", "/api/v1/ocr/rules/dismiss?company_id=A",
       R"({"company_id":"A","supplier_pattern":"shop"})", "", {"ledger.manage"}, false},
      {"PUT", "/api/v1/yearend/2024/checklist/inventory?company_id=A",
       R"({"company_id":"A","completed":true})", "", {"ledger.manage"}, false},
      {"POST", "/api/v1/mobile-capture?company_id=A", form_with_file("photo", "bon.png", "image/png", kPng),
       kFormType, {"client.upload", "booking.create"}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.method + " " + r.target);
    // An empty type in a row stands for JSON; the upload rows carry kFormType, whose boundary must
    // match their body.
    auto send = [&](const Caller& who) {
      return server_.request(r.method, r.target, who, r.body,
                             r.type.empty() ? "application/json" : r.type);
    };
    // The status alone would not do, as a 400 can also mean a rejected body; the error key tells
    // the two apart.
    auto expect_refused = [&](const RawResponse& resp, const char* who) {
      EXPECT_EQ(resp.status, 400) << who << ": " << resp.body;
      EXPECT_EQ(error_key(resp), "error.permission_denied") << who << ": " << resp.body;
    };
    // Getting through is not the same as succeeding. The delete rows name ids such as d1 that this
    // test never creates, so a not-found or validation answer passes, while a server error does
    // not.
    auto expect_let_through = [&](const RawResponse& resp, const std::string& who) {
      EXPECT_NE(resp.status, 401) << who;
      EXPECT_NE(resp.status, 403) << who;
      EXPECT_NE(error_key(resp), "error.permission_denied") << who << ": " << resp.body;
      EXPECT_LT(resp.status, 500) << who << ": " << resp.body;
    };
    // The refusals come before the holders, so the mailbox messages are still pending when the
    // refused callers try them.
    expect_refused(send(no_group_), "no group");
    if (r.client_holds)
      expect_let_through(send(client_), "client");
    else
      expect_refused(send(client_), "client");
    for (const auto& key : r.keys) expect_let_through(send(holder_of(key)), key);
  }
  // Nothing the refused callers sent was kept.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM mailbox_messages WHERE "
                                           "status = 'dismissed'"),
            1);
}

// The keys a route asks besides its own, checked before its handler runs: each refuses a caller
// who holds every other key the route asks but not that one, as every missing key is refused,
// and nothing is changed.
TEST_F(WriteKeys, EachDeclaredKeyRefusesWhoLacksIt) {
  // These callers are made once and the table points at them, so they have to stay alive until the
  // loop is done.
  const Caller bookkeeper = server_.login(server_.add_user("boekhouder", "A", "Boekhouder"));
  const Caller admin_of_a = server_.login(server_.add_user("beheerder", "A", "Admin"));
  const Caller reporter = holder_of("report.export");
  const Caller booker = holder_of("booking.create");
  const Caller keeper = holder_of("ledger.manage");
  // A bare root element is enough, since the row expects a refusal and no import.
  const std::string auditfile = form_with_file("file", "a.xaf", "application/xml", "<auditfile/>");
  const std::string profile =
      R"({"id":"zelf","name":"Zelf","delimiter":";","has_header":true,"date_column":0,)"
      R"("date_format":"%Y%m%d","amount_column":1,"description_column":2,)"
      R"("amount_is_signed":true})";
  // Gives the delete row a profile that really exists, so that its survival can be checked at the
  // end.
  server_.exec("INSERT INTO bank_profiles (id, name, delimiter, has_header, date_column, "
               "date_format, amount_column, description_column, amount_is_signed) VALUES "
               "('eigen', 'Eigen', ';', 1, 0, '%Y%m%d', 1, 2, 1)");
  // Taken before the requests and compared afterwards, so the test does not depend on how many
  // rules a new database starts with.
  const std::int64_t rules = testing::count(server_.pool(), "SELECT COUNT(*) FROM "
                                                           "account_suggestion_rules");
  // Refusals come in two forms here, 403 with error.access_denied.admin_only and 400 with
  // error.permission_denied, so each row states its own pair. The text in lacking serves only the
  // trace.
  struct Row {
    std::string method, target, body, type;
    const Caller* who;  // holds the route's other keys
    const char* lacking;
    int status;
    const char* error;
  } rows[] = {
      {"POST", "/api/v1/account-rules/restore-defaults?company_id=A", "", "", &bookkeeper,
       "admin.settings (installation)", 403, "error.access_denied.admin_only"},
      {"POST", "/api/v1/account-rules/suggestions?company_id=A",
       R"({"scope":"global","company_id":"A","prefix":"9","account_type":"kosten","section_label":"x","priority":1})",
       "", &bookkeeper, "admin.settings (installation)", 403, "error.access_denied.admin_only"},
      {"POST", "/api/v1/email/send-monthly-pl?company_id=A",
       R"({"company_id":"A","year":2025,"month":1,"to":"iemand@elders.nl"})", "", &reporter,
       "admin.settings (installation)", 403, "error.access_denied.admin_only"},
      {"POST", "/api/v1/email/send-weekly-summary?company_id=A",
       R"({"company_id":"A","to":"iemand@elders.nl"})", "", &reporter,
       "admin.settings (installation)", 403, "error.access_denied.admin_only"},
      {"POST", "/api/v1/xaf/import?company_id=A", auditfile, kFormType, &booker, "ledger.manage",
       400, "error.permission_denied"},
      {"POST", "/api/v1/bank/profiles?company_id=A", profile, "", &admin_of_a,
       "admin.settings (company default)", 400, "error.permission_denied"},
      {"DELETE", "/api/v1/bank/profiles/delete?company_id=A&id=eigen", "", "", &admin_of_a,
       "admin.settings (company default)", 400, "error.permission_denied"},
      {"POST", "/api/v1/annual-report/capital-mutations/book-correction?company_id=A",
       R"({"company_id":"A","fiscal_year":2025,"stakeholder_id":"s1",)"
       R"("target_opening_balance":"100.00","offset_account_id":"1000"})",
       "", &keeper, "booking.create", 400, "error.permission_denied"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.method + " " + r.target + " without " + r.lacking);
    auto resp = server_.request(r.method, r.target, *r.who, r.body,
                                r.type.empty() ? "application/json" : r.type);
    EXPECT_EQ(resp.status, r.status) << resp.body;
    // Reads the field error, where the fixture's error_key helper reads error_key.
    EXPECT_EQ(json::parse(resp.body, nullptr, false).value("error", ""), r.error)
        << resp.body;
  }
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM account_suggestion_rules"),
            rules);
  // The one row is eigen. A stored zelf on its own would make it 2, a deleted eigen on its own 0.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM bank_profiles WHERE id IN ('zelf', 'eigen')"),
            1);
  // Nothing in this test books legitimately, so a single transaction would mean that the capital
  // correction got in.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM transactions"), 0);
}

// A template saved by a caller without booking.create would be booked by the recurring run:
// neither a new one nor a change to a bookkeeper's one gets in.
TEST_F(WriteKeys, ATemplateKeeperBooks) {
  const Caller keeper = holder_of("booking.create");
  const json tmpl = {{"company_id", "A"},
                     {"name", "Huur"},
                     {"journal_id", "MEM"},
                     {"lines", json::array()}};
  auto saved = server_.request("POST", "/api/v1/templates?company_id=A", keeper, tmpl.dump());
  // Stops the test here on failure, because the steps below need the id from this answer.
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = json::parse(saved.body).at("id");
  // The same template with its id and another name, so that sending it aims at the stored one
  // instead of adding a second.
  json changed = tmpl;
  changed["id"] = id;
  changed["name"] = "Overgenomen";
  for (const Caller& who : {no_group_, client_}) {
    auto r = server_.request("POST", "/api/v1/templates?company_id=A", who, changed.dump());
    EXPECT_EQ(error_key(r), "error.permission_denied") << r.body;
    r = server_.request("DELETE", "/api/v1/templates/delete?company_id=A&id=" + id, who);
    EXPECT_EQ(error_key(r), "error.permission_denied") << r.body;
  }
  // The name shows both outcomes at once: an accepted change would have renamed the row to
  // Overgenomen and an accepted delete removed it, and either would leave 0.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM booking_templates WHERE "
                                           "name = 'Huur'"),
            1);
}

}  // namespace
}  // namespace korvanta
