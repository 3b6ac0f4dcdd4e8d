/*
 * Runs the backup writer on a scratch database and judges the outcome from outside the writer: by
 * the names left in the directory, by queries through the sqlite3 command line tool, and by a
 * Python script that opens the encrypted container. The fixture points the settings of company
 * default at a directory that does not exist yet; a test then adjusts settings or puts files in
 * place, runs the writer and compares. Tests that depend on file names pin the process-wide clock,
 * which the fixture resets afterwards. The machine needs sqlite3 on the PATH and /usr/bin/python3.
 */
#include "backup/backup_writer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "companies/company_repository.h"
#include "testing/database.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "testing/paths.h"

namespace korvanta::backup {
namespace {

namespace fs = std::filesystem;

// Every name in the directory, so that a stray temporary file shows.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  // The iterator throws when the directory is missing, so a test must have created it, or let a
  // run get that far, before asking for names.
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Goes through a shell: `file` stands in single quotes and `sql` in double quotes, so the path may
// hold no single quote, and the SQL may use single quotes but no double quotes, dollar signs or
// backticks. Columns come back joined by "|". Error output is not captured; when the tool cannot
// start, the answer is empty and the comparison in the test fails.
std::string sqlite3_shell(const std::string& file, const std::string& sql) {
  const std::string cmd = "sqlite3 -readonly '" + file + "' \"" + sql + "\"";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Answers the same instant on each call, so that runs in one test get the same minute in their
// file name. Tests keep it static because set_clock takes its address, which must stay valid until
// TearDown.
class FixedClock final : public core::Clock {
 public:
  explicit FixedClock(core::Instant t) : t_(t) {}
  core::Instant now() const override { return t_; }

 private:
  core::Instant t_;
};

class BackupWriter : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  master_key::Key key{};
  fs::path dir;

  void SetUp() override {
    ASSERT_TRUE(companies::storage::ensure_company(db.pool(), "default", "Standaard"));
    dir = db.dir() / "nested" / "backups";  // missing parents are created
    ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_path", dir.string()));
    // Rows that sit in the write-ahead log only: the backup must hold them.
    db.exec("CREATE TABLE IF NOT EXISTS wal_probe (n INTEGER)");
    // The values 0 to 49 give count 50 and sum 49 * 50 / 2 = 1225, so a lost or doubled row shows
    // in the copy.
    for (int i = 0; i < 50; ++i) db.exec("INSERT INTO wal_probe VALUES (?1)", {i});
  }
  // Also runs after a failed ASSERT, so a pinned clock does not reach the next test.
  void TearDown() override { core::set_clock(nullptr); }
};

TEST_F(BackupWriter, PlainCopyHoldsTheWriteAheadLogAndLeavesNoTemporaryFile) {
  auto run = write_backup_file(db.pool(), key);
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_FALSE(run->file.encrypted);
  const std::string name = fs::path(run->file.path).filename().string();
  EXPECT_TRUE(name.starts_with("korvanta_") && name.ends_with(".db")) << name;
  EXPECT_EQ(run->file.path, (dir / name).string());
  EXPECT_EQ(run->file.bytes, fs::file_size(run->file.path));
  // Compared before the shell opens the copy: a leftover temporary name, or a -wal or -shm file
  // beside it, would be the writer's own.
  EXPECT_EQ(names_in(dir), std::set<std::string>{name});
  EXPECT_EQ(sqlite3_shell(run->file.path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(sqlite3_shell(run->file.path, "SELECT count(*), sum(n) FROM wal_probe"), "50|1225");
  EXPECT_EQ(sqlite3_shell(run->file.path, "SELECT name FROM companies WHERE id = 'acme'"),
            "Acme BV");
}

TEST_F(BackupWriter, EncryptedContainerOpensIndependentlyToTheSameDatabase) {
  // Storing a password is the only switch: a non-empty one makes the writer choose the container
  // and the .db.enc name.
  ASSERT_TRUE(master_key::set_secret_setting(db.pool(), key, "default", "backup_encryption_password",
                                           "kluis 42"));
  auto run = write_backup_file(db.pool(), key);
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_TRUE(run->file.encrypted);
  EXPECT_TRUE(run->file.path.ends_with(".db.enc"));
  EXPECT_EQ(run->file.bytes, fs::file_size(run->file.path));
  EXPECT_EQ(names_in(dir).size(), 1u);  // the plain copy it was made from is gone

  const std::string plain = (db.dir() / "opened.db").string();
  const std::string cmd = "/usr/bin/python3 '" +
                          (testing::source_dir() / "tests/tools/open_backup.py").string() + "' '" +
                          run->file.path + "' 'kluis 42' '" + plain + "'";
  // Zero means the script ran and succeeded. It is an ASSERT because file_size below throws when
  // the plain file was not written.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The container is exactly 64 bytes longer than the database in it, whatever its size.
  EXPECT_EQ(run->file.bytes, fs::file_size(plain) + 64);
  EXPECT_EQ(sqlite3_shell(plain, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(sqlite3_shell(plain, "SELECT count(*) FROM wal_probe"), "50");
}

TEST_F(BackupWriter, SameMinuteReplacesAndKeepCountPrunesOnlyBackupsNeverTheNewOne) {
  // Made here because the old files must lie in place before the first run.
  fs::create_directories(dir);
  for (const char* old : {"korvanta_2020-01-01_10-00.db", "korvanta_2020-01-02_10-00.db.enc",
                          "korvanta_2020-01-03_10-00.db", "notes.txt", "korvanta_x.db.bak"})
    testing::write_file(dir / old, "old");
  static const FixedClock clock(*core::parse_rfc3339("2030-06-01T12:00:00+00:00"));
  core::set_clock(&clock);

  // The cases share one directory and build on each other, so their order matters. With "abc"
  // there are 4 backups under a limit of 7 and none goes; "+3" reads as 3 and drops the oldest of
  // 4; "2" drops one of the remaining 3; "0" has an excess of 2, deletes the last old file and
  // passes over the new one.
  struct Case {
    const char* keep;
    std::set<std::string> backups_left;  // besides the new file and the two foreign names
  } cases[] = {
      {"abc", {"korvanta_2020-01-01_10-00.db", "korvanta_2020-01-02_10-00.db.enc",
               "korvanta_2020-01-03_10-00.db"}},  // unreadable: 7
      {"+3", {"korvanta_2020-01-02_10-00.db.enc", "korvanta_2020-01-03_10-00.db"}},
      {"2", {"korvanta_2020-01-03_10-00.db"}},
      {"0", {}},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_keep_count", k.keep));
    auto run = write_backup_file(db.pool(), key);
    ASSERT_TRUE(run) << run.error().text;
    std::set<std::string> want = k.backups_left;
    want.insert(fs::path(run->file.path).filename().string());
    want.insert("notes.txt");
    want.insert("korvanta_x.db.bak");
    // Runs in the same minute write the same name: one file, replaced each time.
    EXPECT_EQ(names_in(dir), want) << "keep " << k.keep;
    EXPECT_EQ(sqlite3_shell(run->file.path, "PRAGMA integrity_check"), "ok");
  }
}

// Entries under a backup's name that are no files of the directory (a link, a directory) are
// neither counted among the backups kept nor removed.
TEST_F(BackupWriter, PruningCountsAndRemovesOnlyTheDirectorysOwnFiles) {
  fs::create_directories(dir);
  testing::TempDir outside;
  testing::write_file(outside.path() / "live.db", "live");
  testing::write_file(dir / "korvanta_2020-01-01_10-00.db", "old");
  fs::create_directory_symlink(outside.path(), dir / "korvanta_2029-01-01_10-00.db");
  fs::create_symlink(outside.path() / "live.db", dir / "korvanta_2000-01-01_10-00.db");
  fs::create_directory(dir / "korvanta_2029-06-01_10-00.db");
  static const FixedClock clock(*core::parse_rfc3339("2030-06-01T12:00:00+00:00"));
  core::set_clock(&clock);
  // Two regular files, the one of 2020 and the new one, just meet the limit. Were the links and
  // the directory counted, 5 names would give an excess of 3 and the 2020 file, second in byte
  // order, would go.
  ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_keep_count", "2"));
  auto run = write_backup_file(db.pool(), key);
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_TRUE(run->pruned.removed.empty());
  EXPECT_EQ(names_in(dir), (std::set<std::string>{
                               "korvanta_2000-01-01_10-00.db", "korvanta_2020-01-01_10-00.db",
                               "korvanta_2029-01-01_10-00.db", "korvanta_2029-06-01_10-00.db",
                               fs::path(run->file.path).filename().string()}));
  EXPECT_TRUE(fs::exists(outside.path() / "live.db"));
}

TEST_F(BackupWriter, FailuresSayWhereAndLeaveNothingBehind) {
  // A file where the directory should be: it cannot be created.
  testing::write_file(db.dir() / "blocker", "x");
  // The path runs through a regular file, so create_directories fails whatever rights the test
  // has.
  ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_path",
                              (db.dir() / "blocker" / "sub").string()));
  auto run = write_backup_file(db.pool(), key);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().stage, Stage::CreateDirectory);

  // A stored password that does not decrypt under the key never yields a plain backup.
  ASSERT_TRUE(db::set_setting(db.pool(), "default", "backup_path", dir.string()));
  ASSERT_TRUE(master_key::set_secret_setting(db.pool(), key, "default", "backup_encryption_password",
                                           "x"));
  // The password was stored under `key`; reading it with different key bytes makes the secret
  // lookup fail instead of answering an empty password, which would mean a plain backup.
  master_key::Key other;
  other.fill(9);
  run = write_backup_file(db.pool(), other);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().stage, Stage::Encrypt);
  // The listing works because the directory is made before the password is read; it is empty
  // because temporary files come only after that.
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(BackupWriter, StatsAreFiveSettingsOfCompanyDefault) {
  record_backup_stats(db.pool(), 4096, 12, true, true);
  auto value = [&](const char* k) {
    return db::get_setting(db.pool(), "default", k, "<none>");
  };
  EXPECT_EQ(value("monitor.last_backup_bytes"), "4096");
  EXPECT_EQ(value("monitor.last_backup_duration_ms"), "12");
  EXPECT_EQ(value("monitor.last_backup_status"), "ok");
  EXPECT_EQ(value("monitor.last_backup_encrypted"), "true");
  EXPECT_TRUE(value("monitor.last_backup_at").ends_with("+00:00"));
  // A second record overwrites the first in the same rows, so the values below are those of the
  // failed run.
  record_backup_stats(db.pool(), 0, 3, false, false);
  EXPECT_EQ(value("monitor.last_backup_status"), "failed");
  EXPECT_EQ(value("monitor.last_backup_encrypted"), "false");
  EXPECT_EQ(*db.text("SELECT description FROM settings WHERE key = 'monitor.last_backup_bytes'"),
            "v0.80.0 monitor-stats — auto-written by backup loop");
}

}  // namespace
}  // namespace korvanta::backup
