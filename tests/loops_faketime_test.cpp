// The background loops of the built server, started on a chosen local date (libfaketime) with
// their waits sped up (KORVANTA_LOOP_SPEEDUP), in a time zone east of UTC so that the local date
// and the UTC date differ; the mails arrive at a real SMTP server.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/settings_store.h"
#include "server_process.h"
#include "testing/smtp_server.h"
#include "testing/database.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

#include <fstream>

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The server on the database in `dir`, its clock starting at `local_start` in UTC+5.
class FakedServer {
 public:
  FakedServer(const fs::path& dir, const std::string& local_start, Env extra = {}) {
    Env env{{"PATH", "/usr/bin:/bin"},
            {"PORT", "0"},
            {"DATABASE_URL", "sqlite:" + (dir / "k.db").string()},
            {"KORVANTA_LOOP_SPEEDUP", "3600"},
            {"LD_PRELOAD", kFaketime},
            {"FAKETIME", "@" + local_start},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"TZ", "Etc/GMT-5"}};
    env.merge(extra);
    pid_ = testing::spawn_server(dir, env);
  }
  ~FakedServer() { testing::stop_server(pid_); }

 private:
  pid_t pid_ = -1;
};

// Waits until the server has received `count` messages (or a while has passed).
std::vector<nlohmann::json> await_mails(const testing::SmtpServer& mail, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto got = mail.messages();
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = mail.messages();
  }
  return got;
}

class LoopsUnderFaketime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kFaketime)) << "libfaketime is missing: run scripts/install-deps.sh";
    pool_ = testing::schema_pool(dir_ / "k.db");
    db::Pool& pool = *pool_;
    auto exec = [&](const std::string& sql) { ASSERT_TRUE(pool.execute(sql)) << sql; };
    exec(
        "INSERT INTO companies (id, name) VALUES ('default', 'Standaard'), ('acme', 'Acme'), "
        "('other', 'Other')");
    for (auto [company, key, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"default", "smtp_host", "127.0.0.1"},
             {"default", "smtp_port", std::to_string(mail_.port())},
             {"default", "smtp_tls", "none"},
             {"default", "notification_email", "admin@example.nl"}})
      ASSERT_TRUE(db::set_setting(pool, company, key, value));
  }
  void set(const std::string& company, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(*pool_, company, key, value));
  }

  testing::TempDir dir_;
  std::optional<db::Pool> pool_;
  testing::SmtpServer mail_{{}};
};

TEST_F(LoopsUnderFaketime, TheReminderFollowsTheLocalDate) {
  struct Case {
    std::string local_start;  // UTC is five hours earlier
    std::string subject, body_start;
  };
  for (const Case& c : std::vector<Case>{
           // 31 March: Q1 has 30 days left (in UTC still 31 days, on 30 March).
           {"2025-03-31 02:00:00", "Korvanta - OB-aangifte deadline Q1 2025",
            "De deadline voor de OB-aangifte Q1 2025 is over 30 dagen (30-04-2025)."},
           {"2025-04-30 02:00:00", "Korvanta - OB-aangifte deadline Q1 2025",
            "De deadline voor de OB-aangifte Q1 2025 is over 0 dagen (30-04-2025)."},
           {"2026-01-01 03:00:00", "Korvanta - OB-aangifte deadline Q4 2025",
            "De deadline voor de OB-aangifte Q4 2025 is over 30 dagen (31-01-2026)."},
       }) {
    const std::size_t before = mail_.messages().size();
    // Each return is reminded once; the cases stand apart.
    ASSERT_TRUE(pool_->execute("DELETE FROM settings WHERE key LIKE 'ob_deadline_notified_%'"));
    {
      FakedServer server(dir_.path(), c.local_start);
      auto got = await_mails(mail_, before + 1);
      ASSERT_EQ(got.size(), before + 1) << c.local_start;
      EXPECT_EQ(got.back()["to"], "admin@example.nl");
      EXPECT_EQ(got.back()["subject"], c.subject);
      const std::string hex = got.back()["body_hex"];
      std::string body;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      EXPECT_TRUE(body.starts_with(c.body_start)) << body;
    }
  }
}

TEST_F(LoopsUnderFaketime, TheWeeklySummaryGoesOutOnTheLocalWeekdayOnce) {
  // Wednesday 1 January 2025 local, Tuesday 31 December 2024 in UTC; every hourly cycle takes a
  // second here. No reminder: nobody to send it to.
  set("default", "notification_email", "");
  for (auto [company, day] : {std::pair{"acme", "wednesday"}, std::pair{"other", "tuesday"}}) {
    set(company, "weekly_summary_enabled", "true");
    set(company, "weekly_summary_day", day);
    set(company, "accountant_email", std::string(company) + "@example.nl");
  }
  FakedServer server(dir_.path(), "2025-01-01 03:00:00");
  auto got = await_mails(mail_, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["to"], "acme@example.nl");
  EXPECT_EQ(got[0]["subject"], "Weekoverzicht 23-12 t/m 29-12-2024 — acme");
  // Two more cycles: the marker holds acme back, and Tuesday is not other's day here.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(mail_.messages().size(), 1u);
}

TEST_F(LoopsUnderFaketime, BackupsAtStartWithLocalNamesPlainEncryptedAndFailed) {
  const fs::path backups = dir_.path() / "backups";
  fs::create_directories(backups);
  for (const char* old : {"korvanta_2024-11-01_03-00.db", "korvanta_2024-12-01_03-00.db"})
    std::ofstream(backups / old) << "x";
  set("default", "notification_email", "");  // no reminder on 1 January
  set("default", "backup_enabled", "true");
  set("default", "backup_keep_count", "2");
  auto status = [&] {
    return pool_->fetch_optional(
        "SELECT value FROM settings WHERE company_id = 'default' AND key = "
        "'monitor.last_backup_status'");
  };
  auto await_record = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto row = status();
      if (row && *row) return *(*row)->text(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string("none");
  };
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(backups)) out.insert(e.path().filename().string());
    return out;
  };

  // Local 03:00 on 1 January is 22:00 on 31 December in UTC: the name follows local time.
  {
    FakedServer server(dir_.path(), "2025-01-01 03:00:00");
    EXPECT_EQ(await_record(), "ok");
  }
  EXPECT_EQ(names(), (std::set<std::string>{"korvanta_2024-12-01_03-00.db",
                                            "korvanta_2025-01-01_03-00.db"}));
  EXPECT_NE(testing::read_file(dir_.path() / "korvanta.log")
                .find("Removed old backup: " + (backups / "korvanta_2024-11-01_03-00.db").string()),
            std::string::npos);

  // With a password: a container that opens with it, without the server's code.
  ASSERT_TRUE(pool_->execute("DELETE FROM settings WHERE key LIKE 'monitor.%'"));
  set("default", "backup_encryption_password", "geheim wachtwoord");
  {
    FakedServer server(dir_.path(), "2025-01-01 04:00:00");
    EXPECT_EQ(await_record(), "ok");
  }
  const fs::path container = backups / "korvanta_2025-01-01_04-00.db.enc";
  ASSERT_TRUE(fs::exists(container));
  EXPECT_EQ(std::to_string(fs::file_size(container)),
            *(*pool_->fetch_optional("SELECT value FROM settings WHERE key = "
                                     "'monitor.last_backup_bytes'"))
                 ->text(0));
  const fs::path plain = dir_.path() / "opened.db";
  const std::string open = "/usr/bin/python3 '" +
                           (testing::source_dir() / "tests/tools/open_backup.py").string() + "' '" +
                           container.string() + "' 'geheim wachtwoord' '" + plain.string() + "'";
  ASSERT_EQ(std::system(open.c_str()), 0);
  EXPECT_EQ(fs::file_size(plain) + 64, fs::file_size(container));
  db::Pool copy = *db::Pool::connect("sqlite:" + plain.string());
  EXPECT_EQ(testing::count(copy, "SELECT COUNT(*) FROM companies WHERE id IN ('acme', 'other')"),
            2);

  // A directory that cannot be made: recorded as failed and mailed (in June: no reminder due).
  ASSERT_TRUE(pool_->execute("DELETE FROM settings WHERE key LIKE 'monitor.%'"));
  std::ofstream(dir_.path() / "a-file") << "x";
  set("default", "notification_email", "admin@example.nl");
  set("default", "backup_path", (dir_.path() / "a-file" / "sub").string());
  {
    FakedServer server(dir_.path(), "2025-06-01 05:00:00");
    EXPECT_EQ(await_record(), "failed");
    auto got = await_mails(mail_, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back()["subject"], "Korvanta - Backup mislukt");
  }
}

}  // namespace
}  // namespace korvanta
