#include "audit/audit_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "audit/given_up.h"
#include "core/log.h"
#include "testing/database.h"
#include "testing/log_capture.h"
#include "testing/write_lock.h"

namespace korvanta::audit {
namespace {

using korvanta::testing::count;

class AuditLog : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_.emplace(korvanta::testing::schema_pool(dir_ / "audit.db"));
    for (const char* id : {"default", "system", "A"})
      ASSERT_TRUE(pool_->execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {id}));
  }
  const db::Pool& pool() { return *pool_; }

  // Walks the hashed rows in id order and checks every link and every row hash.
  void expect_chain_intact() {
    auto rows = pool().fetch_all(
        "SELECT prev_hash, company_id, user_id, action, entity_type, entity_id, details, "
        "timestamp, row_hash FROM audit_log WHERE row_hash IS NOT NULL ORDER BY id");
    ASSERT_TRUE(rows);
    std::string prev;
    for (const auto& r : *rows) {
      auto t = [&](std::size_t i) { return r.opt_text(i)->value_or(""); };
      ASSERT_FALSE(r.is_null(0)) << "prev_hash stored as NULL";
      EXPECT_EQ(t(0), prev);
      EXPECT_EQ(t(8), compute_row_hash(t(0), t(1), t(2), t(3), t(4), t(5), t(6), t(7)));
      prev = t(8);
    }
  }

  korvanta::testing::TempDir dir_;
  std::optional<db::Pool> pool_;
};

TEST(AuditRowHash, MatchesTheWorkedExample) {
  std::string first = compute_row_hash("", "default", "", "create", "relation", "R001", "",
                                       "2025-01-31 09:15:00");
  EXPECT_EQ(first, "da9c32a92a15c7a4b21a71aed42095886c92c3c3f352360b920a30d9186720d8");
  EXPECT_EQ(compute_row_hash(first, "default", "u-17", "update", "relation", "R001",
                             "naam: Caf\xc3\xa9 Noord", "2025-01-31 09:16:05"),
            "42f505ba8a6ee2672e59e9d02fcc1c95657931bab833dd9fa2bcfc504cda8d99");
}

TEST_F(AuditLog, ChainStartsAfterLegacyRowsAndLinksEveryEntry) {
  // Rows from before the hash columns existed stay outside the chain.
  ASSERT_TRUE(pool().execute(
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES "
      "('default', 'old', 'x', '1'), ('A', 'old', 'x', '2')"));
  write_entry(pool(), "default", "create", "relation", "R001", std::nullopt);
  write_entry_with_user(pool(), "A", "u-17", "update", "relation", "R001", "naam: Caf\xc3\xa9");
  write_entry_with_user(pool(), "system", "", "login", "user", "u-17", "");
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE row_hash IS NOT NULL"), 3);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE prev_hash = '' "), 1);
  // write_entry records no user; an empty user is stored as given.
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE action = 'create' AND "
                          "user_id IS NULL AND details IS NULL AND ip_address IS NULL"),
            1);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE action = 'login' AND "
                          "user_id = '' AND details = ''"),
            1);
  expect_chain_intact();
}

// Audit log events of the tests that follow; the sink stays attached for the whole binary.
std::shared_ptr<korvanta::testing::CaptureSink> audit_events() {
  static auto sink = [] {
    auto s = std::make_shared<korvanta::testing::CaptureSink>();
    core::logger("korvanta::audit")->sinks().push_back(s);
    return s;
  }();
  return sink;
}

TEST_F(AuditLog, RefusedEntryLeavesTheChainAsItWas) {
  const auto logged = audit_events()->events().size();
  write_entry(pool(), "A", "create", "relation", "R1", std::nullopt);
  auto refused = append_entry(pool(), {"no-such-company", std::nullopt, "create", "x", "1", {}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("does not reference an existing company"),
            std::string::npos);
  write_entry(pool(), "A", "delete", "relation", "R1", std::nullopt);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 2);
  expect_chain_intact();
  // A refused entry is dropped without a log event.
  EXPECT_EQ(audit_events()->events().size(), logged);
}

// A row of a removed company is written whenever it comes (the deletion's own, one queued behind
// it); one of a company that never existed is refused, logged and counted as given up, so that
// the chain's check says what it cannot show.
TEST_F(AuditLog, ARemovedCompanysRowIsWrittenAndAnUnknownOnesIsCountedAsGivenUp) {
  ASSERT_TRUE(pool().execute("DELETE FROM companies WHERE id = 'A'"));
  const auto logged = audit_events()->events().size();
  const auto given_up = rows_given_up(pool());
  write_entry(pool(), "A", "purge", "company", "A", std::nullopt);
  write_entry(pool(), "never", "create", "relation", "R1", std::nullopt);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'A'"), 1);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'never'"), 0);
  EXPECT_EQ(rows_given_up(pool()), given_up + 1);
  auto events = audit_events()->events();
  ASSERT_EQ(events.size(), logged + 1);
  EXPECT_NE(events.back().text.find("Audit row of company never not written: create relation R1: "),
            std::string::npos)
      << events.back().text;
  expect_chain_intact();
}

// The entries of a group, each with its own time: entry i at second i.
std::vector<TimedEntry> at_own_times(std::vector<AuditEntry> entries) {
  std::vector<TimedEntry> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.push_back({std::move(entries[i]), "2026-03-02 10:00:0" + std::to_string(i)});
  return out;
}

TEST_F(AuditLog, AGroupLeavesOutOnlyTheRowsTheDatabaseRefuses) {
  write_entry(pool(), "A", "create", "relation", "R0", std::nullopt);
  const std::vector<TimedEntry> group = at_own_times({
      {"no-such-company", std::nullopt, "POST", "journals", "first", {}},
      {"A", std::nullopt, "POST", "journals", "1", {}},
      {"gone", std::nullopt, "POST", "journals", "2", {}},
      {"gone", std::nullopt, "DELETE", "journals", "3", {}},
      {"default", std::nullopt, "PUT", "journals", "4", {}},
      {"A", std::nullopt, "POST", "journals", "last-refused", {}},
  });
  // The last one is refused by a trigger of another kind than the company's.
  ASSERT_TRUE(pool().execute(
      "CREATE TRIGGER refuse_last BEFORE INSERT ON audit_log WHEN NEW.entity_id = "
      "'last-refused' BEGIN SELECT RAISE(ABORT, 'niet deze'); END"));
  auto written = append_entries(pool(), group);
  ASSERT_TRUE(written) << written.error().text();
  std::vector<std::size_t> refused;
  for (const auto& r : *written) {
    refused.push_back(r.index);
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_EQ(refused, (std::vector<std::size_t>{0, 2, 3, 5}));
  EXPECT_NE((*written)[0].reason.find("does not reference an existing company"),
            std::string::npos);
  EXPECT_NE((*written)[3].reason.find("niet deze"), std::string::npos);
  auto ids = pool().fetch_all("SELECT entity_id, timestamp FROM audit_log WHERE id > 1 ORDER BY id");
  ASSERT_TRUE(ids);
  std::vector<std::string> got;
  for (const auto& r : *ids) got.push_back(*r.text(0) + " " + *r.text(1));
  // Each written row keeps the time it came with.
  EXPECT_EQ(got, (std::vector<std::string>{"1 2026-03-02 10:00:01", "4 2026-03-02 10:00:04"}));
  // The written rows link to each other past the refused ones, and the next append links on.
  write_entry(pool(), "A", "delete", "relation", "R0", std::nullopt);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 4);
  expect_chain_intact();
}

TEST_F(AuditLog, AGroupThatFailsOtherwiseThanByARefusalWritesNothing) {
  // An error of the database that is no refusal of the row (here a statement error raised
  // inside a trigger; a busy or failing disk alike) fails the whole group: nothing is written
  // and the failure is the answer, so that the caller writes the group again whole.
  ASSERT_TRUE(pool().execute(
      "CREATE TRIGGER break_second BEFORE INSERT ON audit_log WHEN NEW.entity_id = '2' "
      "BEGIN SELECT abs(-9223372036854775808); END"));
  const std::vector<TimedEntry> group = at_own_times({{"A", std::nullopt, "POST", "journals", "1", {}},
                                                      {"A", std::nullopt, "POST", "journals", "2", {}},
                                                      {"A", std::nullopt, "POST", "journals", "3", {}}});
  auto written = append_entries(pool(), group);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("integer overflow"), std::string::npos)
      << written.error().text();
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 0);
  ASSERT_TRUE(pool().execute("DROP TRIGGER break_second"));
  auto again = append_entries(pool(), group);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 3);
  expect_chain_intact();
}

// A row the database cannot take while another writer holds it past our wait is not given up: it
// waits on the audit worker and is written, linked, once the lock frees.
TEST_F(AuditLog, AnEntryBehindALongHeldLockIsWrittenWhenTheLockFrees) {
  {
    korvanta::testing::WriteLockHolder lock(pool().path(), std::chrono::seconds(13));
    write_entry(pool(), "A", "reverse", "transaction", "7", std::nullopt);  // waits out the 10 s
    EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 0);
  }
  flush_deferred();
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE action = 'reverse' AND "
                          "entity_id = '7'"),
            1);
  expect_chain_intact();
}

TEST_F(AuditLog, UnreadablePreviousHashAbortsInsteadOfStartingANewChain) {
  write_entry(pool(), "A", "create", "relation", "R1", std::nullopt);
  ASSERT_TRUE(pool().execute(
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id, timestamp, prev_hash, "
      "row_hash) VALUES ('A', 'x', 'x', 'x', '2025-01-01 00:00:00', '', X'00ff')"));
  const auto logged = audit_events()->events().size();
  EXPECT_FALSE(append_entry(pool(), {"A", std::nullopt, "update", "relation", "R1", {}}));
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log WHERE prev_hash = ''"), 2);
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 2);
  auto events = audit_events()->events();
  ASSERT_EQ(events.size(), logged + 1);
  EXPECT_EQ(events.back().level, spdlog::level::err);
  EXPECT_NE(events.back().text.find("previous row hash cannot be read"), std::string::npos);
}

TEST(AuditChainFile, OwnConnectionOpensTheSameFileWhateverItsName) {
  // "a%41b" would read as "aAb" if the path were put into a URL unescaped; that directory exists
  // too, so such a slip would write the row into a file without the audit table.
  korvanta::testing::TempDir dir;
  std::filesystem::create_directory(dir / "a%41b");
  std::filesystem::create_directory(dir / "aAb");
  auto pool = korvanta::testing::schema_pool(dir / "a%2541b" / "audit.db");
  ASSERT_EQ(pool.path(), (dir / "a%41b" / "audit.db").string());
  ASSERT_TRUE(pool.execute("INSERT INTO companies (id, name) VALUES ('A', 'A')"));
  EXPECT_TRUE(append_entry(pool, {"A", std::nullopt, "create", "relation", "R1", {}}));
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM audit_log"), 1);
}

TEST_F(AuditLog, ConcurrentBurstKeepsOneUnbrokenChain) {
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        write_entry_with_user(pool(), t % 2 ? "A" : "default", "u" + std::to_string(t), "POST",
                              "journals", std::to_string(i), "burst");
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), kThreads * kEach);
  EXPECT_EQ(count(pool(), "SELECT COUNT(DISTINCT prev_hash) FROM audit_log"), kThreads * kEach);
  expect_chain_intact();
}

TEST_F(AuditLog, WritesWhileTheCallerHoldsEveryPooledConnection) {
  db::PoolOptions tight;
  tight.max_connections = 2;
  tight.acquire_timeout = std::chrono::milliseconds(300);
  auto small = db::Pool::connect("sqlite:" + pool().path(), tight);
  ASSERT_TRUE(small);
  auto c1 = small->acquire();
  auto c2 = small->acquire();
  ASSERT_TRUE(c1 && c2);
  EXPECT_TRUE(append_entry(*small, {"A", std::nullopt, "create", "relation", "R1", {}}));
  EXPECT_EQ(count(pool(), "SELECT COUNT(*) FROM audit_log"), 1);
}

TEST(AuditDeferredDeathTest, QueuedWorkIsDoneBeforeTheProcessExits) {
  // The child process runs this test again from the start; the marker's place reaches it through
  // the environment, which it inherits.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<korvanta::testing::TempDir> dir;
  if (!std::getenv("KORVANTA_TEST_EXIT_MARKER")) {
    dir.emplace();
    ::setenv("KORVANTA_TEST_EXIT_MARKER", (*dir / "written").c_str(), 1);
  }
  const std::filesystem::path marker = std::getenv("KORVANTA_TEST_EXIT_MARKER");
  EXPECT_EXIT(
      {
        defer([marker] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          korvanta::testing::write_file(marker, "row");
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(korvanta::testing::read_file(marker), "row");
  ::unsetenv("KORVANTA_TEST_EXIT_MARKER");
}

TEST(AuditDeferred, FlushWaitsForEverythingQueued) {
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i)
    defer([&done] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++done;
    });
  flush_deferred();
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace korvanta::audit
