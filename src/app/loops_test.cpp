/*
 * Exercises the background loops: the backup interval, the schedule, the session clean-up with its
 * statistics refresh, run_loop's waits and the supervisor's restarts. The database tests work on a
 * new schema in a temporary directory, some of them under a fixed clock that is a local object and
 * must be unset before it goes away. The threaded tests count runs in atomics and end their loops
 * through a stop source or by destroying the Supervisor, with waits shortened so that they finish
 * quickly.
 */
#include "app/loops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/supervisor.h"
#include "core/date.h"
#include "core/log.h"
#include "db/statistics.h"
#include "testing/database.h"
#include "testing/log_capture.h"

#include <spdlog/spdlog.h>

namespace korvanta::app {
namespace {

using std::chrono::seconds;

TEST(Loops, BackupWaits) {
  // "0" is raised to one hour. The twenty nines do not fit 64 bits, so from_chars reports an error
  // and the 24-hour fallback applies.
  const std::vector<std::pair<std::string_view, seconds>> backup{
      {"24", seconds(86400)}, {"+2", seconds(7200)},  {"1", seconds(3600)},
      {"0", seconds(3600)},   {"", seconds(86400)},   {"+", seconds(86400)},
      {"-1", seconds(86400)}, {" 2", seconds(86400)}, {"2h", seconds(86400)},
      {"99999999999999999999", seconds(86400)}};
  for (const auto& [value, wait] : backup) EXPECT_EQ(backup_wait(value), wait) << value;
  // This is the largest 64-bit value, so it does parse and meets the cap of 10 * 366 * 24 = 87840
  // hours instead of the fallback.
  EXPECT_GT(backup_wait("18446744073709551615"), seconds(0));  // huge values never wrap
}

TEST(Loops, ScheduleStartsEveryLoopInOrderWithItsFirstDelayAndWait) {
  testing::TempDir dir;
  // Without an integrations context the mail key comes from the pool, and integrations_cycle skips
  // its sync but still answers 300 s.
  const LoopInputs inputs{testing::schema_pool(dir / "k.db"), (dir / "k.db").string(), nullptr};
  ASSERT_TRUE(inputs.pool.execute("INSERT INTO companies (id, name) VALUES ('default', 'D')"));
  // A value other than the default of 24 shows that backup_cycle reads the setting: 2 hours are
  // the 7200 s expected below.
  ASSERT_TRUE(inputs.pool.execute(
      "INSERT INTO settings (company_id, key, value) VALUES ('default', 'backup_interval_hours', "
      "'2')"));
  std::vector<std::tuple<std::string_view, seconds, seconds>> loops;
  // Calling the cycle does one real turn of each loop's work on the database. The wait it answers
  // is not yet divided by any speed-up.
  for (const auto& s : loop_schedule()) loops.emplace_back(s.name, s.first_delay, s.cycle(inputs));
  EXPECT_EQ(loops, (std::vector<std::tuple<std::string_view, seconds, seconds>>{
                       {"backup_loop", seconds(0), seconds(7200)},
                       {"recurring_loop", seconds(10), seconds(3600)},
                       {"session_cleanup_loop", seconds(3600), seconds(3600)},
                       {"notification_loop", seconds(300), seconds(21600)},
                       {"mailbox_loop", seconds(60), seconds(900)},
                       {"integrity_loop", seconds(300), seconds(86400)},
                       {"weekly_summary_loop", seconds(300), seconds(3600)},
                       {"integrations_loop", seconds(60), seconds(300)}}));
}

TEST(Loops, SessionCleanupComparesInstants) {
  testing::TempDir dir;
  auto pool = testing::schema_pool(dir / "k.db");
  const auto now = core::from_utc(*core::DateTime::parse("2024-03-31 12:00:00"));
  core::FixedClock clock(now);
  core::set_clock(&clock);
  ASSERT_TRUE(pool.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                           "VALUES ('u', 'u', 'h', 'U', 'Admin')"));
  // The flag tells whether the row must be gone afterwards. An expiry that does not parse is
  // skipped, so the "garbage" row stays.
  const std::vector<std::pair<std::string, bool>> sessions{
      {"2024-03-31T11:59:59.5+00:00", true},   // expired half a second ago
      {"2024-03-31T12:00:00+00:00", false},    // expires exactly now: not yet gone
      {"2024-03-31T13:30:00+02:00", true},     // 11:30 UTC, though the text sorts after now
      {"2024-03-31T12:00:01Z", false},
      {"garbage", false},
  };
  // The ids s0 to s4 follow the order of the list, and the checking loop counts the same way to
  // find each row again.
  int i = 0;
  for (const auto& [expires, _] : sessions)
    ASSERT_TRUE(pool.execute("INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, 'u', ?2)",
                             {"s" + std::to_string(i++), expires}));
  auto n = cleanup_expired_sessions(pool);
  // Unset before the assertions, because a failing ASSERT returns at once and would leave a
  // pointer to the destroyed clock.
  core::set_clock(nullptr);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  i = 0;
  for (const auto& [expires, gone] : sessions)
    EXPECT_EQ(testing::count(pool, "SELECT COUNT(*) FROM sessions WHERE id = ?1",
                             {"s" + std::to_string(i++)}),
              gone ? 0 : 1)
        << expires;
}

TEST(Loops, SessionCleanupRefreshesThePlannerStatisticsOnceTheBookingsHaveGrownByHalf) {
  testing::TempDir dir;
  const LoopInputs inputs{testing::schema_pool(dir / "k.db"), (dir / "k.db").string(), nullptr};
  core::FixedClock clock(core::from_utc(*core::DateTime::parse("2024-03-31 12:00:00")));
  core::set_clock(&clock);
  // Taken by position, so the name check below catches a changed order of the schedule.
  const auto cleanup = loop_schedule()[2];
  ASSERT_EQ(cleanup.name, "session_cleanup_loop");
  // Both the number of bookings so far and the highest id in use, since ids are handed out from 1
  // without gaps.
  std::int64_t booked = 0;
  ASSERT_TRUE(inputs.pool.execute("INSERT INTO companies (id, name) VALUES ('acme', 'A')"));
  auto book = [&](std::int64_t count) {  // bookings of one line each
    // The recursive query yields its first row before the WHERE applies, so a count of 0 would
    // still insert one booking.
    if (count == 0) return;
    // With 200 booked and a count of 99 this makes the ids 201 to 299.
    ASSERT_TRUE(inputs.pool.execute(
        "WITH RECURSIVE n(v) AS (SELECT ?1 + 1 UNION ALL SELECT v + 1 FROM n WHERE v < ?1 + ?2) "
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
        "fiscal_year, date) SELECT 'acme', v, 'MEMO', 'b', 1, 2024, '2024-01-05' FROM n",
        {booked, count}));
    ASSERT_TRUE(inputs.pool.execute(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit) SELECT company_id, id, 1, '1000', "
        "date, 'r', '1.00', 'Debit' FROM transactions WHERE id > ?1",
        {booked}));
    // Raised only after both inserts, as the second one finds the new transactions by comparing
    // ids with the old total.
    booked += count;
  };
  // The bookings the statistics know of (none before the first refresh that saw any).
  auto known = [&] {
    // In sqlite_stat1 the stat text starts with the table's row count, and the cast keeps just
    // that leading number. With no row for the table, MAX is null and becomes 0.
    return testing::count(inputs.pool,
                          "SELECT COALESCE(MAX(CAST(stat AS INTEGER)), 0) FROM sqlite_stat1 "
                          "WHERE tbl = 'transactions'");
  };
  ASSERT_TRUE(db::refresh_statistics(inputs.pool));  // the first start: an empty ledger
  struct Turn {
    std::int64_t added, known_after;
  };
  // The totals after the turns are 0, 200, 299, 300 and 300. With 200 known, the next refresh is
  // due at 200 + 100 = 300.
  for (const Turn& turn : {Turn{0, 0},      // nothing booked yet
                           Turn{200, 200},  // the statistics knew of no bookings
                           Turn{99, 200},   // 299: not yet half as many again
                           Turn{1, 300},    // 300: half as many again
                           Turn{0, 300}}) {
    book(turn.added);
    EXPECT_EQ(cleanup.cycle(inputs), seconds(3600));
    EXPECT_EQ(known(), turn.known_after) << "after " << booked << " bookings";
  }
  core::set_clock(nullptr);
}

TEST(Supervisor, RestartsALoopThatEndsAndLogsHowItEnded) {
  auto sink = std::make_shared<testing::CaptureSink>();
  // The logger outlives the test, so the sink is taken off again below; pop_back relies on it
  // still being the last one.
  core::logger("korvanta::app::supervisor")->sinks().push_back(sink);
  std::atomic<int> runs{0};
  std::mutex m;
  std::condition_variable cv;
  {
    Supervisor sup(std::chrono::milliseconds(1));
    sup.supervise("test_loop", [&](std::stop_token stop) {
      // Each run takes its own number: the first throws, the second returns, and the third stays
      // until the stop, which covers both ways of ending.
      int n = ++runs;
      cv.notify_all();
      if (n == 1) throw std::runtime_error("boom");
      if (n == 2) return;
      sleep_for(stop, std::chrono::hours(1));  // the third run waits until stopped
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return runs >= 3; });
  }  // stopping joins the thread without a further restart
  EXPECT_EQ(runs, 3);
  auto events = sink->events();
  core::logger("korvanta::app::supervisor")->sinks().pop_back();
  // The third run ended because of the stop, and that is not logged.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, spdlog::level::err);
  // The message names 60s although this supervisor was built with 1 ms.
  EXPECT_EQ(events[0].text, "background-task 'test_loop' panicked: boom — restart in 60s");
  EXPECT_EQ(events[1].level, spdlog::level::info);
  EXPECT_EQ(events[1].text, "background-task 'test_loop' returned normally — restart in 60s");
}

TEST(Supervisor, LoopRunsItsCyclesUntilStopped) {
  std::atomic<int> cycles{0};
  // With zero waits the cycles follow one another directly, so the test needs no speed-up.
  LoopSpec spec{"fast", seconds(0), [&](const LoopInputs&) {
                  ++cycles;
                  return seconds(0);
                }};
  std::stop_source stop;
  std::jthread t([&] { run_loop(spec, LoopInputs{}, stop.get_token()); });
  while (cycles < 3) std::this_thread::yield();
  // run_loop watches this source and not the jthread's own, so without the request the join would
  // never return.
  stop.request_stop();
  t.join();
  // More cycles may run between the check and the stop, hence no exact count.
  EXPECT_GE(cycles, 3);
}

TEST(Supervisor, ATaskThatCannotStartIsAJoinErrorAndIsRetried) {
  testing::LogCapture log("korvanta::app::supervisor", spdlog::level::info);
  std::atomic<int> launches{0}, runs{0};
  // Replaces the way the supervisor starts a task. The first call throws as a failed thread start
  // does; later ones run the task on a thread and return when it has ended.
  auto launch = [&](std::function<void()> task) {
    if (++launches == 1)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread");
    std::thread t(std::move(task));
    t.join();
  };
  {
    Supervisor sup(std::chrono::milliseconds(1), launch);
    sup.supervise("join_loop", [&](std::stop_token stop) {
      ++runs;
      sleep_for(stop, std::chrono::hours(1));
    });
    // If the retry never comes, the test fails after ten seconds instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs < 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(runs, 1);
  auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, spdlog::level::warn);
  // system_error puts the platform's own error text after "thread", so only the two ends of the
  // message are compared.
  EXPECT_TRUE(events[0].text.starts_with("background-task 'join_loop' join-error: thread"))
      << events[0].text;
  EXPECT_TRUE(events[0].text.ends_with(" — restart in 60s")) << events[0].text;
}

// Runs the loop with its waits divided by 3600 until it has made `turns` cycles (or 20 s passed).
void run_sped_up_until(const LoopSpec& spec, const std::atomic<int>& cycles, int turns) {
  LoopInputs inputs;
  inputs.speedup = 3600;
  std::stop_source stop;
  std::jthread t([&] { run_loop(spec, inputs, stop.get_token()); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (cycles < turns && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The jthread is declared last and so is joined first on return, while the inputs and the stop
  // source still exist. Callers therefore read their counter after the loop has ended.
  stop.request_stop();
}

// A turn that throws is logged and the next turn follows after its minute, in the same run: the
// loop is not ended for the supervisor to restart.
TEST(Loops, ATurnThatThrowsIsLoggedAndTheNextTurnFollows) {
  testing::LogCapture log("korvanta::app::loops", spdlog::level::info);
  std::atomic<int> cycles{0};
  LoopSpec spec{"flaky", seconds(0), [&](const LoopInputs&) -> seconds {
                  // run_loop catches what derives from std::exception, as out_of_range does, and
                  // then waits its 60 s, here about 17 ms.
                  if (++cycles == 1) throw std::out_of_range("date out of range");
                  return seconds(60);
                }};
  run_sped_up_until(spec, cycles, 3);
  EXPECT_GE(cycles, 3);
  auto events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].level, spdlog::level::err);
  // The message gives the wait before the speed-up divides it.
  EXPECT_EQ(events[0].text, "flaky: turn failed: date out of range — next turn in 60s");
}

TEST(Loops, SpeedUpDividesTheWaits) {
  struct Case {
    const char* value;
    unsigned speedup;
  };
  // A null value means the variable is unset. 3600 is still accepted, while 3601 falls back to 1
  // and is not cut down to the limit.
  for (const Case& c : {Case{nullptr, 1}, Case{"100", 100}, Case{"0", 1}, Case{"-3", 1},
                        Case{"12x", 1}, Case{"", 1}, Case{"3600", 3600},
                        Case{"3601", 1}}) {
    if (c.value)
      ::setenv("KORVANTA_LOOP_SPEEDUP", c.value, 1);
    else
      ::unsetenv("KORVANTA_LOOP_SPEEDUP");
    EXPECT_EQ(loop_speedup_from_env(), c.speedup) << (c.value ? c.value : "unset");
  }
  ::unsetenv("KORVANTA_LOOP_SPEEDUP");

  // A minute's first delay and wait, divided by 3600, are 17 ms each.
  std::atomic<int> cycles{0};
  LoopSpec spec{"slow", seconds(60), [&](const LoopInputs&) {
                  ++cycles;
                  return seconds(60);
                }};
  // Undivided, the first delay alone would outlast the helper's 20 s limit. Reaching a second
  // cycle shows that the wait between cycles is divided too.
  run_sped_up_until(spec, cycles, 2);
  EXPECT_GE(cycles, 2);
}

}  // namespace
}  // namespace korvanta::app
