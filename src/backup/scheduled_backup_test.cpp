// The scheduled backup's turn: the switch, the files it leaves and prunes, the monitor's record,
// the log lines and the outcome mails at a real SMTP server.

#include "backup/scheduled_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "companies/company_repository.h"
#include "testing/database.h"
#include "core/date.h"
#include "core/encoding.h"
#include "db/settings_store.h"
#include "testing/smtp_server.h"
#include "testing/log_capture.h"

namespace korvanta::backup::scheduled {
namespace {

namespace fs = std::filesystem;

// Each test gets its own database, SMTP server and a clock that stands still, so the one input
// that changes is the settings. A run is judged by what it leaves behind: files() for the
// directory, record() for the monitor's rows and mails() for what reached the server.
class ScheduledBackup : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  testing::SmtpServer mail{{}};
  // Given as local time because backup names carry local time: the file is
  // korvanta_2024-06-10_10-00.db whatever time zone the machine is in.
  core::FixedClock clock{core::from_local(*core::DateTime::parse("2024-06-10 10:00:00"))};
  master_key::Key key{};
  fs::path dir;

  void SetUp() override {
    ASSERT_TRUE(companies::storage::ensure_company(db.pool(), "default", "Standaard"));
    // Only the path is set here; the directory is not made. A run has to make it, and its absence
    // shows that a switched-off run did nothing.
    dir = db.dir() / "bk";
    set("backup_path", dir.string());
    set("backup_enabled", "true");
    set("smtp_host", "127.0.0.1");
    set("smtp_port", std::to_string(mail.port()));
    set("smtp_tls", "none");
    set("notification_email", "admin@example.nl");
    core::set_clock(&clock);
  }
  // The clock is a member of this fixture while set_clock keeps a pointer outside it, so it must
  // be taken away before the fixture is destroyed. TearDown also runs after a failed ASSERT in the
  // test body.
  void TearDown() override { core::set_clock(nullptr); }
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but
  // carries on with its next line.
  void set(const std::string& key_name, const std::string& value) {
    ASSERT_TRUE(db::set_setting(db.pool(), "default", key_name, value));
  }
  // A directory that was never made counts as empty, and the set makes the comparison independent
  // of the order in which the file system lists names.
  std::set<std::string> files() {
    std::set<std::string> out;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  // monitor.last_backup_* as "bytes|status|encrypted", with every row's description checked.
  std::string record() {
    // Holds only after a run that got as far as recording, so a test of a run that stops earlier
    // counts the rows itself instead of calling record().
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND key LIKE "
                       "'monitor.last_backup_%' AND description = 'v0.80.0 monitor-stats — "
                       "auto-written by backup loop'"),
              5);
    // ORDER BY key decides the order of the parts: bytes, then encrypted, then status. A plain
    // backup of 4096 bytes that succeeded reads "4096|false|ok".
    return db
        .text(
            "SELECT group_concat(value, '|') FROM (SELECT value FROM settings WHERE "
            "company_id = 'default' AND key IN ('monitor.last_backup_bytes', "
            "'monitor.last_backup_status', 'monitor.last_backup_encrypted') ORDER BY key)")
        .value_or("");
  }
  // (subject, body) of every mail, line ends as LF, without the line end the transport may add
  // to the last line.
  std::vector<std::pair<std::string, std::string>> mails() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : mail.messages()) {
      auto bytes = core::hex_decode(m["body_hex"].get<std::string>());
      std::string body(bytes->begin(), bytes->end());
      // Erasing one character at the match drops the CR and keeps the LF: "a\r\nb" becomes "a\nb".
      // The search starts again until no pair is left.
      for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
      if (body.ends_with('\n')) body.pop_back();
      out.emplace_back(m["subject"].get<std::string>(), body);
    }
    return out;
  }
};

// The switch is compared with "true" as text, so another case, a leading space or an empty value
// all mean off. The checks follow after all five runs, so a trace left by one of them is enough to
// fail.
TEST_F(ScheduledBackup, OnlyTheExactSwitchMakesABackup) {
  for (const char* off : {"True", "1", "yes", " true", ""}) {
    set("backup_enabled", off);
    run_scheduled_backup(db.pool(), key);
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE key LIKE 'monitor.%'"), 0);
  EXPECT_TRUE(mails().empty());
}

// Keeping three of five backups, the four older ones and the new one, removes the two oldest.
// Plain and .enc files count together, and the three other names neither count towards the limit
// nor get removed.
TEST_F(ScheduledBackup, APlainBackupIsPrunedRecordedAndMailed) {
  fs::create_directories(dir);
  // Four older backups, whoever wrote them, and files that are no backups.
  for (const char* name : {"korvanta_2024-01-01_00-00.db", "korvanta_2024-02-01_00-00.db.enc",
                           "korvanta_2024-03-01_00-00.db", "korvanta_2024-04-01_00-00.db",
                           "korvanta.db", "notes_korvanta_2020.db", "korvanta_2019.db.bak"})
    std::ofstream(dir / name) << "x";
  set("backup_keep_count", "3");
  set("backup_notify_success", "true");
  testing::LogCapture log("korvanta::backup", spdlog::level::info);
  run_scheduled_backup(db.pool(), key);

  EXPECT_EQ(files(),
            (std::set<std::string>{"korvanta_2024-03-01_00-00.db", "korvanta_2024-04-01_00-00.db",
                                   "korvanta_2024-06-10_10-00.db", "korvanta.db",
                                   "notes_korvanta_2020.db", "korvanta_2019.db.bak"}));
  const fs::path written = dir / "korvanta_2024-06-10_10-00.db";
  // Taken from the disk after the run, so the record and the mail are both held to the real size
  // of the file.
  const auto size = fs::file_size(written);
  EXPECT_EQ(record(), std::to_string(size) + "|false|ok");
  EXPECT_EQ(db.text("SELECT value FROM settings WHERE key = 'monitor.last_backup_at'"),
            core::rfc3339_utc(clock.now()));

  std::vector<std::string> lines;
  for (const auto& e : log.events()) lines.push_back(e.text);
  // The order matters too: the new backup is reported first, then the removals from oldest to
  // newest.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Backup created: " + written.string(),
                       "Removed old backup: " + (dir / "korvanta_2024-01-01_00-00.db").string(),
                       "Removed old backup: " + (dir / "korvanta_2024-02-01_00-00.db.enc").string(),
                   }));
  auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "Korvanta - Backup geslaagd");
  EXPECT_EQ(sent[0].second,
            "Backup aangemaakt: korvanta_2024-06-10_10-00.db (" + std::to_string(size) + " bytes)");
}

TEST_F(ScheduledBackup, AnEncryptedBackupIsNamedAndRecordedAsSuch) {
  set("backup_encryption_password", "correct horse");
  testing::LogCapture log("korvanta::backup", spdlog::level::info);
  run_scheduled_backup(db.pool(), key);

  const fs::path written = dir / "korvanta_2024-06-10_10-00.db.enc";
  // Fatal on a mismatch, because file_size on the next line throws when the file is not there.
  ASSERT_EQ(files(), std::set<std::string>{written.filename().string()});
  const auto size = fs::file_size(written);
  EXPECT_EQ(record(), std::to_string(size) + "|true|ok");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].text, "Encrypted backup created: " + written.string());
  // No success mail unless asked for.
  EXPECT_TRUE(mails().empty());
}

// backup_notify_success is left unset here, yet a mail is expected: the failure path sends it
// without reading that setting. The record says encrypted although no file was written, since the
// password setting is looked up before the backup starts.
TEST_F(ScheduledBackup, AFailureIsRecordedLoggedAndMailedWhateverTheSuccessSwitch) {
  std::ofstream(db.dir() / "plain-file") << "x";
  dir = db.dir() / "plain-file" / "bk";  // below a file: cannot be made
  set("backup_path", dir.string());
  set("backup_encryption_password", "pw");  // set, though never reached
  testing::LogCapture log("korvanta::backup", spdlog::level::info);
  run_scheduled_backup(db.pool(), key);

  EXPECT_EQ(record(), "0|true|failed");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].level, spdlog::level::err);
  // The log line serves as the expected text of the mail below, which ties both to the same
  // failure text.
  const std::string text = log.events()[0].text;
  EXPECT_TRUE(text.starts_with("Failed to create backup directory: ")) << text;
  auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "Korvanta - Backup mislukt");
  EXPECT_EQ(sent[0].second, "De automatische backup is mislukt: " + text +
                                "\n\nControleer de backup instellingen.");
}

TEST_F(ScheduledBackup, MailsThatCannotGoOutAreWarningsAndNoRecipientIsSilent) {
  set("backup_notify_success", "true");
  set("notification_email", "");
  // Captured from warn upwards, so the info line about the created backup does not count and an
  // empty list means that no warning was given.
  testing::LogCapture log("korvanta::backup", spdlog::level::warn);
  run_scheduled_backup(db.pool(), key);
  EXPECT_TRUE(log.events().empty());

  set("notification_email", "admin@example.nl");
  set("smtp_host", "");
  // The backup succeeds again; only the mail fails, now that there is a recipient but no host.
  // That costs one warning and leaves the backup in place.
  run_scheduled_backup(db.pool(), key);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].text,
            "Failed to send backup success email: Email not configured (smtp_host is empty)");
  EXPECT_TRUE(mails().empty());
  // Two runs in one minute leave one file.
  EXPECT_EQ(files(), std::set<std::string>{"korvanta_2024-06-10_10-00.db"});
}

}  // namespace
}  // namespace korvanta::backup::scheduled
