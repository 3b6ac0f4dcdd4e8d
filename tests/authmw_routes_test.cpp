// A route module written the way every area writes its routes (records, a service returning
// results, a route table with keys, handlers of a few lines), served over real HTTP behind the
// real middlewares on a real database file: the order of refusals, the key checked in the
// company the guard resolved, API-key callers, and error answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audit/audit_log.h"
#include "routes/auth_middleware.h"
#include "app/testing/role_users_db.h"
#include "http/http.h"
#include "testing/http_client.h"
#include "routes/route.h"
#include "app/testing/server.h"

// ---- the module under test: notes of a company --------------------------------------------

namespace korvanta::notes {

struct NoteQuery {
  std::optional<std::string> company_id;
};
struct NoteBody {
  std::string text;
  std::optional<std::string> company_id;
};
struct Note {
  std::int64_t id = 0;
  std::string company_id;
  std::string text;
};
struct NoteList {
  std::vector<Note> notes;
};

}  // namespace korvanta::notes

namespace korvanta {
template <>
inline constexpr auto json::schema<notes::NoteQuery> =
    json::record("NoteQuery", json::opt(&notes::NoteQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<notes::NoteBody> =
    json::record("NoteBody", json::req(&notes::NoteBody::text, "text"),
                 json::opt(&notes::NoteBody::company_id, "company_id"));
template <>
inline constexpr auto json::schema<notes::Note> = json::record(
    "Note", json::req(&notes::Note::id, "id"), json::req(&notes::Note::company_id, "company_id"),
    json::req(&notes::Note::text, "text"));
template <>
inline constexpr auto json::schema<notes::NoteList> =
    json::record("NoteList", json::req(&notes::NoteList::notes, "notes"));
}  // namespace korvanta

namespace korvanta::notes {

// The service: owns the statements, answers results.
core::Result<Note> add(const db::Pool& pool, const std::string& company, const std::string& text) {
  if (text.empty()) return core::fail(core::DomainError::validation("error.note_empty"));
  auto id = pool.fetch_one("INSERT INTO notes (company_id, text) VALUES (?1, ?2) RETURNING id",
                           {company, text});
  if (!id) return core::fail(db::to_storage_error(id.error()));
  return Note{*id->i64(0), company, text};
}
core::Result<NoteList> list(const db::Pool& pool, const std::string& company) {
  auto rows = pool.fetch_all("SELECT id, text FROM notes WHERE company_id = ?1 ORDER BY id",
                             {company});
  if (!rows) return core::fail(db::to_storage_error(rows.error()));
  NoteList out;
  for (const auto& r : *rows) out.notes.push_back(Note{*r.i64(0), company, *r.text(1)});
  return out;
}

core::Result<NoteList> list_notes(const routes::Call& call, const NoteQuery&) {
  return list(call.state.pool, call.company);
}
core::Result<Note> add_note(const routes::Call& call, const NoteQuery&, const NoteBody& body) {
  return add(call.state.pool, call.company, body.text);
}
core::Result<http::Response> missing_note(const routes::Call& call, const NoteQuery&) {
  return core::fail(core::DomainError::not_found("note", std::string(*call.request.param("id"))));
}

http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get<NoteQuery>("/notes", routes::no_key("every member of the company reads them"),
                             list_notes),
      routes::post<NoteQuery, NoteBody>("/notes", routes::key("booking.create"), add_note),
      routes::get<NoteQuery>("/notes/:id", routes::no_key("reading"), missing_note),
  });
}

}  // namespace korvanta::notes


// ---- the tests ------------------------------------------------------------------------------

namespace korvanta {
namespace {

using testing::RawClient;
using testing::RawResponse;

const std::string kMachineKey = "machine-key-0123456789";

class RouteKit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.pool().execute(
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, company_id TEXT NOT NULL, text TEXT NOT NULL)"));
    // A machine user: assigned to A, where its group Api holds what the key may do.
    db_.user("machine", {{"A", "Api"}}, {"A"});
    db_.api_key("key-machine", kMachineKey, "machine", "A", true);
    // Keeps booking.create in default, but only the client group in B.
    db_.user("dual", {{"default", "Boekhouder"}, {"B", "Klant"}}, {"default", "B"});

    http::Router api;
    api.mount("/api/v1", notes::routes(db_.state()));
    server_ = testing::start_api_server(db_.state(), std::move(api), 2);
  }
  void TearDown() override { testing::stop_api_server(*server_); }

  RawResponse send(const std::string& method, const std::string& target,
                   const std::string& credentials, const std::string& body = "",
                   const std::string& type = "application/json") {
    RawClient c(server_->port());
    return c.request(method + " " + target + " HTTP/1.1\r\nhost: x\r\n" + credentials +
                     "content-type: " + type + "\r\ncontent-length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  static std::string sess(const std::string& user) { return "x-session-id: s-" + user + "\r\n"; }
  std::int64_t notes_in(const std::string& company) {
    return testing::count(db_.pool(), "SELECT COUNT(*) FROM notes WHERE company_id = ?1",
                          {company});
  }

  testing::RoleUsersDb db_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(RouteKit, RefusalsComeInTheOrderOfTheSteps) {
  // The client user of A lacks booking.create there; each case removes one fault more.
  struct Case {
    std::string target, body, type;
    int status;
    std::string answer;  // plain text, or the JSON error key
  } cases[] = {
      {"/api/v1/notes?company_id=A&company_id=A", R"({"text":5})", "text/plain", 400,
       "Failed to deserialize query string: duplicate field `company_id`"},
      {"/api/v1/notes?company_id=A", R"({"text":5})", "text/plain", 415,
       "Expected request with `Content-Type: application/json`"},
      {"/api/v1/notes?company_id=A", R"({"text":5})", "application/json", 422, "text"},
      {"/api/v1/notes?company_id=A", R"({"text":"x","company_id":"B"})", "application/json", 403,
       "\"error\":\"error.access_denied.company\""},
      {"/api/v1/notes?company_id=A", R"({"text":"x","company_id":"A"})", "application/json", 400,
       "\"error_key\":\"error.permission_denied\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + c.type);
    RawResponse r = send("POST", c.target, sess("client"), c.body, c.type);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  EXPECT_EQ(notes_in("A"), 0);
}

TEST_F(RouteKit, TheKeyIsCheckedInTheCompanyTheGuardResolved) {
  // The query names no company (default, where dual holds the key); the body names B, where
  // dual may work but holds no booking.create.
  RawResponse refused = send("POST", "/api/v1/notes", sess("dual"), R"({"text":"x","company_id":"B"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(notes_in("B"), 0);
  // The administrator of A is neither in default nor a holder there, yet the body's " A " is
  // the company worked on, trimmed.
  RawResponse made = send("POST", "/api/v1/notes", sess("admin_a"), R"({"text":"hi","company_id":" A "})");
  EXPECT_EQ(made.status, 200);
  EXPECT_EQ(made.get("content-type"), "application/json");
  EXPECT_EQ(made.body, R"({"id":1,"company_id":"A","text":"hi"})");
  EXPECT_EQ(send("GET", "/api/v1/notes?company_id=A", sess("client")).body,
            R"({"notes":[{"id":1,"company_id":"A","text":"hi"}]})");
  // A body that names no company works in the query's.
  RawResponse by_query = send("POST", "/api/v1/notes?company_id=A", sess("admin_a"), R"({"text":"q"})");
  EXPECT_EQ(by_query.status, 200);
  EXPECT_EQ(by_query.body, R"({"id":2,"company_id":"A","text":"q"})");
  // Both changes are audited under the company worked on, the body's as well as the query's.
  audit::flush_deferred();
  EXPECT_EQ(testing::count(db_.pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND "
                                       "entity_type = 'notes' AND user_id = 'admin_a'"),
            2);
  EXPECT_EQ(testing::count(db_.pool(), "SELECT COUNT(*) FROM audit_log WHERE entity_type = 'notes' "
                                       "AND company_id <> 'A'"),
            0);
}

TEST_F(RouteKit, AnApiKeyCallerWritesWithTheKeysOfItsApiGroupInItsCompanyOnly) {
  const std::string key = "authorization: Bearer " + kMachineKey + "\r\n";
  EXPECT_EQ(send("POST", "/api/v1/notes?company_id=A", key, R"({"text":"from the shop"})").status,
            200);
  EXPECT_EQ(notes_in("A"), 1);
  // Another company in the body is refused by the company guard, before any key is looked at.
  RawResponse other = send("POST", "/api/v1/notes?company_id=A", key, R"({"text":"x","company_id":"B"})");
  EXPECT_EQ(other.status, 403);
  EXPECT_NE(other.body.find("error.access_denied.company"), std::string::npos);
  // The audit row of the change is the key's, as before.
  audit::flush_deferred();
  EXPECT_EQ(testing::count(db_.pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND "
                                       "entity_type = 'notes' AND user_id = 'api-or-anon'"),
            1);
}

TEST_F(RouteKit, ErrorsOfTheServiceAreAnsweredInOnePlace) {
  RawResponse empty = send("POST", "/api/v1/notes?company_id=A", sess("member_with"),
                           R"({"text":"","company_id":"A"})");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, R"({"error":"error.note_empty","error_key":"error.note_empty","error_params":{}})");
  RawResponse missing = send("GET", "/api/v1/notes/7?company_id=A", sess("member_with"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"note '7' not found","error_key":"error.not_found",)"
                          R"("error_params":{"entity":"note","id":"7"}})");
  // The middleware still answers bare before any route step.
  RawResponse bare = send("POST", "/api/v1/notes?company_id=A", "", R"({"text":5})");
  EXPECT_EQ(bare.status, 401);
  EXPECT_EQ(bare.body, "");
}

}  // namespace
}  // namespace korvanta
