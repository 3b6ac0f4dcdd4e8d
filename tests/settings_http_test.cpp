// The settings and monitor routes over real HTTP behind the product's middlewares: who may call
// what, secret values never answered, the company a save lands in, the update check against a
// manifest host stand-in, the test mail against a real SMTP server, and the monitor's figures.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "../bench/free_port.h"
#include "app/testing/server.h"
#include "db/settings_store.h"
#include "settings/rules.h"
#include "net/http_client.h"
#include "testing/smtp_server.h"
#include "testing/paths.h"
#include "testing/stand_in.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;

// Drives the settings and monitor routes through one server that knows company A beside the
// built-in default. The three callers differ in reach: root_ administers default, admin_a_ only A,
// and key_ is an API key for default. Tests plant rows with set, go through the routes with save
// and get_json, and compare the answers with the raw column that stored reads. GoogleTest builds a
// new fixture for each test, so rows written by one test are not there for the next.
class SettingsRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Alpha");
    root_id_ = server_.add_user("root", "default", "Admin");
    root_ = server_.login(root_id_);
    admin_a_ = server_.login(server_.add_user("adm_a", "A", "Admin"));
    key_ = server_.api_key(root_id_, "default");
  }
  // Writes through the settings store and not through the route, so a test can plant values that a
  // save would refuse, such as an ftp address for the update check. A failed ASSERT leaves only
  // this helper; the test that called it goes on.
  void set(const std::string& company, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(server_.pool(), company, key, value));
  }
  // The status check does not stop the test: the body of a refusal is still parsed and returned,
  // so later comparisons fail as well. A body that is not JSON makes parse throw, which ends the
  // test as failed.
  json get_json(const std::string& target, const Caller& c) {
    auto r = server_.get(target, c);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return json::parse(r.body);
  }
  // The query is appended as it stands and must bring its own question mark. The administrator of
  // A has to pass "?company_id=A" here even when the body names the company.
  testing::RawResponse save(const json& body, const Caller& c, const std::string& query = "") {
    return server_.post("/api/v1/settings" + query, body.dump(), c);
  }
  // Reads the column itself, past the masking of the routes, so an encrypted value shows up as its
  // stored text.
  std::string stored(const std::string& company, const std::string& key) {
    auto row = server_.pool().fetch_optional(
        "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company, key});
    // The first test covers a query that failed, the second one that found no row. The marker
    // keeps an absent row apart from a row that holds an empty string.
    if (!row || !*row) return "<none>";
    return *(*row)->text(0);
  }

  testing::TestServer server_;
  std::string root_id_;
  Caller root_, admin_a_, key_;
};

TEST_F(SettingsRoutes, GuardMatrix) {
  set("default", "update_check_enabled", "false");  // no outside request from this test
  // The administrator of A names A (the middleware lets a caller only into its own companies);
  // the API key works in its own company, default.
  struct Row {
    const char* method;
    const char* path;
    const char* body;
    // The expected statuses stand in the order of the callers array in the loop below.
    int nobody, admin_of_a, api_key;
  } rows[] = {
      {"GET", "/api/v1/settings", "", 401, 200, 200},
      {"GET", "/api/v1/settings/get?key=ui_density", "", 401, 200, 200},
      {"POST", "/api/v1/settings", R"({"key":"smtp_host","value":"h"})", 401, 403, 401},
      {"POST", "/api/v1/settings", R"({"key":"update_check_url","value":"http://x"})", 401, 403,
       401},
      {"POST", "/api/v1/settings/restart", "", 401, 403, 401},
      {"POST", "/api/v1/settings/send-test-email", R"({"to":"a@b.nl"})", 401, 403, 401},
      {"GET", "/api/v1/settings/version-check", "", 401, 200, 200},
      {"GET", "/api/v1/settings/version", "", 200, 200, 200},
      {"GET", "/api/v1/settings/country-profile", "", 401, 200, 200},
      {"GET", "/api/v1/monitor/status", "", 401, 403, 401},
  };
  for (const auto& r : rows) {
    const std::string path = r.path;
    // Picks the separator by whether the path already has a query: "/api/v1/settings" becomes
    // "/api/v1/settings?company_id=A", while "/api/v1/settings/get?key=ui_density" gets
    // "&company_id=A" at its end.
    const std::string of_a = path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=A";
    const std::tuple<Caller, std::string, int> callers[] = {
        {Caller{}, path, r.nobody}, {admin_a_, of_a, r.admin_of_a}, {key_, path, r.api_key}};
    for (const auto& [caller, target, status] : callers) {
      auto resp = server_.request(r.method, target, caller, r.body);
      EXPECT_EQ(resp.status, status) << r.method << " " << target << " as "
                                     << caller.session_id << caller.api_key << ": " << resp.body;
      // An API key that may read settings is still answered 401 on the administrator's routes,
      // with the error of a missing session and not the 403 that a session without the right gets.
      // The anonymous caller's 401 is checked by status alone.
      if (status == 401 && !caller.api_key.empty()) {
        EXPECT_NE(resp.body.find("error.auth.invalid_session"), std::string::npos) << target;
      }
      if (status == 403) {
        EXPECT_NE(resp.body.find("error.access_denied.admin_only"), std::string::npos) << target;
      }
    }
  }
  // The 403 for smtp_host must also have left no row behind in the company the caller named.
  EXPECT_EQ(stored("A", "smtp_host"), "<none>");
  // Called with no caller at all. The whole object is compared, so one extra field in the public
  // answer would fail here; ordered_json compares the order of the fields too.
  EXPECT_EQ(json::parse(server_.get("/api/v1/settings/version").body),
            json({{"current", "0.95.47"}}));
}

TEST_F(SettingsRoutes, SecretsAreStoredEncryptedAndNeverAnswered) {
  // No company is named in the body or the query, so the row lands in default, as the check of the
  // stored value below shows.
  auto r = save({{"key", "smtp_password"}, {"value", "geheim-1"}, {"description", "SMTP"}}, root_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body), json({{"status", "saved"}, {"key", "smtp_password"}}));
  // The company's administrator saves a key of its own company; it is masked alike.
  ASSERT_EQ(save({{"company_id", "A"}, {"key", "webhook_token"}, {"value", "tok-2"}}, admin_a_,
                 "?company_id=A").status,
            200);
  // The prefix marks an encrypted value; the next check makes sure that the plain text is not
  // carried along behind it.
  EXPECT_TRUE(stored("default", "smtp_password").starts_with("enc:v1:"));
  EXPECT_EQ(stored("default", "smtp_password").find("geheim"), std::string::npos);
  EXPECT_TRUE(stored("A", "webhook_token").starts_with("enc:v1:"));

  for (const auto* company : {"default", "A"}) {
    // The installation's administrator reads both lists. The list of A is merged with default's
    // rows, which is why smtp_password is expected in each of them although it was saved only
    // once.
    auto list = get_json(std::string("/api/v1/settings?company_id=") + company, root_);
    bool seen = false;
    for (const auto& item : list["items"]) {
      const std::string key = item["key"];
      // The ending of the name decides, so this covers every listed key of that form and not just
      // the two saved above. A masked value is an empty string; the key itself stays in the list.
      if (key.ends_with("_password") || key.ends_with("_key") || key.ends_with("_token")) {
        EXPECT_EQ(item["value"], "") << company << " " << key;
      }
      if (key == "smtp_password") {
        seen = true;
        EXPECT_EQ(item["description"], "SMTP");
      }
    }
    // Without this the loop would pass on a list that lacks the secret altogether.
    EXPECT_TRUE(seen) << company;
  }
  EXPECT_EQ(get_json("/api/v1/settings/get?key=smtp_password", root_),
            json({{"key", "smtp_password"}, {"value", ""}}));
  // With a key in the query, the list route answers the same single object as the get route, so it
  // needs the same masking.
  EXPECT_EQ(get_json("/api/v1/settings?key=smtp_password", root_),
            json({{"key", "smtp_password"}, {"value", ""}}));
  EXPECT_EQ(get_json("/api/v1/settings/get?company_id=A&key=webhook_token", admin_a_)["value"], "");
  // Nothing in this test saved this key; the answer has to be empty whether or not the server
  // holds a value for it.
  EXPECT_EQ(get_json("/api/v1/settings/get?key=integrations_master_key", root_)["value"], "");
}

TEST_F(SettingsRoutes, ListMergesWithTheDefaults) {
  // Three rows cover the merge: zz_a exists in both companies, with a description only in default,
  // and zz_b exists in A alone.
  server_.exec("INSERT INTO settings (company_id, key, value, description) VALUES "
               "('default', 'zz_a', 'd', 'beschrijving'), ('A', 'zz_a', 'own', NULL), "
               "('A', 'zz_b', 'only-a', NULL)");
  auto list = get_json("/api/v1/settings?company_id=A", root_)["items"];
  auto find = [&](const std::string& key) {
    for (const auto& item : list)
      if (item["key"] == key) return item;
    // A key that is not listed gives null, which equals none of the expected objects, so the
    // comparison fails instead of reading past the end.
    return json();
  };
  // Value and description are merged separately: A's own value wins, while its NULL description is
  // filled from default's row. For zz_b there is nothing to fill from, and the description stays
  // null.
  EXPECT_EQ(find("zz_a"), json({{"key", "zz_a"}, {"value", "own"}, {"description", "beschrijving"}}));
  EXPECT_EQ(find("zz_b"), json({{"key", "zz_b"}, {"value", "only-a"}, {"description", nullptr}}));
  // The test never wrote this key, so the value comes from what the server supplies by itself.
  EXPECT_EQ(find("ui_density")["value"], "comfortable");
  // Strictly less checks two things at once: the list is sorted by key, and no key occurs twice,
  // so the two zz_a rows were folded into one.
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_LT(list[i - 1]["key"].get<std::string>(), list[i]["key"].get<std::string>());
  // A missing key and an unknown one are not errors: both answer 200 with the key as given and an
  // empty value.
  EXPECT_EQ(get_json("/api/v1/settings/get", root_), json({{"key", ""}, {"value", ""}}));
  EXPECT_EQ(get_json("/api/v1/settings/get?key=nergens", root_),
            json({{"key", "nergens"}, {"value", ""}}));
}

// The installation's settings are listed for whoever holds admin.settings in company default
// only; a client and a company's own administrator see the company's own rows without them.
TEST_F(SettingsRoutes, InstallationSettingsAreListedForTheInstallationAdminOnly) {
  set("default", "smtp_host", "mail.example.nl");
  set("default", "backup_path", "/srv/backup");
  set("default", "zz_shared", "d");
  set("A", "zz_own", "a");
  set("A", "smtp_user", "a-mailer");  // an installation key stored under the company
  const Caller client = server_.login(server_.add_user("klant", "A", "Klant"));
  auto keys_of = [&](const Caller& who) {
    std::vector<std::string> keys;
    // The list is kept in a variable of its own because the loop walks a reference into it;
    // looping straight over a member of the returned temporary would leave that reference
    // dangling.
    const json list = get_json("/api/v1/settings?company_id=A", who);
    for (const auto& item : list["items"]) keys.push_back(item["key"]);
    return keys;
  };
  auto has = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // A client and the administrator of A must get the same treatment here: holding admin rights in
  // A does not open the installation's settings.
  for (const Caller* who : std::initializer_list<const Caller*>{&client, &admin_a_}) {
    const auto keys = keys_of(*who);
    EXPECT_TRUE(has(keys, "zz_own"));
    EXPECT_FALSE(has(keys, "zz_shared"));  // default's rows are not merged in
    // Uses the product's own rule on each listed key, so it also catches smtp_user, which was
    // planted under A itself, and installation keys the test does not name.
    for (const auto& key : keys) EXPECT_FALSE(settings::is_admin_setting(key)) << key;
    // Asking for a hidden key by name is not refused but answered like an unknown one, with 200
    // and an empty value. The last target is hidden although its row belongs to A: the key
    // decides, not the company that holds the row.
    for (const char* target : {"/api/v1/settings?company_id=A&key=smtp_host",
                               "/api/v1/settings/get?company_id=A&key=smtp_host",
                               "/api/v1/settings/get?company_id=A&key=smtp_user"})
      EXPECT_EQ(get_json(target, *who)["value"], "") << target;
  }
  // The same list for root_ holds the rows of both companies, including the installation keys.
  const auto all = keys_of(root_);
  for (const char* key : {"smtp_host", "backup_path", "zz_shared", "zz_own", "smtp_user"})
    EXPECT_TRUE(has(all, key)) << key;
  // A has no smtp_host of its own, so the value falls back to default's row; smtp_user below is
  // found in A directly.
  EXPECT_EQ(get_json("/api/v1/settings?company_id=A&key=smtp_host", root_)["value"],
            "mail.example.nl");
  EXPECT_EQ(get_json("/api/v1/settings/get?company_id=A&key=smtp_user", root_)["value"],
            "a-mailer");
}

TEST_F(SettingsRoutes, SaveChoosesTheCompanyAndChecksTheKey) {
  // A blank body company falls through to the query's.
  auto r = save({{"company_id", "  "}, {"key", "ui_density"}, {"value", "compact"}}, admin_a_,
                "?company_id=A");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(stored("A", "ui_density"), "compact");
  // The body's company holds whatever the query names.
  EXPECT_EQ(save({{"company_id", "default"}, {"key", "ui_density"}, {"value", "x"}}, admin_a_,
                 "?company_id=A").status,
            403);
  // A save without description leaves the row without one.
  ASSERT_EQ(save({{"key", "ui_density"}, {"value", "compact"}}, root_).status, 200);
  EXPECT_EQ(get_json("/api/v1/settings?company_id=default", root_)["items"].size() > 0, true);
  // Asks the table directly, because IS NULL tells a missing description from an empty one. The
  // row is default's, since root_ named no company.
  auto row = server_.pool().fetch_one(
      "SELECT description IS NULL FROM settings WHERE company_id = 'default' AND key = 'ui_density'");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->i64(0), 1);

  struct Url {
    const char* value;
    int status;
  } urls[] = {{"https://r.example/m.json", 200}, {"http://127.0.0.1:1/m", 200},
              {"file:///etc/passwd", 400},        {"ftp://r.example/m", 400},
              {"", 400},                          {"HTTP://r.example", 400}};
  for (const auto& u : urls) {
    auto resp = save({{"key", "update_check_url"}, {"value", u.value}}, root_);
    EXPECT_EQ(resp.status, u.status) << u.value << " " << resp.body;
    if (u.status == 400) {
      EXPECT_NE(resp.body.find("error.validation"), std::string::npos);
    }
  }
  // The saves run in table order: the https address is stored first, then replaced by the http
  // one, and the four refusals after it must leave that value in place.
  EXPECT_EQ(stored("default", "update_check_url"), "http://127.0.0.1:1/m");
}

// A company's settings steer its books: keeping them asks ledger.manage in the company, the
// small-business scheme's switches admin.settings there, the installation's keys admin.settings
// in company default. A refusal stores nothing.
TEST_F(SettingsRoutes, SavingAKeyAsksTheKeyThatGuardsWhatItSteers) {
  const Caller client = server_.login(server_.add_user("klant", "A", "Klant"));
  // This user keeps its account and its role but loses its group rows before it logs in, so the
  // refusals are also checked for someone who holds nothing through a group.
  const std::string bare = server_.add_user("zonder", "A", "Klant");
  server_.exec("DELETE FROM user_groups WHERE user_id = ?1", {bare});
  const Caller no_group = server_.login(bare);
  const Caller bookkeeper = server_.login(server_.add_user("boekhouder", "A", "Boekhouder"));
  // These numbers index callers, names and stored_for alike; a new kind of caller must be added at
  // the same position in all of them.
  enum Who { kClient, kNoGroup, kBookkeeper, kAdmin };
  const Caller* callers[] = {&client, &no_group, &bookkeeper, &admin_a_};
  const char* names[] = {"client", "no group", "bookkeeper", "administrator"};
  // memo_journal is accepted only for a journal the company has, so the table's MEM2 must exist
  // first. BAL2 is not created, as opening_journal is not looked up.
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('A', 'MEM2', 'Memoriaal', 'Memorial')");

  // Three levels show in the flags: bookkeeping keys are open to the bookkeeper and the
  // administrator, the kor_ keys to the administrator of A only, and the installation's key to
  // none of the four.
  struct Row {
    const char* key;
    const char* value;
    bool stored_for[4];  // client, no group, bookkeeper, administrator of A
    const char* refusal;
  } rows[] = {
      {"base_currency", "USD", {false, false, true, true}, "error.permission_denied"},
      {"result_account", "0500", {false, false, true, true}, "error.permission_denied"},
      {"capital_account", "0600", {false, false, true, true}, "error.permission_denied"},
      {"fiscal_year_start_month", "4", {false, false, true, true}, "error.permission_denied"},
      {"default_debit_account", "1300", {false, false, true, true}, "error.permission_denied"},
      {"default_credit_account", "1600", {false, false, true, true}, "error.permission_denied"},
      {"memo_journal", "MEM2", {false, false, true, true}, "error.permission_denied"},
      {"opening_journal", "BAL2", {false, false, true, true}, "error.permission_denied"},
      {"fx_gain_account", "8009", {false, false, true, true}, "error.permission_denied"},
      {"fx_loss_account", "4009", {false, false, true, true}, "error.permission_denied"},
      {"document_storage", "database", {false, false, true, true}, "error.permission_denied"},
      {"mailbox_enabled", "true", {false, false, true, true}, "error.permission_denied"},
      {"kor_enabled", "true", {false, false, false, true}, "error.permission_denied"},
      {"kor_start_date", "2025-01-01", {false, false, false, true}, "error.permission_denied"},
      {"kor_threshold", "15000", {false, false, false, true}, "error.permission_denied"},
      // The installation's: not even the company's own administrator.
      {"smtp_host", "mail.a.nl", {false, false, false, false}, "error.access_denied.admin_only"},
  };
  for (const auto& r : rows) {
    for (int who : {kClient, kNoGroup, kBookkeeper, kAdmin}) {
      SCOPED_TRACE(std::string(r.key) + " as " + names[who]);
      server_.exec("DELETE FROM settings WHERE company_id = 'A' AND key = ?1", {r.key});
      auto resp = save({{"company_id", "A"}, {"key", r.key}, {"value", r.value}}, *callers[who],
                       "?company_id=A");
      if (r.stored_for[who]) {
        EXPECT_EQ(resp.status, 200) << resp.body;
        EXPECT_EQ(stored("A", r.key), r.value);
      } else {
        // The two refusals differ in status: a missing permission is answered 400, a route or key
        // kept for the installation's administrator 403.
        EXPECT_EQ(resp.status, std::string(r.refusal) == "error.permission_denied" ? 400 : 403)
            << resp.body;
        EXPECT_EQ(json::parse(resp.body).value("error", ""), r.refusal) << resp.body;
        EXPECT_EQ(stored("A", r.key), "<none>");
      }
    }
  }
}

// A setting that names the journal the server books into is saved only when it names a journal
// of the company: another company's, or one of another case, is refused and nothing is stored.
TEST_F(SettingsRoutes, JournalSettingsNameAJournalOfTheCompany) {
  // Company B exists to own KOERS, a journal that is really there but belongs to another company.
  // A lookup that forgot the company would accept it for A.
  server_.add_company("B", "Beta");
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('A', 'MEMO', 'Memoriaal', 'Memorial'), ('B', 'KOERS', 'Koersen', 'Memorial')");
  // The refused rows cover an unknown name, a journal of B, "memo" against the stored "MEMO", and
  // an empty value; each must fail the exact match within A.
  struct Row {
    const char* key;
    const char* value;
    bool saved;
  } rows[] = {
      {"memo_journal", "MEMO", true},   {"fx_journal_id", "MEMO", true},
      {"memo_journal", "NOPE", false},  {"fx_journal_id", "KOERS", false},
      {"fx_journal_id", "memo", false}, {"memo_journal", "", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + "=" + r.value);
    server_.exec("DELETE FROM settings WHERE company_id = 'A' AND key = ?1", {r.key});
    auto resp = save({{"company_id", "A"}, {"key", r.key}, {"value", r.value}}, admin_a_,
                     "?company_id=A");
    if (r.saved) {
      EXPECT_EQ(resp.status, 200) << resp.body;
      EXPECT_EQ(stored("A", r.key), r.value);
      continue;
    }
    EXPECT_EQ(resp.status, 400) << resp.body;
    const json answer = json::parse(resp.body);
    // For a validation error the code stands in error_key and the readable text in error, whereas
    // the permission refusals of the previous test carry their code in error.
    EXPECT_EQ(answer.value("error_key", ""), "error.validation") << resp.body;
    // The text quotes key and value as sent, for example "memo_journal 'NOPE' is not a journal of
    // the company"; for the empty value the quotes stand around nothing.
    EXPECT_EQ(answer.value("error", ""),
              std::string(r.key) + " '" + r.value + "' is not a journal of the company");
    EXPECT_EQ(stored("A", r.key), "<none>");
  }
  // Keys that name no journal are not looked at.
  EXPECT_EQ(save({{"company_id", "A"}, {"key", "opening_journal"}, {"value", "NOPE"}}, admin_a_,
                 "?company_id=A")
                .status,
            200);
}

TEST_F(SettingsRoutes, BrowserPathWithoutConfigEnvCreatesNoFile) {
  std::error_code ec;
  // The server runs inside the test process, so the directory of the running executable is that of
  // the test binary; that is where a config.env would appear.
  const auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  ASSERT_FALSE(ec);
  // A precondition: if the file were already there, its presence after the save would say nothing
  // about who made it.
  ASSERT_FALSE(std::filesystem::exists(dir / "config.env"));
  // The line break would turn the value into two lines in a file of KEY=value lines. The database
  // must take it whole, and no such file may be created for it.
  auto r = save({{"key", "browser_path"}, {"value", "/usr/bin/x\nPORT=1"}}, root_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(stored("default", "browser_path"), "/usr/bin/x\nPORT=1");
  EXPECT_FALSE(std::filesystem::exists(dir / "config.env"));
}

TEST_F(SettingsRoutes, UpdateCheckAgainstTheManifestHost) {
  testing::StandIn host{"manifest_stand_in.py"};
  struct Case {
    std::string path;
    bool failed;
    std::string latest_or_reason;  // the reason's prefix when failed
    bool available;
  } cases[] = {
      {"/newer", false, "0.95.48", true},
      {"/full", false, "v0.96", true},
      {"/same", false, "0.95.47-beta", false},
      {"/numeric", false, "", false},
      {"/list", false, "", false},
      {"/500", true, "HTTP 500 Internal Server Error", false},
      {"/404", true, "HTTP 404 Not Found", false},
      {"/redirect", true, "HTTP 302 Found", false},
      {"/invalid", true, "parse: ", false},
      {"/deep", true, "parse: ", false},
      {"/big", true, "parse: ", false},
      {"/silent", true, "fetch: ", false},
  };
  for (const auto& c : cases) {
    set("default", "update_check_url", host.url() + c.path);
    const auto started = std::chrono::steady_clock::now();
    auto a = get_json("/api/v1/settings/version-check?company_id=A", admin_a_);
    // The host behind /silent does not answer in time, so the check must give up by itself; the
    // bound keeps a dead manifest host from holding the caller's request for long.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << c.path;
    EXPECT_EQ(a["current"], "0.95.47");
    EXPECT_EQ(a["enabled"], true);
    EXPECT_EQ(a["update_available"], c.available) << c.path;
    EXPECT_EQ(a["source"], host.url() + c.path);
    if (c.failed) {
      EXPECT_EQ(a["check_failed"], true) << c.path;
      // Only the beginning is compared, because the text after "parse: " or "fetch: " depends on
      // the library that reports it. A redirect is not followed but reported by its own status.
      EXPECT_TRUE(a["reason"].get<std::string>().starts_with(c.latest_or_reason))
          << c.path << ": " << a["reason"];
    } else {
      // After a successful check the field is left out and not sent as false, so a reader must
      // test for its presence.
      EXPECT_FALSE(a.contains("check_failed")) << c.path;
      EXPECT_EQ(a["latest"], c.latest_or_reason) << c.path;
    }
  }
  // A stored address the client does not speak fails as a fetch does.
  set("default", "update_check_url", "ftp://r.example/m.json");
  auto ftp = get_json("/api/v1/settings/version-check?company_id=A", admin_a_);
  EXPECT_EQ(ftp["check_failed"], true);
  EXPECT_EQ(ftp["reason"], "fetch: unsupported URL scheme");
  EXPECT_EQ(ftp["source"], "ftp://r.example/m.json");

  set("default", "update_check_url", host.url() + "/newer");
  auto partial = get_json("/api/v1/settings/version-check?company_id=A", admin_a_);
  EXPECT_EQ(partial["notes"], nullptr);
  EXPECT_EQ(partial["released_at"], nullptr);
  auto full_url = host.url() + "/full";
  set("default", "update_check_url", full_url);
  EXPECT_EQ(get_json("/api/v1/settings/version-check?company_id=A", admin_a_)["download_url"],
            "https://example.test/k.zip");

  // Only exactly "false" switches the check off; then nothing is fetched.
  set("default", "update_check_enabled", "False");
  // The capital letter keeps this from being the switch: any text but the exact lower-case word
  // leaves the check on.
  EXPECT_TRUE(get_json("/api/v1/settings/version-check?company_id=A", admin_a_)["enabled"]);
  // Counts what the host has recorded before the check is switched off. The equal count afterwards
  // shows that nothing was fetched; it also relies on reads of /__requests not being recorded
  // themselves.
  auto before = json::parse(net::HttpClient().get(host.url() + "/__requests")->body).size();
  set("default", "update_check_enabled", "false");
  // When switched off, the answer consists of these three fields alone, with no source, latest or
  // reason.
  EXPECT_EQ(get_json("/api/v1/settings/version-check?company_id=A", admin_a_),
            json({{"current", "0.95.47"}, {"enabled", false}, {"update_available", false}}));
  auto seen = json::parse(net::HttpClient().get(host.url() + "/__requests")->body);
  EXPECT_EQ(seen.size(), before);
  // Looks at every request of the whole test: the server names itself and its version to the
  // manifest host.
  for (const auto& req : seen) EXPECT_EQ(req["user_agent"], "Korvanta/0.95.47");
}

TEST_F(SettingsRoutes, TestMail) {
  // A missing, a null and an empty recipient are all answered with the same message, before any
  // mail setting matters.
  struct Bad {
    const char* body;
  } bad[] = {{"{}"}, {R"({"to":null})"}, {R"({"to":""})"}};
  for (const auto& b : bad) {
    auto r = server_.post("/api/v1/settings/send-test-email", b.body, root_);
    EXPECT_EQ(r.status, 400) << b.body;
    EXPECT_NE(r.body.find("Email address is required"), std::string::npos) << r.body;
  }
  // Must come before smtp_host is set: a valid recipient with no host configured has its own
  // error, which tells the administrator what to fill in.
  auto unset = server_.post("/api/v1/settings/send-test-email", R"({"to":"a@b.nl"})", root_);
  EXPECT_EQ(unset.status, 400);
  EXPECT_NE(unset.body.find("error.email_send_failed"), std::string::npos) << unset.body;
  EXPECT_NE(unset.body.find("Email not configured (smtp_host is empty)"), std::string::npos);

  // This server refuses the recipient; the settings that follow point the product at it on its own
  // port, without encryption or login.
  testing::SmtpServer refusing({"--tls", "none", "--auth", "off", "--refuse", "rcpt-marks"});
  set("default", "smtp_host", "127.0.0.1");
  set("default", "smtp_port", std::to_string(refusing.port()));
  set("default", "smtp_tls", "none");
  auto refused = server_.post("/api/v1/settings/send-test-email", R"({"to":"a@b.nl"})", root_);
  EXPECT_EQ(refused.status, 400);
  // Parsing first proves that the answer is valid JSON whatever the mail server put in its
  // refusal. The expected text has one blank after a and three after b, so the blanks are not
  // drawn together.
  auto reason = json::parse(refused.body).dump();
  EXPECT_NE(reason.find("Recipient a b   c rejected"), std::string::npos) << refused.body;

  // Only the port changes. The settings are therefore read anew for each mail: a value kept from
  // the refused attempt would send this one to the wrong server.
  testing::SmtpServer accepting({"--tls", "none", "--auth", "off"});
  set("default", "smtp_port", std::to_string(accepting.port()));
  auto sent = server_.post("/api/v1/settings/send-test-email", R"({"to":"a@b.nl"})", root_);
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(json::parse(sent.body),
            json({{"status", "ok"}, {"message", "Test email sent successfully"}}));
  auto messages = accepting.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].dump().find("Korvanta - Test Email"), std::string::npos);
}

TEST_F(SettingsRoutes, CountryProfile) {
  set("A", "country_code", "uk");
  auto a = get_json("/api/v1/settings/country-profile?company_id=A", admin_a_);
  EXPECT_EQ(a["company_id"], "A");
  // The code is answered in capitals but otherwise as stored, while the profile found for it
  // carries GB: "uk" becomes "UK" and then selects the profile of "GB".
  EXPECT_EQ(a["active_country_code"], "UK");
  EXPECT_EQ(a["profile"]["country_code"], "GB");
  EXPECT_EQ(a["available"].size(), 6u);
  auto d = get_json("/api/v1/settings/country-profile", root_);
  EXPECT_EQ(d["company_id"], "default");
  EXPECT_EQ(d["active_country_code"], "NL");
  // Index 8 pins the order of the legal forms as well as their spelling; inserting one before it
  // shifts the entry.
  EXPECT_EQ(d["profile"]["legal_forms"][8], "cooperatie");
  // The choice of profiles does not depend on the company or its active country.
  EXPECT_EQ(d["available"], a["available"]);
}

TEST_F(SettingsRoutes, MonitorStatus) {
  // One optional sign and then digits make a number. A leading blank, a double sign, an empty text
  // and a number one past the largest signed 64-bit value all give 0 instead of an error.
  struct Case {
    const char* bytes;
    std::int64_t expected;
  } cases[] = {{" 5", 0}, {"-5", -5}, {"+7", 7}, {"9223372036854775808", 0}, {"+-1", 0}, {"", 0}};
  // Read before any monitor row is planted: times and status are null and the counts 0 when no
  // backup is known.
  auto empty = get_json("/api/v1/monitor/status", root_)["backup"];
  EXPECT_EQ(empty, json({{"last_at", nullptr},
                         {"last_bytes", 0},
                         {"last_duration_ms", 0},
                         {"last_status", nullptr},
                         {"last_encrypted", false}}));
  for (const auto& c : cases) {
    set("default", "monitor.last_backup_bytes", c.bytes);
    EXPECT_EQ(get_json("/api/v1/monitor/status", root_)["backup"]["last_bytes"], c.expected)
        << c.bytes;
  }
  set("default", "monitor.last_backup_encrypted", "TRUE");
  // The status must survive a table that is gone; its entry is checked further down. The "TRUE"
  // planted just before must read as false, since capitals do not count.
  server_.exec("DROP TABLE transaction_questions");
  auto s = get_json("/api/v1/monitor/status", root_);
  EXPECT_EQ(s["backup"]["last_encrypted"], false);

  // The server runs in the test's own process, so getpid and /proc/self describe the very process
  // that the route reports on.
  EXPECT_EQ(s["process"]["pid"], ::getpid());
  // The resident size against the kernel's own figure (VmRSS, KiB) read now.
  std::ifstream status("/proc/self/status");
  std::string line;
  std::uint64_t vm_rss = 0;
  // For "VmRSS:   20480 kB", dropping six characters leaves the blanks and the number; stoull
  // skips the blanks and stops at the unit, and 20480 times 1024 gives 20971520 bytes.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) vm_rss = std::stoull(line.substr(6)) * 1024;
  const auto rss = s["process"]["rss_bytes"].get<std::uint64_t>();
  // The two figures are taken at different moments and memory moves in between, so a factor of two
  // either way is allowed. It still catches a wrong unit, such as pages or KiB answered as bytes.
  EXPECT_GT(rss, vm_rss / 2);
  EXPECT_LT(rss, vm_rss * 2);
  EXPECT_GT(s["process"]["vsz_bytes"].get<std::uint64_t>(), rss);
  EXPECT_TRUE(s["process"]["cpu_pct"].is_number());
  const auto total = s["system"]["total_ram_bytes"].get<std::uint64_t>();
  EXPECT_EQ(total, static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                       static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_LE(s["system"]["available_ram_bytes"].get<std::uint64_t>(), total);
  EXPECT_GE(s["system"]["cpu_cores"].get<int>(), 1);
  // Compared with the configured processors and not required to be equal, as fewer may be
  // available to the process.
  EXPECT_LE(s["system"]["cpu_cores"].get<long>(), ::sysconf(_SC_NPROCESSORS_CONF));
  EXPECT_NE(s["system"]["os"], "unknown");

  const auto& db = s["database"];
  EXPECT_EQ(db["path"], server_.pool().path());
  // The file is measured after the answer was made, so nothing may write to the main database file
  // in between.
  EXPECT_EQ(db["db_bytes"], std::filesystem::file_size(server_.pool().path()));
  EXPECT_EQ(db["total_bytes"].get<std::uint64_t>(),
            db["db_bytes"].get<std::uint64_t>() + db["wal_bytes"].get<std::uint64_t>() +
                db["shm_bytes"].get<std::uint64_t>());
  EXPECT_TRUE(db["modified"].get<std::string>().ends_with("+00:00"));
  // The number and order of the tables are fixed, and the checks below go by position.
  ASSERT_EQ(db["tables"].size(), 14u);
  EXPECT_EQ(db["tables"][0]["table"], "transactions");
  // The two users are root and adm_a from SetUp; the API key belongs to root and adds none.
  EXPECT_EQ(db["tables"][9], json({{"table", "users"}, {"rows", 2}}));
  // The table dropped above is still listed, with 0 rows.
  EXPECT_EQ(db["tables"][13], json({{"table", "transaction_questions"}, {"rows", 0}}));
  EXPECT_EQ(s["version"], "0.95.47");
  EXPECT_TRUE(s["timestamp"].get<std::string>().ends_with("+00:00"));
}

}  // namespace
}  // namespace korvanta

// ---- the restart, on the real server process -------------------------------------------------

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// The successor gets the same environment, so the port must be a fixed one
// (bench::free_port).
pid_t spawn_server(const fs::path& cwd, int port) {
  // This is the complete environment of the child: nothing of the test's own is passed on.
  // RESTART_MARK means nothing to the test until the successor's environment is searched for it.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PORT=" + std::to_string(port),
                                  "RESTART_MARK=kept-across"};
  // The child changes directory before it starts this path, so a relative one would be looked up
  // from cwd.
  const std::string exe = testing::server_executable().string();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // A child that cannot change directory or start the server ends with 127. _exit is used
    // because the child is a copy of the test process and must not run its exit handlers or write
    // out its buffered output a second time.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // The name is relative, so the file lands in the new directory; the tests print it when the
    // server does not come up.
    int out = ::open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits until the log announces the n-th start; answers the port of that start, 0 on time-out.
int announced_port(const fs::path& log, int nth) {
  // The log is read again from the start every 20 ms, since the server writes it while the test
  // waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string mark = "Server listening on http://127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = fs::exists(log) ? testing::read_file(log) : "";
    std::size_t at = 0, seen = 0, found = std::string::npos;
    // Counts the announcements from the top: the log goes on across a restart, so the successor's
    // line is the second one and the first start's port must not be taken for it.
    while ((at = text.find(mark, at)) != std::string::npos) {
      if (++seen == static_cast<std::size_t>(nth)) found = at;
      at += mark.size();
    }
    // Waits for the text behind the address too. A line caught half written could otherwise yield
    // a port such as 80 out of 8080.
    if (found != std::string::npos && text.find("in your browser", found) != std::string::npos)
      return std::stoi(text.substr(found + mark.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Opens a connection of its own beside the running server for each call.
void sql(const fs::path& db, const std::string& statement) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  // The server may be writing to the same database at this moment; SQLite then waits up to 10
  // seconds for the lock and does not fail at once.
  sqlite3_busy_timeout(h, 10'000);
  char* err = nullptr;
  int rc = sqlite3_exec(h, statement.c_str(), nullptr, nullptr, &err);
  // The message is copied before it is freed, and the handle is closed before the check, so a
  // failed statement leaves nothing open.
  std::string text = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Runs a whole restart: a backup is made and set to be restored, the live data is changed, and the
// successor must come up with the backup's data while the changed database is kept aside.
TEST(SettingsRestart, ANewProcessTakesOverWithThePendingRestore) {
  testing::TempDir dir;
  const pid_t old_pid = spawn_server(dir.path(), bench::free_port());
  const int first_port = announced_port(dir.path() / "korvanta.log", 1);
  ASSERT_GT(first_port, 0) << testing::read_file(dir.path() / "output.txt");
  const fs::path db = dir.path() / "data" / "korvanta.db";
  // Plants an administrator with a session that is already verified and far from expiry, so no
  // login is needed and the password hash is never used. The group is looked up by name because
  // its id is not known here.
  sql(db,
      "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('boss', "
      "'boss', 'x', 'Boss', 'Admin'); INSERT INTO user_groups (company_id, user_id, group_id) "
      "SELECT 'default', 'boss', id FROM groups WHERE company_id = 'default' AND name = 'Admin'; "
      "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('s-boss', 'boss', "
      "'2999-01-01T00:00:00+00:00', 1)");
  const net::HttpClient client;
  // The port is a parameter because the same session is used against the first server and its
  // successor. The result may be empty when no answer came, so it is asserted before it is read.
  auto call = [&](int port, const std::string& method, const std::string& path,
                  const std::string& body = "") {
    net::HttpRequest req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(port) + path;
    req.headers = {{"x-session-id", "s-boss"}, {"content-type", "application/json"}};
    req.body = body;
    return client.send(req);
  };
  // Backup, list, preview, restore from the list; then a change the restore must undo.
  sql(db, "INSERT INTO settings (company_id, key, value) VALUES ('default', 'restore_mark', 'yes')");
  auto made = call(first_port, "POST", "/api/v1/settings/backup-now");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  // The answer gives a path, while the list, the preview and the restore go by the bare file name.
  const std::string name = fs::path(json::parse(made->body)["file"].get<std::string>()).filename();
  auto list = call(first_port, "GET", "/api/v1/settings/backup/list");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::parse(list->body)["items"][0]["filename"], name);
  auto preview = call(first_port, "POST", "/api/v1/settings/backup/preview",
                      json({{"filename", name}}).dump());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 200) << preview->body;
  auto pending = call(first_port, "POST", "/api/v1/settings/backup/restore-from-list",
                      json({{"filename", name}}).dump());
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->status, 200) << pending->body;
  // Comes after the backup and before the restart, so 'after' exists only in the live database:
  // the successor must show 'yes', and the copy set aside must show 'after'.
  sql(db, "UPDATE settings SET value = 'after' WHERE key = 'restore_mark'");

  auto answer = call(first_port, "POST", "/api/v1/settings/restart");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(json::parse(answer->body)["status"], "restarting");
  // The database file's own lock, taken by another process as soon as the old one lets it go
  // and held well past the helper's 2.5 s: the helper waits for it too, rather than starting a
  // successor that would stop on it.
  const auto asked = std::chrono::steady_clock::now();
  const int holder = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
  bool held = false;
  // Tries without blocking until the old server releases the lock or 20 seconds have passed. The
  // outcome is kept in held and asserted only after the wait for the old process and the close.
  while (!(held = ::flock(holder, LOCK_EX | LOCK_NB) == 0) &&
         std::chrono::steady_clock::now() < asked + std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  int status = -1;
  // The old server is a child of the test, so its exit status can be collected here; it must have
  // ended by itself with 0, not by a signal.
  ASSERT_EQ(::waitpid(old_pid, &status, 0), old_pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Counted from the request and not from the moment the lock was won, so the lock is held until 4
  // seconds after the restart was asked for.
  std::this_thread::sleep_until(asked + std::chrono::seconds(4));
  ::close(holder);
  ASSERT_TRUE(held);

  const int second_port = announced_port(dir.path() / "korvanta.log", 2);
  ASSERT_GT(second_port, 0) << testing::read_file(dir.path() / "output.txt");
  auto monitor = call(second_port, "GET", "/api/v1/monitor/status");
  ASSERT_TRUE(monitor);
  ASSERT_EQ(monitor->status, 200) << monitor->body;
  // The successor was not started by the test, so its pid is only to be had from its own answer.
  // The planted session still works because the backup was made after it was inserted.
  const pid_t new_pid = json::parse(monitor->body)["process"]["pid"].get<pid_t>();
  EXPECT_NE(new_pid, old_pid);
  const fs::path proc = "/proc/" + std::to_string(new_pid);
  EXPECT_EQ(fs::read_symlink(proc / "cwd"), dir.path());
  // The kernel separates the entries with a zero byte. The length of 25 takes in the 24 visible
  // characters and that byte, so the value must end exactly there.
  EXPECT_NE(testing::read_file(proc / "environ").find(std::string("RESTART_MARK=kept-across\0", 25)),
            std::string::npos);
  auto mark = call(second_port, "GET", "/api/v1/settings/get?key=restore_mark");
  ASSERT_TRUE(mark);
  EXPECT_EQ(json::parse(mark->body)["value"], "yes");
  // The pending file must be used up, or the next start would restore the same backup again.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "pending_restore.db"));
  // The former database was set aside whole, its last change included.
  std::vector<fs::path> aside;
  // Only the main database files are gathered; companion files with another extension are passed
  // over. One restore must leave exactly one copy.
  for (const auto& e : fs::directory_iterator(dir.path() / "data"))
    if (e.path().filename().string().starts_with("pre_restore_") &&
        e.path().extension() == ".db")
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  sqlite3* old_db = nullptr;
  // Opened read-only, as the copy is only to be looked at.
  ASSERT_EQ(sqlite3_open_v2(aside[0].c_str(), &old_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(old_db, "SELECT value FROM settings WHERE key = 'restore_mark'", -1,
                               &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // The text belongs to the statement and is gone once it is finalized, so it is compared first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "after");
  sqlite3_finalize(q);
  sqlite3_close(old_db);

  ::kill(new_pid, SIGTERM);
  // waitpid works only for the test's own children, so the end of the successor is seen by its
  // /proc entry going away: 500 rounds of 20 ms allow it 10 seconds.
  for (int i = 0; i < 500 && fs::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(proc));
}

}  // namespace
}  // namespace korvanta

namespace korvanta {
namespace {

// A stop signal is sent while a backup is being made. The server must finish and answer that
// request before it exits with 0, and leave the database without anything in its write-ahead log.
TEST(SettingsRestart, AStopSignalLetsARunningRequestFinish) {
  testing::TempDir dir;
  const pid_t pid = spawn_server(dir.path(), bench::free_port());
  const int port = announced_port(dir.path() / "korvanta.log", 1);
  ASSERT_GT(port, 0) << testing::read_file(dir.path() / "output.txt");
  const fs::path db = dir.path() / "data" / "korvanta.db";
  // Plants the same administrator and session as the restart test. The last statement sets the
  // backup password in a row that must already exist, as an UPDATE adds none; with it the backup
  // is an encrypted one.
  sql(db,
      "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('boss', "
      "'boss', 'x', 'Boss', 'Admin'); INSERT INTO user_groups (company_id, user_id, group_id) "
      "SELECT 'default', 'boss', id FROM groups WHERE company_id = 'default' AND name = 'Admin'; "
      "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('s-boss', 'boss', "
      "'2999-01-01T00:00:00+00:00', 1); UPDATE settings SET value = 'traag' WHERE company_id = "
      "'default' AND key = 'backup_encryption_password'");
  // An encrypted backup takes a key derivation of 64 MiB: still running when the signal comes.
  std::optional<net::HttpResponse> answer;
  // The request blocks until the backup is done, so it runs on a thread of its own while the test
  // sends the signal. answer is written only there and read only after join, so it needs no lock;
  // it stays empty when no response came.
  std::thread request([&] {
    net::HttpRequest req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/settings/backup-now";
    req.headers = {{"x-session-id", "s-boss"}};
    if (auto r = net::HttpClient().send(req)) answer = *r;
  });
  // The signal comes once the backup has begun: its temporary file stands in the directory.
  const fs::path backups = dir.path() / "data" / "backups";
  const auto begun = [&] {
    // The error code overloads keep a directory that does not exist yet, or a walk that fails
    // midway, from throwing: both simply count as not begun.
    std::error_code ec;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(".backup-")) return true;
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!begun() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Looks once more right before the signal, as the loop above may also have ended by its time
  // limit.
  const bool signalled_while_running = begun();
  ::kill(pid, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  request.join();
  // Checked only after join: leaving the test while the thread can still be joined would end the
  // whole test program.
  ASSERT_TRUE(signalled_while_running) << "the backup never began";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  const fs::path file = dir.path() / json::parse(answer->body)["file"].get<std::string>();
  // The size on disk equals the one answered, so the file was written to its end despite the stop.
  EXPECT_EQ(fs::file_size(file), json::parse(answer->body)["bytes"].get<std::uintmax_t>());
  // The request was indeed still running when the signal came.
  const std::string log = testing::read_file(dir.path() / "korvanta.log");
  // Signal 15 is SIGTERM. Its place in the log is the point that the backup's own line is measured
  // against.
  const auto signal_at = log.find("Signal 15 received");
  ASSERT_NE(signal_at, std::string::npos) << log;
  EXPECT_GT(log.find("Manual backup created"), signal_at) << log;
  // The stop checkpointed the database: the main file alone holds every commit.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "korvanta.db-wal") &&
               fs::file_size(dir.path() / "data" / "korvanta.db-wal") > 0);
}

}  // namespace
}  // namespace korvanta
