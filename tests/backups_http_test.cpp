// The backup routes over real HTTP behind the product's middlewares: who may call them, the
// files they write and read (checked with the sqlite3 shell and opened independently with
// Python's Argon2id and AES-GCM), the refusals and what they leave behind, the preview's
// counts, and the restore of one company as a scenario.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "backup/backup_crypto.h"
#include "backup/read_turn.h"
#include "backup/scheduled_backup.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "db/temp_folder.h"
#include "mailbox/mail_loop.h"
#include "scenarios/copy.h"
#include "state/app_state.h"
#include "testing/bookings.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::Caller;

// Returns what the command writes to standard output, without trailing newlines. The result is
// also empty when the command cannot be started, and error text is included only if the command
// itself redirects it.
std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
// Opens the file read-only, so that a check cannot alter the backup it looks at. The SQL stands
// inside double quotes for the shell and must therefore hold no double quote itself.
std::string sqlite3(const fs::path& file, const std::string& sql) {
  return shell("sqlite3 -readonly '" + file.string() + "' \"" + sql + "\"");
}
// The plaintext of a container, opened without the server's code; empty when it does not open.
std::string open_container(const fs::path& container, const std::string& password,
                           const fs::path& out) {
  // The script gets the container, the password and the path for the plaintext. The file at that
  // path stays behind, so a test can go on to query it with sqlite3.
  const std::string cmd = "/usr/bin/python3 '" +
                          (testing::source_dir() / "tests/tools/open_backup.py").string() + "' '" +
                          container.string() + "' '" + password + "' '" + out.string() + "'";
  return std::system(cmd.c_str()) == 0 ? testing::read_file(out) : std::string();
}
// The error_code form of the iterator doesn't throw on a folder that is missing; the result is
// then an empty set. An empty prefix matches each name.
std::set<std::string> names_in(const fs::path& dir, std::string_view prefix = "") {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.insert(name);
  }
  return out;
}

// The system's temporary folder is one of this test's, set before the server starts, so that a
// route that wrongly wrote there would be seen; the routes' own go to the server's folder.
struct OwnTempDir {
  testing::TempDir dir;
  // Stays empty when TMPDIR was not set at all, which the destructor must tell apart from a
  // variable set to an empty text.
  std::optional<std::string> before;
  OwnTempDir() {
    // The value is copied into a string before setenv replaces it, because the pointer from getenv
    // need not stay valid after that.
    if (const char* v = std::getenv("TMPDIR")) before = v;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
  }
  // Puts the process back as it was, since the environment is shared by the tests that run after
  // this one in the same process.
  ~OwnTempDir() {
    if (before) ::setenv("TMPDIR", before->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
};

// Runs a test server with three callers of different standing and keeps the paths of its data
// folder, so a test can compare an answer with what really stands on disk.
class BackupRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Alpha");
    // The administrator of default, who may use the backup routes. The user adm_a below is in the
    // same group but of company A, which the guard test expects to be too little.
    root_id_ = server_.add_user("root", "default", "Admin");
    root_ = server_.login(root_id_);
    admin_a_ = server_.login(server_.add_user("adm_a", "A", "Admin"));
    // Made for the same root user, so a refusal of this key is about how the caller signs in and
    // not about what the user may do.
    key_ = server_.api_key(root_id_, "default");
    // The backups folder lies beside the live database file. It isn't created here, and the guard
    // test relies on that when it checks that the folder does not exist.
    backups_ = fs::path(server_.pool().path()).parent_path() / "backups";
    data_ = fs::path(server_.pool().path()).parent_path();
  }
  // The routes' temporary files of that name left in the system's or the server's folder.
  std::set<std::string> leftovers(std::string_view prefix) {
    // Looks in both folders, because a file left in either one counts. Tests compare the result
    // with an empty set and so need not know which folder held it.
    std::set<std::string> names = names_in(tmp_.dir.path(), prefix);
    names.merge(names_in(db::temp_folder(), prefix));
    return names;
  }
  // Writes for company default. ASSERT in a helper leaves only the helper, so the test itself goes
  // on with a recorded failure.
  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(server_.pool(), "default", key, value));
  }
  // Stored as a secret under the server's own master key, so the server can read it back. Once it
  // is set, backup-now writes .db.enc containers in place of plain .db files.
  void set_password(const std::string& password) {
    ASSERT_TRUE(master_key::set_secret_setting(server_.pool(),
                                             state::master_key_of(server_.state()),
                                             "default", "backup_encryption_password", password));
  }
  testing::RawResponse post(const std::string& path, const json& body, const Caller& c) {
    return server_.post("/api/v1/settings" + path, body.dump(), c);
  }
  // Records a failure and returns a null value when the status is not 200. The test goes on, so
  // one that needs the fields to be there must assert that it got an object.
  json ok(const testing::RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  // Sent as root with an empty body. The answer's file field holds the full path, from which tests
  // take the bare filename for the other routes.
  json backup_now() { return ok(server_.post("/api/v1/settings/backup-now", "", root_)); }
  // A refusal's status and its error text or key.
  static std::string refusal(const testing::RawResponse& r) {
    // Parsed without exceptions, so a body that is no JSON comes back as raw text. The parts keep
    // their JSON quotes: a busy answer reads 409, then the quoted text, then the quoted
    // error.backup.busy.
    auto j = json::parse(r.body, nullptr, false);
    std::string what = j.is_object() && j.contains("error") ? j["error"].dump() : r.body;
    if (j.is_object() && j.contains("error_key")) what += " " + j["error_key"].dump();
    return std::to_string(r.status) + " " + what;
  }
  // Books one line on account 1000, dated the first of January of the year. The amount is passed
  // as text so that a test can also store one with blanks or one that is no number.
  void book(const std::string& company, int id, int year, const std::string& amount) {
    testing::seed_booking(server_.pool(), {.company = company, .id = id,
                                           .date = std::to_string(year) + "-01-01",
                                           .lines = {{.account = "1000", .amount = amount}}});
  }

  // Must stay before server_: members are built in order, so TMPDIR already points to the test's
  // folder when the server starts, and it is put back after the server is gone.
  OwnTempDir tmp_;
  testing::TestServer server_;
  std::string root_id_;
  Caller root_, admin_a_, key_;
  fs::path backups_, data_;
};

TEST_F(BackupRoutes, GuardMatrix) {
  struct Row {
    const char* method;
    const char* path;
    const char* body;
  } rows[] = {
      {"POST", "/backup-now", ""},
      {"GET", "/backup/list", ""},
      {"GET", "/backup/download", ""},
      {"POST", "/backup/restore", ""},
      {"POST", "/backup/delete", R"({"filename":"korvanta_x.db"})"},
      {"POST", "/backup/restore-from-list", R"({"filename":"korvanta_x.db"})"},
      {"POST", "/backup/preview", R"({"filename":"korvanta_x.db"})"},
      {"POST", "/backup/restore-as-scenario", R"({"filename":"korvanta_x.db"})"},
  };
  // The boundary must be the one that form() and the literal bodies write, or the server could not
  // split the parts.
  const std::string form_type = "multipart/form-data; boundary=XyZ";
  for (const auto& r : rows) {
    const std::string path = std::string("/api/v1/settings") + r.path;
    // The upload is the one route here that takes a form. Its body is just the closing boundary, a
    // form without parts.
    const bool form = std::string_view(r.path) == "/backup/restore";
    const std::string type = form ? form_type : "application/json";
    const std::string body = form ? "--XyZ--\r\n" : r.body;
    // Each row holds a caller, a target, the status and a text to be found in the body. The empty
    // text matches any body. The key is sent for its own company default and its refusal carries
    // an error key, so it got past the middleware, which answers bare, and was stopped by the
    // route.
    const std::tuple<Caller, std::string, int, const char*> callers[] = {
        {Caller{}, path, 401, ""},  // the middleware's bare refusal
        {admin_a_, path + "?company_id=A", 403, "error.access_denied.admin_only"},
        {key_, path, 401, "error.auth.invalid_session"}};
    for (const auto& [caller, target, status, text] : callers) {
      auto resp = server_.request(r.method, target, caller, body, type);
      EXPECT_EQ(resp.status, status) << r.method << " " << target << ": " << resp.body;
      EXPECT_NE(resp.body.find(text), std::string::npos) << target << ": " << resp.body;
    }
  }
  EXPECT_FALSE(fs::exists(backups_));  // nothing was written by a refused caller
}

TEST_F(BackupRoutes, BackupListDownloadDeleteRoundTrip) {
  auto made = backup_now();
  // Stops the test here when the backup failed, before the fields below are read from a null
  // value.
  ASSERT_TRUE(made.is_object());
  const fs::path file = made["file"].get<std::string>();
  EXPECT_EQ(made["status"], "ok");
  EXPECT_EQ(made["encrypted"], false);
  EXPECT_EQ(file.parent_path(), backups_);
  // For a plain backup the reported size is that of the file on disk; the encryption test shows
  // what is reported for a container.
  EXPECT_EQ(made["bytes"], fs::file_size(file));
  EXPECT_EQ(sqlite3(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(sqlite3(file, "SELECT name FROM companies WHERE id = 'A'"), "Alpha");
  // The outcome is also stored as settings of default, as texts: the flag is the word false and
  // the size its decimal digits.
  EXPECT_EQ(db::get_setting(server_.pool(), "default", "monitor.last_backup_status", ""), "ok");
  EXPECT_EQ(db::get_setting(server_.pool(), "default", "monitor.last_backup_encrypted", ""),
            "false");
  EXPECT_EQ(db::get_setting(server_.pool(), "default", "monitor.last_backup_bytes", ""),
            std::to_string(made["bytes"].get<std::uint64_t>()));

  // Names that are no backup are not listed; the list runs newest name first.
  testing::write_file(backups_ / "notes.txt", "x");
  // Its content is no container at all, yet it is listed: the list goes by the name. The year 2000
  // puts it after the backup just made.
  testing::write_file(backups_ / "korvanta_2000-01-01_00-00.db.enc", "x");
  auto list = ok(server_.get("/api/v1/settings/backup/list", root_));
  EXPECT_EQ(list["backup_dir"], backups_.string());
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["filename"], file.filename().string());
  EXPECT_EQ(list["items"][0]["path"], file.string());
  EXPECT_EQ(list["items"][1]["filename"], "korvanta_2000-01-01_00-00.db.enc");
  // The time of change is given in UTC with a written offset.
  EXPECT_TRUE(list["items"][0]["modified"].get<std::string>().ends_with("+00:00"));

  auto down = server_.get("/api/v1/settings/backup/download?filename=" + file.filename().string(),
                          root_);
  ASSERT_EQ(down.status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole databases, as EXPECT_EQ
  // would.
  EXPECT_TRUE(down.body == testing::read_file(file));
  EXPECT_EQ(down.get("content-disposition"),
            "attachment; filename=\"" + file.filename().string() + "\"");

  const json del{{"filename", file.filename().string()}};
  // Values of ordered_json compare their fields in order, so this also fixes that status comes
  // before filename.
  EXPECT_EQ(ok(post("/backup/delete", del, root_)), json({{"status", "deleted"},
                                                          {"filename", del["filename"]}}));
  EXPECT_FALSE(fs::exists(file));
  // The name is still well formed but its file is gone, which gives 404; a malformed name gives
  // 400.
  EXPECT_EQ(post("/backup/delete", del, root_).status, 404);
}

TEST_F(BackupRoutes, EncryptedBackupAndDownloads) {
  set_password("kluis 42");
  auto made = backup_now();
  const fs::path file = made["file"].get<std::string>();
  EXPECT_EQ(made["encrypted"], true);
  EXPECT_TRUE(file.string().ends_with(".db.enc"));
  // Opened by the Python script and not by the server's own code, so an error made alike in its
  // encryption and decryption would still be noticed.
  const std::string plain = open_container(file, "kluis 42", tmp_.dir / "opened.db");
  ASSERT_FALSE(plain.empty());
  // The size reported is 64 bytes more than the plaintext, so it is not the size of the database
  // inside. Restoring from the list reports the plaintext's size instead.
  EXPECT_EQ(made["bytes"], plain.size() + 64);
  EXPECT_EQ(sqlite3(tmp_.dir / "opened.db", "PRAGMA integrity_check"), "ok");

  // The live snapshot goes out encrypted and leaves no snapshot file behind.
  auto snap = server_.get("/api/v1/settings/backup/download", root_);
  ASSERT_EQ(snap.status, 200) << snap.body;
  EXPECT_TRUE(snap.body.starts_with("BKHBAK01"));
  // The middle of the name varies from run to run, so only its beginning and its end are compared.
  const auto disposition = snap.get("content-disposition");
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"korvanta_live_")) << disposition;
  EXPECT_TRUE(disposition.ends_with(".db.enc\"")) << disposition;
  testing::write_file(tmp_.dir / "snap.enc", snap.body);
  ASSERT_FALSE(open_container(tmp_.dir / "snap.enc", "kluis 42", tmp_.dir / "snap.db").empty());
  EXPECT_EQ(sqlite3(tmp_.dir / "snap.db", "SELECT name FROM companies WHERE id = 'A'"), "Alpha");
  // Looks in the system's folder as well as the server's own for a snapshot that was not removed
  // after sending.
  EXPECT_EQ(leftovers("korvanta_"), std::set<std::string>{});

  // A container goes out as it is; a plain backup file is encrypted on the way out.
  auto same = server_.get("/api/v1/settings/backup/download?filename=" + file.filename().string(),
                          root_);
  ASSERT_EQ(same.status, 200);
  EXPECT_TRUE(same.body == testing::read_file(file));
  // Puts the decrypted database among the backups under a valid plain name, although a password is
  // set. The download must then encrypt it and add .enc to the name.
  fs::copy_file(tmp_.dir / "opened.db", backups_ / "korvanta_plain.db");
  auto wrapped = server_.get("/api/v1/settings/backup/download?filename=korvanta_plain.db", root_);
  ASSERT_EQ(wrapped.status, 200);
  EXPECT_EQ(wrapped.get("content-disposition"), "attachment; filename=\"korvanta_plain.db.enc\"");
  testing::write_file(tmp_.dir / "w.enc", wrapped.body);
  // Opening the download must give back the same bytes that were copied in, so the wrapping
  // changes nothing in the database.
  EXPECT_TRUE(open_container(tmp_.dir / "w.enc", "kluis 42", tmp_.dir / "w.db") ==
              testing::read_file(tmp_.dir / "opened.db"));

  // Only backup files of the directory (its links: below).
  for (const char* bad : {"../x.db", "a%5Cb.db", "x%2Fy.db", "C:x.db", "korvanta_C:x.db",
                          "korvanta_..db", "", "notes.txt"}) {
    // The names go into the URL as written. With %5C and %2F the server sees a backslash and a
    // slash only after decoding, so the check has to look at the decoded name.
    auto r = server_.get(std::string("/api/v1/settings/backup/download?filename=") + bad, root_);
    EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
    EXPECT_NE(r.body.find("Ongeldige bestandsnaam"), std::string::npos) << bad;
  }
  EXPECT_EQ(server_.get("/api/v1/settings/backup/download?filename=korvanta_gone.db", root_).status,
            404);
}

TEST_F(BackupRoutes, RestoreFromListWritesPendingOnlyForSoundBackups) {
  // Lies beside the live database. The restore routes write this file and leave the live database
  // as it is; the answer tells the user to restart.
  const fs::path pending = data_ / "pending_restore.db";
  auto made = backup_now();
  const std::string name = fs::path(made["file"].get<std::string>()).filename().string();
  // The backup is plain, so the password sent along plays no part and must not cause a refusal.
  auto r = ok(post("/backup/restore-from-list", {{"filename", name}, {"password", "ignored"}}, root_));
  EXPECT_EQ(r["status"], "pending");
  EXPECT_EQ(r["filename"], name);
  EXPECT_EQ(r["pending_path"], pending.string());
  EXPECT_EQ(r["bytes"], fs::file_size(pending));
  EXPECT_EQ(r["instruction"],
            "Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd.");
  EXPECT_TRUE(testing::read_file(pending) == testing::read_file(backups_ / name));
  // The reference for the refusals below: after each of them the pending file must still hold
  // exactly these bytes.
  const std::string first = testing::read_file(pending);

  // Refusals leave the pending file as it was and no temporary file.
  std::string broken = testing::read_file(backups_ / name);
  broken.resize(broken.size() / 2);  // the header holds, the pages do not
  testing::write_file(backups_ / "korvanta_half.db", broken);
  testing::write_file(backups_ / "korvanta_text.db", "hello, this is text and no database");
  // Six bytes, shorter than the sixteen-byte text with which a SQLite file starts, so the check
  // must cope with a file that ends before its header does.
  testing::write_file(backups_ / "korvanta_tiny.db", "SQLite");
  // The marker of 8 bytes and 32 more make 40, fewer than the 64 that a container adds to its
  // plaintext, so no valid container can be this short.
  testing::write_file(backups_ / "korvanta_short.db.enc", "BKHBAK01" + std::string(32, 'x'));
  // A sound backup sealed with the password juist. It should fail only because of the password,
  // and it is restored at the end of this test.
  testing::write_file(backups_ / "korvanta_sealed.db.enc",
                      *backup::crypto::encrypt(first, "juist"));
  // This container opens with the right password, but what it holds is no database. It shows that
  // the content is checked after decryption too.
  testing::write_file(backups_ / "korvanta_inner.db.enc", *backup::crypto::encrypt("no db", "juist"));
  // A null password leaves the field out of the request and an empty one sends it empty; both must
  // ask for a password. Juist differs from juist only in its capital and counts as wrong.
  struct Case {
    const char* file;
    const char* password;
    const char* answer;
  } cases[] = {
      {"korvanta_half.db", nullptr, "Dit is geen geldig SQLite backup-bestand"},
      {"korvanta_text.db", nullptr, "Dit is geen geldig SQLite backup-bestand"},
      {"korvanta_tiny.db", nullptr, "Dit is geen geldig SQLite backup-bestand"},
      {"korvanta_sealed.db.enc", nullptr, "error.backup.password_required"},
      {"korvanta_sealed.db.enc", "", "error.backup.password_required"},
      {"korvanta_sealed.db.enc", "Juist", "error.backup.wrong_password"},
      {"korvanta_short.db.enc", "juist", "Backup-bestand is te kort om geldig te zijn"},
      {"korvanta_inner.db.enc", "juist", "Dit is geen geldig SQLite backup-bestand"},
      {"korvanta_missing.db", nullptr, "Backup"},
      {"../korvanta_x.db", nullptr, "error.backup.invalid_filename"},
  };
  for (const auto& k : cases) {
    json body{{"filename", k.file}};
    if (k.password) body["password"] = k.password;
    auto resp = post("/backup/restore-from-list", body, root_);
    EXPECT_NE(resp.status, 200) << k.file;
    EXPECT_NE(resp.body.find(k.answer), std::string::npos) << k.file << ": " << resp.body;
    // Compared after each case, so a failure names the file that changed the pending restore.
    EXPECT_TRUE(testing::read_file(pending) == first) << k.file;
  }
  // A name with this prefix in the data folder would be a partly written restore that a refusal
  // left behind.
  EXPECT_EQ(names_in(data_, ".pending_restore-"), std::set<std::string>{});

  // The stored password opens a container when the request brings none.
  set_password("juist");
  // The request has no password field here. Before the password was stored, the same request was
  // refused with error.backup.password_required.
  auto sealed = ok(post("/backup/restore-from-list", {{"filename", "korvanta_sealed.db.enc"}}, root_));
  EXPECT_EQ(sealed["bytes"], first.size());  // the plaintext's size, not the container's
}

// Builds a multipart body with the boundary XyZ. Each part is a name, an optional filename and its
// data; without a filename it goes out as a plain field. The data is not escaped, so it must not
// contain the boundary.
std::string form(const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>& parts) {
  std::string body;
  for (const auto& [name, file, data] : parts) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (file) body += "; filename=\"" + *file + "\"";
    body += "\r\n\r\n" + data + "\r\n";
  }
  return body + "--XyZ--\r\n";
}

TEST_F(BackupRoutes, UploadRestore) {
  const fs::path pending = data_ / "pending_restore.db";
  const std::string type = "multipart/form-data; boundary=XyZ";
  // Larger than the 2 MiB that every other route takes.
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', 'ballast', ?1)",
               {std::string(3 << 20, 'b')});
  const std::string db = testing::read_file(backup_now()["file"].get<std::string>());
  // Checks the premise: the ballast row of 3 MiB must have made the backup itself larger than
  // that, or the upload would not test the raised limit.
  ASSERT_GT(db.size(), std::size_t{3} << 20);
  const std::string sealed = *backup::crypto::encrypt(db, "up");
  // Sends the body as root. It captures type by reference, so all uploads in this test announce
  // the same boundary.
  auto upload = [&](const std::string& body) {
    return server_.request("POST", "/api/v1/settings/backup/restore", root_, body, type);
  };

  // The password may follow the file; the answer names the last file part.
  auto r = upload(form({{"file", "a.db.enc", sealed}, {"password", std::nullopt, "up"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = json::parse(r.body);
  EXPECT_EQ(j["filename"], "a.db.enc");
  // The size of the decrypted database, as in the restore from the list.
  EXPECT_EQ(j["bytes"], db.size());
  EXPECT_TRUE(testing::read_file(pending) == db);

  // Two file parts are one file: the halves of a database make it whole again.
  const std::size_t half = db.size() / 2;
  // The two parts are joined in the order sent, neither being a database by itself. For an odd
  // size the second part takes the extra byte, since it runs to the end.
  r = upload(form({{"one", "x.db", db.substr(0, half)}, {"two", "y.db", db.substr(half)}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["filename"], "y.db");

  // The first two cases differ in how a field without a filename is treated: note is taken as file
  // data and fails as a database, while password is not, so that form has no file. The cut
  // container keeps 30 bytes and is too short, and the last body breaks off inside a part.
  struct Case {
    std::string body;
    const char* answer;
  } cases[] = {
      {form({{"note", std::nullopt, "just some text here"}}), "Dit is geen geldig SQLite backup-bestand"},
      {form({{"password", std::nullopt, "x"}}), "Geen bestand ontvangen"},
      {form({{"file", "a.db.enc", sealed}, {"password", std::nullopt, ""}}),
       "error.backup.password_required"},
      {form({{"file", "a.db.enc", sealed}, {"password", std::nullopt, "UP"}}),
       "error.backup.wrong_password"},
      {form({{"file", "a.db.enc", sealed.substr(0, 30)}, {"password", std::nullopt, "up"}}),
       "Backup-bestand is te kort om geldig te zijn"},
      {"--XyZ\r\nbroken", "Upload error"},
  };
  for (const auto& k : cases) {
    auto resp = upload(k.body);
    EXPECT_EQ(resp.status, 400) << k.answer << ": " << resp.body;
    EXPECT_NE(resp.body.find(k.answer), std::string::npos) << resp.body;
    // The pending file still holds the joined halves from above, which equal the whole database.
    EXPECT_TRUE(testing::read_file(pending) == db);
  }
  EXPECT_EQ(names_in(data_, ".pending_restore-"), std::set<std::string>{});
  // A request that is no form at all is a 400 as well.
  EXPECT_EQ(server_.request("POST", "/api/v1/settings/backup/restore", root_, "x",
                            "application/json").status,
            400);
}

// One backup read at a time: while another holds the turn, every route that reads a backup is
// answered 409 at once and leaves nothing behind, and the scheduled backup waits for the turn.
TEST_F(BackupRoutes, OneBackupReadAtATime) {
  const std::string file = backup_now()["file"].get<std::string>();
  const std::string name = fs::path(file).filename().string();
  // Written in the form that refusal() returns, quotes included, so status, text and key are
  // compared at once.
  const std::string busy = "409 \"" + std::string(backup::kBusyText) + "\" \"error.backup.busy\"";
  {
    // Held by the test itself in place of a second request, so the routes meet a taken turn for
    // certain. It is let go at held.reset() below.
    auto held = backup::try_read_turn();
    ASSERT_TRUE(held);
    const std::pair<std::string, json> reads[] = {
        {"/backup/preview", {{"filename", name}}},
        {"/backup/restore-from-list", {{"filename", name}}},
        {"/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "A"}}},
    };
    for (const auto& [path, body] : reads) EXPECT_EQ(refusal(post(path, body, root_)), busy) << path;
    // The upload brings its own file and reads none from the backups folder, yet it needs the same
    // turn.
    auto upload = server_.request("POST", "/api/v1/settings/backup/restore", root_,
                                  form({{"file", "a.db", testing::read_file(file)}}),
                                  "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(refusal(upload), busy);
    EXPECT_FALSE(fs::exists(data_ / "pending_restore.db"));
    EXPECT_EQ(names_in(data_, ".pending_restore-"), std::set<std::string>{});

    set("backup_enabled", "true");
    testing::LogCapture log("korvanta::backup", spdlog::level::info);
    // Reads the captured log for the line that tells a backup was made, which shows whether the
    // thread is still waiting.
    auto created = [&] {
      for (const auto& e : log.events())
        if (e.text.starts_with("Backup created: ")) return true;
      return false;
    };
    // Runs on its own thread because the call waits for the turn that this thread holds.
    std::thread loop(
        [&] { backup::run_scheduled_backup(server_.pool(), state::master_key_of(server_.state())); });
    // Gives the thread time to get as far as it can while the turn is held; by then no backup may
    // have been logged.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(created());
    // Must come before join(). The other way round, this thread would wait for the loop while the
    // loop waits for the turn.
    held.reset();
    loop.join();
    EXPECT_TRUE(created());
  }
  // With the turn free again the same preview that was refused above is answered.
  EXPECT_EQ(ok(post("/backup/preview", {{"filename", name}}, root_))["filename"], name);
}

TEST_F(BackupRoutes, PreviewComparesCountsAndDebitTotals) {
  server_.add_company("B", "Beta");
  // The blanks around the amount are ignored, so this counts as 12.50. With the 7.25 of company B
  // the year 2024 comes to 19.75, a total over the companies together.
  book("A", 1, 2024, " 12.50 ");
  book("B", 1, 2024, "7.25");
  book("A", 2, 2023, "abc");  // unreadable: adds nothing, the year is still listed
  const std::string name =
      fs::path(backup_now()["file"].get<std::string>()).filename().string();
  // Booked after the backup was made, so it is in the live database alone. That gives 3
  // transactions in the backup against 4 now, and adds 2025 to the current years only.
  book("A", 3, 2025, "100");

  auto p = ok(post("/backup/preview", {{"filename", name}, {"password", "unused"}}, root_));
  EXPECT_EQ(p["filename"], name);
  EXPECT_EQ(p["bytes"], fs::file_size(backups_ / name));
  ASSERT_EQ(p["tables"].size(), 10u);
  // The delta is current minus backup, 4 - 3 = 1, so a positive number is what has been added
  // since the backup. The comparison also fixes the order of the fields.
  EXPECT_EQ(p["tables"][0], json({{"table", "transactions"}, {"backup", 3}, {"current", 4},
                                  {"delta", 1}}));
  EXPECT_EQ(p["tables"][9]["table"], "approval_requests");
  // Pairs of year and total in rising order of year. 2023 stays in with 0.0 because its one amount
  // cannot be read.
  EXPECT_EQ(p["fiscal_years_backup"], json::parse("[[2023, 0.0], [2024, 19.75]]"));
  EXPECT_EQ(p["fiscal_years_current"], json::parse("[[2023, 0.0], [2024, 19.75], [2025, 100.0]]"));
  EXPECT_TRUE(p["modified"].get<std::string>().ends_with("+00:00"));

  EXPECT_EQ(leftovers("korvanta_"), std::set<std::string>{});
}

// Each file: a copy of a real backup of this server changed by the sqlite3 shell, or a database
// of its own. None may be read, copied from or put in place.
TEST_F(BackupRoutes, FilesThatAreNoBackupOfThisSystemAreRefusedByEveryRoute) {
  book("A", 1, 2024, "10");
  const fs::path good = backup_now()["file"].get<std::string>();
  const std::string good_bytes = testing::read_file(good);
  // A recursion without an end. A view built on it never finishes when it is read to the end, so a
  // route that read the table before checking the schema would hang instead of refusing.
  constexpr const char* kEndless =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";
  // The SQL is run on a copy of a real backup when from_backup is set, and otherwise on a new
  // database. When sealed is set the result is put in a container, so the check must also happen
  // after decryption.
  struct Case {
    std::string name;
    std::string sql;
    bool from_backup;
    bool sealed = false;
  };
  // Each case defeats a weaker check. The endless companies view yields no row at all and so never
  // returns a first one. The trigger under the system's own name has another body, so comparing
  // names is not enough. One column more or one fewer must be noticed, and the last file is a
  // valid database without tables.
  const Case cases[] = {
      {"korvanta_endless_lines.db",
       std::string("DROP TABLE transaction_lines; CREATE VIEW transaction_lines AS ") + kEndless +
           "SELECT 'A' AS company_id, n AS transaction_id, 'Debit' AS debit_credit, '1' AS "
           "amount FROM r;",
       true},
      {"korvanta_endless_companies.db",
       std::string("DROP TABLE companies; CREATE VIEW companies AS ") + kEndless +
           "SELECT 'A' AS id, 'Alpha' AS name FROM r WHERE n < 0;",
       true},
      {"korvanta_own_trigger.db",
       "CREATE TRIGGER wipe AFTER INSERT ON settings BEGIN DELETE FROM transaction_lines; "
       "DELETE FROM transactions; END;",
       true},
      {"korvanta_own_trigger.db.enc",
       "CREATE TRIGGER wipe AFTER INSERT ON settings BEGIN DELETE FROM transactions; END;", true,
       true},
      {"korvanta_our_trigger_name.db",
       "DROP TRIGGER trg_settings_company_fk; CREATE TRIGGER trg_settings_company_fk BEFORE "
       "INSERT ON settings BEGIN DELETE FROM transactions; END;",
       true},
      {"korvanta_own_view.db", "CREATE VIEW settings_view AS SELECT * FROM settings;", true},
      {"korvanta_column_added.db", "ALTER TABLE companies ADD COLUMN extra TEXT;", true},
      {"korvanta_column_dropped.db", "ALTER TABLE settings DROP COLUMN description;", true},
      {"korvanta_other_app.db",
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES "
       "('x');",
       false},
      {"korvanta_empty.db", "CREATE TABLE t (x); DROP TABLE t;", false},
  };
  const fs::path pending = data_ / "pending_restore.db";
  // Folds two counts into one number to compare later: 3 companies and 1 transaction give 3001. A
  // null count would show as -1.
  const auto rows = [&] {
    return server_.pool().fetch_one("SELECT (SELECT count(*) FROM companies) * 1000 + (SELECT "
                                    "count(*) FROM transactions)")->i64(0).value_or(-1);
  };
  const auto before = rows();
  const std::string type = "multipart/form-data; boundary=XyZ";
  for (const auto& c : cases) {
    const fs::path plain = tmp_.dir / "plain.db";
    // The same path serves each case, and copy_file refuses to overwrite, so the file of the case
    // before has to go first.
    fs::remove(plain);
    if (c.from_backup) fs::copy_file(good, plain);
    // Error text is sent to the output too, so an SQL statement that fails is seen here. Otherwise
    // the file would be an unchanged, good backup and the case would test nothing.
    const std::string done = shell("sqlite3 '" + plain.string() + "' \"" + c.sql + "\" 2>&1");
    ASSERT_EQ(done, "") << c.name;
    std::string bytes = testing::read_file(plain);
    if (c.sealed) bytes = *backup::crypto::encrypt(bytes, "geheim");
    testing::write_file(backups_ / c.name, bytes);
    // One body serves the three JSON routes, with fields that some of them don't need. The
    // password is sent for plain files too, where it has no effect.
    const json named{{"filename", c.name}, {"password", "geheim"}, {"source_company_id", "A"}};
    // The four requests are made in this order before any answer is judged, so a wrong answer from
    // one route doesn't keep the others from being tried.
    const std::vector<std::pair<std::string, testing::RawResponse>> answers = {
        {"preview", post("/backup/preview", named, root_)},
        {"restore-as-scenario", post("/backup/restore-as-scenario", named, root_)},
        {"restore-from-list", post("/backup/restore-from-list", named, root_)},
        {"upload", server_.request("POST", "/api/v1/settings/backup/restore", root_,
                                   form({{"file", c.name, bytes},
                                         {"password", std::nullopt, "geheim"}}),
                                   type)},
    };
    // The same text and key from each route, whatever is wrong with the file.
    for (const auto& [route, r] : answers)
      EXPECT_EQ(refusal(r), "400 \"Dit bestand is geen backup van dit systeem\" \"error.validation\"")
          << c.name << " " << route;
  }
  // Nothing was put in place, made or left behind.
  EXPECT_FALSE(fs::exists(pending));
  // The triggers above would have deleted transactions on an insert into settings, and a scenario
  // made by mistake would have added a company; either changes this number.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(leftovers("korvanta_"), std::set<std::string>{});
  EXPECT_EQ(names_in(data_, ".pending_restore-"), std::set<std::string>{});

  // The server's own backup still goes every way.
  const json named{{"filename", good.filename().string()}, {"source_company_id", "A"}};
  EXPECT_EQ(ok(post("/backup/preview", named, root_))["tables"][0]["backup"], 1);
  EXPECT_EQ(ok(post("/backup/restore-as-scenario", named, root_))["rows_copied"]["transactions"], 1);
  EXPECT_EQ(ok(post("/backup/restore-from-list", named, root_))["status"], "pending");
  auto up = server_.request("POST", "/api/v1/settings/backup/restore", root_,
                            form({{"file", "x.db", good_bytes}}), type);
  EXPECT_EQ(up.status, 200) << up.body;
  // The upload comes last and overwrites the pending file of the restore before it, so these are
  // the uploaded bytes.
  EXPECT_TRUE(testing::read_file(pending) == good_bytes);
}

TEST_F(BackupRoutes, ALinkInTheDirectoryIsNeverListedNorFollowed) {
  const fs::path made = backup_now()["file"].get<std::string>();
  // Stands for a file that is no backup and lies outside the backups folder. Its text is compared
  // at the end to show that no route changed it.
  testing::write_file(data_ / "factuur.pdf", "%PDF-1.4 invoice");
  // To the live database, to a file outside, to the backup beside it, and to nothing at all.
  const std::pair<std::string, fs::path> links[] = {
      {"korvanta_2019-01-01_00-00.db", server_.pool().path()},
      {"korvanta_2019-01-02_00-00.db", data_ / "factuur.pdf"},
      {"korvanta_2019-01-03_00-00.db", made},
      {"korvanta_2019-01-04_00-00.db", data_ / "nergens.db"},
  };
  // A link may be made to a target that does not exist, which the fourth one needs. The names are
  // well formed, so a refusal cannot come from the check of the name.
  for (const auto& [name, target] : links) fs::create_symlink(target, backups_ / name);

  auto list = ok(server_.get("/api/v1/settings/backup/list", root_));
  // The one real backup is listed once, and not a second time through the link that points to it.
  ASSERT_EQ(list["items"].size(), 1u) << list.dump();
  EXPECT_EQ(list["items"][0]["filename"], made.filename().string());

  const std::string words = "\"Dit is geen backup-bestand van de backup-map\"";
  for (const auto& [name, target] : links) {
    const json named{{"filename", name}, {"source_company_id", "A"}};
    // The delete comes last, so the other routes still find the link in place when they are asked.
    const std::pair<std::string, testing::RawResponse> answers[] = {
        {"download", server_.get("/api/v1/settings/backup/download?filename=" + name, root_)},
        {"preview", post("/backup/preview", named, root_)},
        {"restore-from-list", post("/backup/restore-from-list", named, root_)},
        {"restore-as-scenario", post("/backup/restore-as-scenario", named, root_)},
        {"delete", post("/backup/delete", named, root_)},
    };
    for (const auto& [route, r] : answers)
      EXPECT_EQ(refusal(r), "400 " + words + " \"error.validation\"") << name << " " << route;
    // is_symlink looks at the link itself and not at its target, so this holds for the dangling
    // one too. The refused delete must leave the link where it was.
    EXPECT_TRUE(fs::is_symlink(backups_ / name)) << name;
  }
  // The third link points to this backup; deleting through the link would have removed it.
  EXPECT_TRUE(fs::exists(made));
  EXPECT_FALSE(fs::exists(data_ / "pending_restore.db"));
  EXPECT_EQ(testing::read_file(data_ / "factuur.pdf"), "%PDF-1.4 invoice");
}

// A scenario made either way holds no secret of its source and has every switch through which
// it would act as its source off: its mailbox poll is skipped and the background poll passes it
// by, while the source's own mailbox is still polled.
TEST_F(BackupRoutes, AScenarioNeverActsAsTheCompanyItCopies) {
  // A port on which nothing answers: the source's poll fails at once, and shows in the log.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind. The socket never listens, so
  // connections to it are refused, and it stays open to the end so that no other program can take
  // the port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Reads back which port was picked; it is stored below as the mailbox port of company A.
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const auto key = state::master_key_of(server_.state());
  // Gives the source the switches turned on, a mailbox to poll and one harmless setting,
  // ui_density, which a scenario is expected to keep.
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"mailbox_enabled", "true"},
           {"mailbox_imap_host", "127.0.0.1"},
           {"mailbox_imap_port", std::to_string(ntohs(addr.sin_port))},
           {"mailbox_imap_username", "zon"},
           {"weekly_summary_enabled", "true"},
           {"email_on_period_close", "true"},
           {"budget_alert_enabled", "true"},
           {"ui_density", "compact"}})
    ASSERT_TRUE(db::set_setting(server_.pool(), "A", k, v));
  // One name for each ending that the query below looks for: _password, _key, _token and _secret.
  for (const char* secret : {"mailbox_imap_password", "kvk_api_key", "shop_token", "oauth_secret"})
    ASSERT_TRUE(master_key::set_secret_setting(server_.pool(), key, "A", secret, "geheim"));
  set("weekly_summary_enabled", "true");  // company default's: not for a scenario either

  // The first way to make a scenario, a copy from the live company. The second, from a backup,
  // follows, and both ids go through the same checks.
  auto made = server_.post("/api/v1/scenarios?company_id=A",
                           json{{"company_id", "A"}, {"label", "Plan"}}.dump(), admin_a_);
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string name = fs::path(backup_now()["file"].get<std::string>()).filename().string();
  auto restored = ok(post("/backup/restore-as-scenario",
                          {{"filename", name}, {"source_company_id", "A"}}, root_));
  const std::string scenarios[] = {json::parse(made.body)["scenario_id"],
                                   restored["scenario_id"]};
  for (const auto& id : scenarios) {
    // An underscore is a wildcard in LIKE, so it is escaped to match the character itself. A null
    // count would give -1 and fail rather than pass for zero.
    EXPECT_EQ(server_.pool().fetch_one(
                  "SELECT count(*) FROM settings WHERE company_id = ?1 AND (key LIKE '%\\_password' "
                  "ESCAPE '\\' OR key LIKE '%\\_key' ESCAPE '\\' OR key LIKE '%\\_token' ESCAPE "
                  "'\\' OR key LIKE '%\\_secret' ESCAPE '\\')",
                  {id})->i64(0).value_or(-1),
              0)
        << id;
    // The word false must be stored: a switch that was merely left out would give the fallback, a
    // question mark, or a value taken from elsewhere.
    for (auto off : scenarios::kSwitchedOffInScenario)
      EXPECT_EQ(db::get_setting(server_.pool(), id, off, "?"), "false") << id << " " << off;
    // Shows that the copy took place: ordinary settings come along, and even the mailbox host is
    // kept, so it is the switch and the missing password that differ.
    EXPECT_EQ(db::get_own_setting(server_.pool(), id, "ui_density", ""), "compact") << id;
    EXPECT_EQ(db::get_own_setting(server_.pool(), id, "mailbox_imap_host", ""), "127.0.0.1");
    auto poll = server_.post("/api/v1/mailbox/poll-now?company_id=" + id,
                             json{{"company_id", id}}.dump(), admin_a_);
    ASSERT_EQ(poll.status, 200) << id << ": " << poll.body;
    EXPECT_EQ(json::parse(poll.body)["status"], "skipped") << poll.body;
  }
  // The switches are turned off in the copies and not in the source.
  EXPECT_EQ(db::get_own_setting(server_.pool(), "A", "mailbox_enabled", ""), "true");

  // Given its source's mailbox back by hand, a scenario still polls nothing.
  for (const auto& id : scenarios) {
    // With the switch on and a password present again, nothing in these settings explains a
    // skipped poll any more; it must follow from the company being a scenario.
    ASSERT_TRUE(db::set_setting(server_.pool(), id, "mailbox_enabled", "true"));
    ASSERT_TRUE(master_key::set_secret_setting(server_.pool(), key, id, "mailbox_imap_password",
                                               "geheim"));
    auto poll = server_.post("/api/v1/mailbox/poll-now?company_id=" + id,
                             json{{"company_id", id}}.dump(), admin_a_);
    EXPECT_EQ(json::parse(poll.body)["status"], "skipped") << poll.body;
  }

  testing::LogCapture log("korvanta::mailbox::mail_loop", spdlog::level::debug);
  {
    // The scope ends the loop before the captured log is read.
    mailbox::MailLoop loop;
    (void)loop.turn(server_.pool(), key);
    loop.finish();
  }
  std::string lines;
  for (const auto& e : log.events()) lines += e.text + "\n";
  // Proves that the background poll did run and did try the source. Without it, the missing
  // scenario ids below would also fit a loop that polled nothing.
  EXPECT_NE(lines.find("company=A poll failed"), std::string::npos) << lines;
  for (const auto& id : scenarios) EXPECT_EQ(lines.find(id), std::string::npos) << lines;
  ::close(closed);
}

// Answers the same instant at each call, so the time in a scenario's id and in its row can be
// written out in full by the test.
class FixedClock final : public core::Clock {
 public:
  explicit FixedClock(core::Instant t) : t_(t) {}
  core::Instant now() const override { return t_; }

 private:
  core::Instant t_;
};

TEST_F(BackupRoutes, RestoreOneCompanyAsScenario) {
  book("A", 1, 2024, "10");
  book("A", 2, 2024, "20");
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('A', 'ui_density', 'x')");
  // A company of the backup that the live database no longer has.
  server_.exec("INSERT INTO companies (id, name) VALUES ('Gone', 'Vervlogen BV')");
  book("Gone", 1, 2024, "5");
  // Made while Gone still exists, so the backup holds a company that the live database loses in
  // the next three statements.
  const std::string name =
      fs::path(backup_now()["file"].get<std::string>()).filename().string();
  // Lines go first, then transactions, then the company, so that no row is left pointing to one
  // already deleted.
  server_.exec("DELETE FROM transaction_lines WHERE company_id = 'Gone'");
  server_.exec("DELETE FROM transactions WHERE company_id = 'Gone'");
  server_.exec("DELETE FROM companies WHERE id = 'Gone'");

  // One second for the whole test: the second restore of A clashes.
  static const FixedClock clock(*core::parse_rfc3339("2026-12-16T00:15:00+00:00"));
  // Takes a pointer, which is why the clock is static and outlives the calls. The line with
  // nullptr further down takes it out of use.
  core::set_clock(&clock);
  auto r = ok(post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "A"}},
                   root_));
  ASSERT_TRUE(r.is_object());
  const std::string id = r["scenario_id"];
  // The source's id, then __bak_, then the fixed date and time down to the second. Two restores of
  // the same company within one second therefore get the same id.
  EXPECT_EQ(id, "A__bak_20261216_001500");
  EXPECT_EQ(r["status"], "created");
  EXPECT_EQ(r["parent_company_id"], "A");
  EXPECT_EQ(r["label"], "Backup " + name);
  EXPECT_EQ(r["source_company_in_backup"], "A");
  EXPECT_EQ(r["rows_copied"]["transactions"], 2);
  EXPECT_EQ(r["rows_copied"]["transaction_lines"], 2);
  // The one setting of A, and the switches that a scenario holds off.
  EXPECT_EQ(r["rows_copied"]["settings"], 1 + std::size(scenarios::kSwitchedOffInScenario));
  // There is an entry for each scenario table, also for those from which no row was copied.
  EXPECT_EQ(r["rows_copied"].size(), std::size(scenarios::kScenarioTables));
  EXPECT_EQ(server_.pool().fetch_one("SELECT count(*) FROM transaction_lines WHERE company_id = ?1",
                                     {id})->i64(0).value_or(-1),
            2);
  auto company = server_.pool().fetch_one(
      "SELECT name, parent_company_id, is_scenario, scenario_note, scenario_created_by, "
      "scenario_created_at FROM companies WHERE id = ?1", {id});
  ASSERT_TRUE(company);
  EXPECT_EQ(*company->text(0), "Alpha — Backup " + name);
  EXPECT_EQ(*company->text(1), "A");
  EXPECT_EQ(*company->i64(2), 1);
  EXPECT_EQ(*company->text(3), "Geïmporteerd uit backup-bestand " + name);
  EXPECT_EQ(*company->text(4), root_id_);
  EXPECT_EQ(*company->text(5), "2026-12-16T00:15:00+00:00");
  // The audit row is filed under the source company A, while the new scenario is its entity.
  auto audit = server_.pool().fetch_one(
      "SELECT company_id, user_id, details, entity_id FROM audit_log WHERE action = "
      "'backup_restore_as_scenario'");
  ASSERT_TRUE(audit);
  EXPECT_EQ(*audit->text(0), "A");
  EXPECT_EQ(*audit->text(1), root_id_);
  EXPECT_EQ(*audit->text(2), "from=" + name + " src_company=A");
  EXPECT_EQ(*audit->text(3), id);

  // The sum of transactions and companies. A second restore that failed halfway would have left a
  // company or bookings behind and raised it.
  const auto rows = [&] {
    return server_.pool().fetch_one("SELECT (SELECT count(*) FROM transactions) + (SELECT "
                                    "count(*) FROM companies)")->i64(0).value_or(-1);
  };
  const auto before = rows();
  auto again = post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "A"}},
                    root_);
  // The clock has not moved, so the id is taken. The answer is a conflict, not a second scenario
  // under another name.
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_NE(again.body.find("error.already_exists"), std::string::npos);
  EXPECT_EQ(rows(), before);

  // A source that the live database lacks becomes the parent, with the backup's name.
  auto g = ok(post("/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "Gone"}},
                   root_));
  // The one booking of Gone comes from the backup, since its live rows were deleted above.
  EXPECT_EQ(g["rows_copied"]["transactions"], 1);
  EXPECT_EQ(server_.pool().fetch_one("SELECT name FROM companies WHERE id = 'Gone'")->text(0).value_or(""),
            "Vervlogen BV");
  core::set_clock(nullptr);

  auto missing = post("/backup/restore-as-scenario",
                      {{"filename", name}, {"source_company_id", "Nergens"}}, root_);
  // A company that the backup does not hold is an error in the request, hence 400 and not 404.
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("error.backup.source_company_not_in_backup"), std::string::npos);

  // After every answer no connection of the pool keeps the backup attached, and no copy is left.
  std::vector<db::Conn> all;
  for (int i = 0; i < 5; ++i) {
    auto c = server_.pool().acquire();
    ASSERT_TRUE(c);
    all.push_back(std::move(*c));
  }
  for (auto& c : all) {
    // Lists the databases attached to a connection, with the schema name in column 1. The name bak
    // there would mean that a restore left the backup attached for the next user of the
    // connection.
    auto dbs = c.fetch_all("PRAGMA database_list");
    ASSERT_TRUE(dbs);
    for (const auto& row : *dbs) EXPECT_NE(row.text(1).value_or(""), "bak");
  }
  // Gives the connections back before the test ends.
  all.clear();
  EXPECT_EQ(leftovers("korvanta_restore_scn_"), std::set<std::string>{});
}

}  // namespace
}  // namespace korvanta
