// The company routes over real HTTP: who sees which companies (list, dashboard, detail),
// creation with its refusals, periods, groups and approval gate, the purge, the database
// download and the SQL dump replayed by the sqlite3 shell.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// Sets up three callers of different reach: an administrator, an accountant in two companies and a
// client in one. The tests compare what each of them may see or do.
class CompanyRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Alpha");
    server_.add_company("B", "Beta");
    server_.add_company("C", "Gamma");
    admin_id_ = server_.add_user("root", "default", "Admin");
    admin_ = server_.login(admin_id_);
    const std::string accountant = server_.add_user("acc", "A", "Boekhouder");
    // add_user ties the accountant to A only. Access to B takes two rows: the company link here
    // and the group membership below.
    exec("INSERT INTO user_companies (user_id, company_id) VALUES (?1, 'B')", {accountant});
    // Groups are stored per company, so the id is looked up by name within B. If no such group
    // existed, the SELECT would yield no row and the insert would silently add nothing.
    exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'B', ?1, id FROM groups "
         "WHERE company_id = 'B' AND name = 'Boekhouder'",
         {accountant});
    accountant_ = server_.login(accountant);
    client_ = server_.login(server_.add_user("klant", "A", "Klant"));
  }
  void exec(const std::string& sql, db::Params p = {}) { server_.exec(sql, p); }
  std::int64_t count(const std::string& sql, db::Params p = {}) {
    return testing::count(server_.pool(), sql, p);
  }
  // Books one transaction under an id the test chooses, so that later SQL can address it. OR
  // IGNORE lets repeated calls for a company share one MEMO journal.
  void book(const std::string& company, std::int64_t id) {
    exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES (?1, "
         "'MEMO', 'Memoriaal', 'Memorial')",
         {company});
    testing::seed_booking(server_.pool(), {.company = company, .id = id, .description = "Huur"});
  }

  testing::TestServer server_;
  std::string admin_id_;
  testing::Caller admin_, accountant_, client_;
};

// Keeps the order of the items, so comparing the result checks sorting as well as membership. Each
// item must have a string id.
std::vector<std::string> ids_of(const json& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i["id"]);
  return out;
}

TEST_F(CompanyRoutes, EachCallerSeesOnlyTheCompaniesHeMayUse) {
  // One row per caller, with the exact ids expected in the order the routes return them. The
  // company default exists without being added in SetUp.
  struct Row {
    const char* who;
    testing::Caller caller;
    std::vector<std::string> visible;
  } matrix[] = {
      {"admin", admin_, {"A", "B", "C", "default"}},
      {"accountant", accountant_, {"A", "B"}},
      {"client", client_, {"A"}},
  };
  for (const auto& row : matrix) {
    // Names the caller in each failure message, since all rows run the same assertions.
    SCOPED_TRACE(row.who);
    auto list = server_.get("/api/v1/companies", row.caller);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(ids_of(json::parse(list.body)["items"]), row.visible);
    // The dashboard must apply the same visibility as the list, not a wider one.
    auto dash = server_.get("/api/v1/companies/dashboard", row.caller);
    ASSERT_EQ(dash.status, 200) << dash.body;
    EXPECT_EQ(ids_of(json::parse(dash.body)["items"]), row.visible);
    // The request names a company the caller may use; the path names the one asked about.
    const std::string own = "?company_id=" + row.visible.front();
    // Tries all four companies for each caller, so the refusals are tested as well as the
    // permitted ones. A company out of reach gives 400, for reading and for writing.
    for (std::string id : {"A", "B", "C", "default"}) {
      const bool may = std::ranges::count(row.visible, id) > 0;
      auto detail = server_.get("/api/v1/companies/" + id + own, row.caller);
      EXPECT_EQ(detail.status, may ? 200 : 400) << id << " " << detail.body;
      // The workflow route follows the same access rule as the detail route; even the client may
      // set the status of his own company.
      auto wf = server_.request("PUT", "/api/v1/companies/" + id + "/workflow" + own, row.caller,
                                R"({"status":"intake"})");
      EXPECT_EQ(wf.status, may ? 200 : 400) << id << " " << wf.body;
    }
  }
  // The name system is not served as a company, not even to an administrator.
  EXPECT_EQ(server_.get("/api/v1/companies/system", admin_).status, 404);
}

TEST_F(CompanyRoutes, DashboardFiguresAndWorkflow) {
  // Of the four bookings, 2 becomes a question and 3 is approved; 1 and 4 stay untouched and count
  // as open, which gives 2 + 1 + 1 = 4.
  for (int i = 1; i <= 4; ++i) book("A", i);
  exec("UPDATE transactions SET review_status = 'question' WHERE company_id = 'A' AND id = 2");
  exec("UPDATE transactions SET review_status = 'approved' WHERE company_id = 'A' AND id = 3");
  auto wf = server_.request("PUT", "/api/v1/companies/A/workflow", admin_,
                            R"({"status":"in_progress","note":"bezig"})");
  ASSERT_EQ(wf.status, 200) << wf.body;
  // Status values are case-sensitive. The dashboard read below still shows in_progress, so the
  // refused request changed nothing.
  EXPECT_EQ(server_.request("PUT", "/api/v1/companies/A/workflow", admin_,
                            R"({"status":"Approved"})").status, 400);
  auto dash = json::parse(server_.get("/api/v1/companies/dashboard", admin_).body);
  const auto& a = dash["items"][0];
  EXPECT_EQ(a["id"], "A");
  EXPECT_EQ(a["review"], json::parse(R"({"open":2,"question":1,"approved":1,"total":4})"));
  EXPECT_EQ(a["workflow_status"], "in_progress");
  EXPECT_EQ(a["workflow_note"], "bezig");
  // Both routes must report the same stored moment; a refused update that still touched the
  // timestamp could show up here.
  EXPECT_EQ(a["workflow_status_at"], json::parse(wf.body)["workflow_status_at"]);
}

TEST_F(CompanyRoutes, CreationSeedsOnlyTheNewCompanyInOneGo) {
  // A customised system group elsewhere keeps its keys.
  exec("DELETE FROM group_permissions WHERE company_id = 'A' AND group_id = (SELECT id FROM "
       "groups WHERE company_id = 'A' AND name = 'Admin') AND permission_key <> 'report.view'");
  auto r = server_.post("/api/v1/companies", R"({"id":"N1","name":"Nieuw"})", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"status":"created","id":"N1"})"));
  // The new company starts with its own system groups, their permission keys and twelve fiscal
  // periods.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = 'N1' AND is_system = 1"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE company_id = 'N1'"), 61);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'N1'"), 12);
  // The creator must end up in the new company's Admin group, or he could not manage what he just
  // made. The join matches company and id together, as groups belong to a company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = "
                  "ug.company_id AND g.id = ug.group_id WHERE ug.company_id = 'N1' AND "
                  "g.name = 'Admin' AND ug.user_id = ?1",
                  {admin_id_}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'N1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE company_id = 'A' AND group_id = "
                  "(SELECT id FROM groups WHERE company_id = 'A' AND name = 'Admin')"),
            1);
}

TEST_F(CompanyRoutes, CreationRefusesIdsThatCannotBeACompany) {
  struct Case {
    std::string body;
    std::string key;
  } cases[] = {
      {R"({"id":"   ","name":"x"})", "error.company.id_name_required"},
      {R"({"id":" SYSTEM ","name":"x"})", "error.company.reserved_system"},
      {R"({"id":"dashboard","name":"x"})", "error.company.reserved_id"},
      {R"({"id":"backup-sql","name":"x"})", "error.company.reserved_id"},
      {R"({"id":"a b","name":"x"})", "error.company.invalid_id"},
      {R"({"id":" lead","name":"x"})", "error.company.invalid_id"},
      {R"({"id":"a/b","name":"x"})", "error.company.invalid_id"},
      {R"({"id":"a%2F","name":"x"})", "error.company.invalid_id"},
      {R"({"id":"a\u0001","name":"x"})", "error.company.invalid_id"},
      {R"({"id":"default","name":"x"})", "error.company.exists"},
  };
  // Counting before and after shows that none of the refused requests left a row, without relying
  // on how many companies the server starts with.
  const auto before = count("SELECT COUNT(*) FROM companies");
  for (const auto& c : cases) {
    auto r = server_.post("/api/v1/companies", c.body, admin_);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_NE(r.body.find(c.key), std::string::npos) << c.body << " " << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), before);
  // Only holders of admin.companies in company default create companies.
  EXPECT_EQ(server_.post("/api/v1/companies", R"({"id":"Z","name":"x"})", accountant_).status, 403);
}

TEST_F(CompanyRoutes, TheApprovalGateHoldsAndFailsClosed) {
  // The rule lives in default, not in the company being created, which does not exist yet. Its
  // hard mode covers any operation on a company.
  exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
       "VALUES ('r-co', 'default', 'Nieuwe klant', "
       "'{\"type\":\"entity_change\",\"entity_type\":\"company\",\"operation\":\"any\"}', "
       "(SELECT id FROM groups WHERE company_id = 'default' AND name = 'Admin'), 'hard')");
  // Being held is not an error: the answer is 200 with pending_approval, the request is stored as
  // a pending change and no company row is written.
  auto held = server_.post("/api/v1/companies", R"({"id":"H","name":"Held"})", admin_);
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(json::parse(held.body)["status"], "pending_approval");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'H'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes WHERE entity_type = 'company'"), 1);

  // A gate that cannot read its rules refuses: nothing is created.
  exec("DROP TABLE approval_rules");
  auto broken = server_.post("/api/v1/companies", R"({"id":"F","name":"Fail"})", admin_);
  // Any error status will do; what matters is that the company is not created.
  EXPECT_GE(broken.status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'F'"), 0);
}

TEST_F(CompanyRoutes, UpdateWritesTheFieldsAndTheKvkSetting) {
  // Exercises the cleaning of input: outer blanks are trimmed from the name and the KvK number,
  // and a street of blanks only is stored as null.
  auto r = server_.request("PUT", "/api/v1/companies/A", admin_,
                           R"({"name":"  Alpha BV ","street":"  ","city":"Delft","kvk_number":" 123 "})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto d = json::parse(server_.get("/api/v1/companies/A", admin_).body);
  EXPECT_EQ(d["name"], "Alpha BV");
  EXPECT_EQ(d["street"], nullptr);
  EXPECT_EQ(d["city"], "Delft");
  EXPECT_EQ(d["kvk_number"], "123");
  // An unknown id gives 404, while the reserved name gives 400 in any capitalisation, here System.
  EXPECT_EQ(server_.request("PUT", "/api/v1/companies/nope", admin_, "{}").status, 404);
  EXPECT_EQ(server_.request("PUT", "/api/v1/companies/System", admin_, "{}").status, 400);
}

TEST_F(CompanyRoutes, APurgeThatWouldLeaveNoAdministratorIsRefused) {
  // The only active administrator left is a member of C's Admin group.
  const std::string last = server_.add_user("c-admin", "C", "Admin");
  // Deactivating root leaves the user in C as the only active administrator, so purging C would
  // remove the last Admin membership that still counts.
  exec("UPDATE users SET active = 0 WHERE id = ?1", {admin_id_});
  // It may manage companies through a custom group of default.
  exec("INSERT INTO groups (id, company_id, name) VALUES ('grp_beheer', 'default', 'Beheer')");
  // This permission lets the user through to the purge itself; without it the request could be
  // refused for lack of rights and the last-administrator rule would go untested.
  exec("INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES ('default', "
       "'grp_beheer', 'admin.companies')");
  exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', ?1, "
       "'grp_beheer')",
       {last});
  // The confirmation is correct, so it cannot be the cause of the 400; the error key below pins
  // the reason.
  auto r = server_.post("/api/v1/companies/purge?company_id=C&confirm=YES", "",
                        server_.login(last));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.body.find("error.auth.last_admin"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'C'"), 1);
  // The membership must survive too: a refusal after part of the deletion would still lock
  // everybody out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'C'"), 1);
}

TEST_F(CompanyRoutes, PurgeCountsAndLeavesNothingBehind) {
  // Two bookings share one journal, hence 2 boekingen but 1 dagboeken in the answer.
  book("B", 1);
  book("B", 2);
  exec("INSERT INTO relations (company_id, id, name) VALUES ('B', 'R1', 'Klant een')");
  // The confirmation must be exactly YES in capitals, and system and default cannot be purged even
  // with it.
  struct Refusal {
    std::string target;
    int status;
  } refusals[] = {{"/api/v1/companies/purge?company_id=B&confirm=yes", 400},
                  {"/api/v1/companies/purge?company_id=system&confirm=YES", 400},
                  {"/api/v1/companies/purge?company_id=default&confirm=YES", 400}};
  // These run before the real purge, whose counts then show that the refusals deleted none of the
  // bookings.
  for (const auto& r : refusals)
    EXPECT_EQ(server_.post(r.target, "", admin_).status, r.status) << r.target;
  // The accountant may use B, but access to a company does not include the right to purge it.
  EXPECT_EQ(server_.post("/api/v1/companies/purge?company_id=B&confirm=YES", "", accountant_).status,
            403);

  auto r = server_.post("/api/v1/companies/purge?company_id=B&confirm=YES", "", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = json::parse(r.body);
  EXPECT_EQ(answer["deleted"]["relaties"], 1);
  EXPECT_EQ(answer["deleted"]["boekingen"], 2);
  EXPECT_EQ(answer["deleted"]["dagboeken"], 1);

  // No table with a company_id keeps a row of B (the audit log excepted).
  auto tables = server_.pool().fetch_all(
      "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'audit_log' AND "
      "EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')");
  ASSERT_TRUE(tables);
  // Guards against an empty or nearly empty result, with which the loop below would pass without
  // checking much.
  ASSERT_GT(tables->size(), 10u);
  // The tables are found by their company_id column, so one added to the schema later is covered
  // without changing this test.
  for (const auto& t : *tables) {
    const std::string name = t.text(0).value();
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"" + name + "\" WHERE company_id = 'B'"), 0) << name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'B'"), 0);
  // The purge's own record is filed under system, with B as the entity, so it does not belong to
  // the company that is gone. Its text repeats the counts of the answer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'system' AND action = "
                  "'purge' AND entity_id = 'B' AND details = 'Purged: 1 relations, 2 "
                  "transactions'"),
            1);
}

// The rows of every user table of a database file (and the AUTOINCREMENT counters; the planner's
// statistics are SQLite's own), each row as its values' types and quoted
// texts, sorted, so that two files can be compared table by table.
std::map<std::string, std::vector<std::string>> table_contents(const std::string& path) {
  sqlite3* db = nullptr;
  std::map<std::string, std::vector<std::string>> out;
  // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here too. The
  // caller then gets an empty map and has to check for that.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  // The names are collected first, so that the statement is finalised before st is used again for
  // each table.
  std::vector<std::string> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND (name NOT LIKE 'sqlite_%' OR "
                     "name = 'sqlite_sequence')", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const auto& name : names) {
    // Creates the entry even when the table has no rows, so empty tables count in the size
    // comparison.
    auto& rows = out[name];
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // The type number keeps values apart that would print alike: NULL, an empty text and an
        // empty blob become 5:, 3: and 4:. It is read before the value, because fetching may
        // convert the column.
        row += std::to_string(sqlite3_column_type(st, i)) + ":";
        // sqlite3_column_blob returns null for a zero-length value as well as for NULL, so the
        // second branch asks for the type again. Blobs are appended by length because they may
        // contain zero bytes.
        if (auto* t = sqlite3_column_blob(st, i))
          row.append(static_cast<const char*>(t), sqlite3_column_bytes(st, i));
        else if (sqlite3_column_type(st, i) != SQLITE_NULL)
          row += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row += "|";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    // SQL promises no row order without ORDER BY, so two equal tables could otherwise differ.
    std::ranges::sort(rows);
  }
  sqlite3_close(db);
  return out;
}

// Process id and test name keep parallel runs apart: dump.sql becomes
// dump.sql-4711-TheSqlDumpReplaysIntoAnEqualDatabase for process 4711. Call it only while a test
// runs, since current_test_info() is null otherwise.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          (name + "-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name()))
      .string();
}

// Asks SQLite for the path of the open main database; the result is empty if the query fails or
// gives no path.
std::string database_file(const testing::TestServer& server) {
  auto row = server.pool().fetch_one("SELECT file FROM pragma_database_list WHERE name = 'main'");
  return row ? row->text(0).value_or("") : "";
}

TEST_F(CompanyRoutes, DownloadIsAConsistentCopyWithTheLatestBooking) {
  book("A", 77);  // committed just before: still in the write-ahead log
  auto r = server_.get("/api/v1/companies/backup", admin_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.get("content-type"), "application/x-sqlite3");
  EXPECT_NE(r.get("content-disposition").find("korvanta-backup-"), std::string::npos);
  const std::string path = temp_path("download.db");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // SQLite opens it.
  std::ofstream(path, std::ios::binary) << r.body;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Returns the first column of the first row as text. An error or an empty result gives an empty
  // string, which fails the comparison; the column itself must not be NULL.
  auto single = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return v;
  };
  EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id = 77"), "1");
  sqlite3_close(db);
  std::filesystem::remove(path);
  // The file holds every company, so access to A and B is not enough.
  EXPECT_EQ(server_.get("/api/v1/companies/backup", accountant_).status, 403);
}

TEST_F(CompanyRoutes, TheSqlDumpReplaysIntoAnEqualDatabase) {
  book("A", 1);
  // Column a has no declared type, so SQLite stores values as given. A dump that wrote 100.0 as
  // 100 would come back as an integer and differ in its type prefix.
  exec("CREATE TABLE dump_probe (a, b REAL, c BLOB, d TEXT)");
  // Covers a blob with a leading zero byte and a text with both a quote and a line break.
  exec("INSERT INTO dump_probe VALUES (100.0, 2.5, X'00AB', 'It''s' || char(10) || 'line')");
  // Puts an empty blob next to NULL, which must stay distinct, and a very small real number.
  exec("INSERT INTO dump_probe VALUES (-7, 0.0000001, X'', NULL)");
  exec("INSERT INTO dump_probe VALUES (1e300, -0.1, NULL, '')");
  // A table of many pieces, of rows of different lengths with quotes to double.
  exec("CREATE TABLE dump_bulk (n INTEGER PRIMARY KEY, t TEXT)");
  // The padded width runs from 20 to 109: row 1 gets 21 digits, row 89 gets 109 and row 90 gets 20
  // again, each followed by It's.
  exec("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 4000) "
       "INSERT INTO dump_bulk SELECT n, printf('%0*d', 20 + n % 90, n) || 'It''s' FROM k");
  auto r = server_.get("/api/v1/companies/backup-sql", admin_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.get("content-type"), "application/sql; charset=utf-8");
  // Sent while it is made: no length is known before.
  EXPECT_EQ(r.get("transfer-encoding"), "chunked");
  EXPECT_FALSE(r.has("content-length"));
  EXPECT_NE(r.body.find("-- Data: dump_bulk (4000 rijen)\n"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this tests the first line
  // without scanning the whole dump.
  EXPECT_EQ(r.body.rfind("-- Korvanta database SQL dump\n", 0), 0u);

  const std::string sql = temp_path("dump.sql"), replay = temp_path("replay.db");
  std::ofstream(sql, std::ios::binary) << r.body;
  // A replay file left by an earlier run would already hold the tables and make the CREATE
  // statements fail.
  std::filesystem::remove(replay);
  // Needs the sqlite3 shell on the path. With -bail it stops at the first error and exits
  // non-zero, and 2>&1 puts its message in the test output.
  const std::string cmd = "sqlite3 -bail '" + replay + "' < '" + sql + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  // Reads the live database after the dump was taken, so nothing may write to it in between or the
  // two would differ.
  auto original = table_contents(database_file(server_));
  auto copy = table_contents(replay);
  // An unreadable file gives an empty map, and the comparison loop would then pass without
  // comparing anything.
  ASSERT_GT(original.size(), 20u);
  ASSERT_TRUE(original.contains("dump_probe"));
  ASSERT_EQ(original["dump_bulk"].size(), 4000u);
  for (const auto& [table, rows] : original) EXPECT_EQ(copy[table], rows) << table;
  // Catches tables that exist only in the replay, which the loop over the original never visits.
  EXPECT_EQ(copy.size(), original.size());
  std::filesystem::remove(sql);
  std::filesystem::remove(replay);
}

}  // namespace
}  // namespace korvanta
