/*
 * Exercises the pool through its public interface against real SQLite databases: mostly files in a
 * temporary directory, and in-memory ones for the row reads. A test usually opens its pool with
 * must_connect, narrows PoolOptions where a limit or time-out matters, then checks results, error
 * kinds and log lines. A connection goes back when its Conn or Transaction is destroyed, so the
 * inner braces decide when a loan ends. Tests with a single connection depend on this, because a
 * loan kept too long would make the next call time out.
 */
#include "db/pool.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

namespace fs = std::filesystem;
using korvanta::testing::LogCapture;
using korvanta::testing::TempDir;

// Throws when the connect fails, which GoogleTest reports as a failure of the running test, so
// callers use the pool without a check of their own.
Pool must_connect(const std::string& url, PoolOptions o = {}) {
  auto p = Pool::connect(url, o);
  if (!p) throw std::runtime_error(p.error().text());
  return *p;
}

TEST(DatabaseUrl, PathFromUrlForms) {
  struct Case {
    const char* url;
    const char* path;  // nullptr: a configuration error
  };
  // Repeated prefixes are all stripped, so sqlite:sqlite:x.db names x.db. A literal '?' ends the
  // path, while %3F is decoded into a '?' that belongs to the file name. The decoded bytes must be
  // valid UTF-8 and the path must not be empty.
  const Case cases[] = {
      {"sqlite:./data/x.db", "./data/x.db"},
      {"sqlite://./data/x.db", "./data/x.db"},
      {"./data/x.db", "./data/x.db"},
      {"sqlite:sqlite:x.db", "x.db"},
      {"sqlite://sqlite://x.db", "x.db"},
      {"sqlite://C:/books/firm.db", "C:/books/firm.db"},
      {"sqlite:C:/books/firm.db?mode=ro&immutable=1", "C:/books/firm.db"},
      {"sqlite:a%3Fb%20c.db", "a?b c.db"},
      {"sqlite:100%.db", "100%.db"},  // a '%' without two hex digits stays
      {"sqlite:caf%C3%A9.db", "caf\xC3\xA9.db"},
      {"sqlite::memory:", ":memory:"},
      {"sqlite:%FF.db", nullptr},  // not UTF-8 after decoding
      {"sqlite:%C0%AF.db", nullptr},     // an overlong '/'
      {"sqlite:%ED%A0%80.db", nullptr},  // a surrogate
      {"sqlite:%C3.db", nullptr},        // a cut-off sequence
      {"sqlite:", nullptr},
      {"sqlite:?mode=ro", nullptr},
  };
  // All cases share the same assertions, so each message carries the URL to show which one failed.
  for (const auto& c : cases) {
    auto r = database_path_from_url(c.url);
    if (c.path) {
      ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error().text();
      EXPECT_EQ(*r, c.path) << c.url;
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error().kind, DbError::Kind::Configuration) << c.url;
    }
  }
}

TEST(Pool, UrlFormsOpenTheSameFileInWalModeWithForeignKeys) {
  TempDir dir;
  const auto file = dir.file("books.db");
  {
    // The pool lives only in this block, so the URL forms below have to find the table and its row
    // in the file. conn is declared after pool and is therefore given back first.
    auto pool = must_connect("sqlite:" + file);
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v TEXT)"));
    ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?1)", {"one"}));
    EXPECT_EQ(pool.path(), file);
    // Checked while the pool is open, because SQLite normally deletes the -wal and -shm files when
    // the last connection closes.
    EXPECT_TRUE(fs::exists(file + "-wal"));
    EXPECT_TRUE(fs::exists(file + "-shm"));
    auto mode = pool.fetch_one("PRAGMA journal_mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode->text(0), "wal");
    // Every connection: durable commits, a memory map and a page cache beyond SQLite's 2 MB.
    auto conn = pool.acquire();
    ASSERT_TRUE(conn);
    EXPECT_EQ(*conn->fetch_one("PRAGMA synchronous")->i64(0), 2);  // FULL
    EXPECT_GT(*conn->fetch_one("PRAGMA mmap_size")->i64(0), 0);
    // The negative sign turns the comparison round: a cache of 8000 KiB reads as -8000, which is
    // less than -2000.
    EXPECT_LT(*conn->fetch_one("PRAGMA cache_size")->i64(0), -2000);  // KiB, beyond the default
  }
  // A form that named another file would open an empty database, and the SELECT would fail for
  // want of table t.
  for (const auto& url : {"sqlite://" + file, file, "sqlite:sqlite:" + file}) {
    auto pool = must_connect(url);
    auto row = pool.fetch_one("SELECT v FROM t");
    ASSERT_TRUE(row) << url << ": " << row.error().text();
    EXPECT_EQ(*row->text("v"), "one");
  }
}

TEST(Pool, ConnectFailuresTouchNoFile) {
  TempDir dir;
  struct Case {
    std::string url;
    DbError::Kind kind;
  };
  // The order matters for the last case: it expects no a.db, so the cases before it must not have
  // created one.
  const Case cases[] = {
      {"sqlite:" + dir.file("a.db") + "?journal=off", DbError::Kind::Configuration},
      {"sqlite:" + dir.file("a.db") + "?mode=bogus", DbError::Kind::Configuration},
      {"sqlite:" + dir.file("missing/a.db"), DbError::Kind::Database},
      {"sqlite:" + dir.file("a.db") + "?mode=ro", DbError::Kind::Database},  // ro never creates
  };
  for (const auto& c : cases) {
    auto p = Pool::connect(c.url);
    ASSERT_FALSE(p.has_value()) << c.url;
    EXPECT_EQ(p.error().kind, c.kind) << c.url << ": " << p.error().text();
  }
  // One check after the loop is enough, since a file created by any case would still be there.
  EXPECT_FALSE(fs::exists(dir.file("a.db")));

  // A file that is not a database fails at connect, not at the first request.
  const auto junk = dir.file("junk.db");
  { std::ofstream(junk) << std::string(4096, 'x'); }
  // SQLite opens a file without reading its header, so this fails at connect only because
  // connecting also touches the database's content.
  auto p = Pool::connect("sqlite:" + junk);
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().text().find("not a database"), std::string::npos) << p.error().text();
}

TEST(Pool, ReadOnlyAndImmutableOpens) {
  TempDir dir;
  const auto file = dir.file("backup.db");
  {
    // The writing pool has to be gone before the reopening. An immutable open takes the file as
    // unchanging and does not read the write-ahead log, so the row must have reached the main file
    // by then, which the last close sees to.
    auto pool = must_connect("sqlite:" + file);
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
    ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (7)"));
  }
  for (const auto& url :
       {"sqlite:" + file + "?mode=ro", "sqlite:" + file + "?mode=ro&immutable=1"}) {
    auto pool = must_connect(url);
    auto row = pool.fetch_one("SELECT v FROM t");
    ASSERT_TRUE(row) << url;
    EXPECT_EQ(*row->i64(0), 7);
    auto w = pool.execute("INSERT INTO t VALUES (8)");
    ASSERT_FALSE(w) << url;
    // The mask keeps the primary code in the low byte, so an extended code passes too:
    // SQLITE_READONLY_DIRECTORY is 1544, and 1544 & 0xFF is 8, SQLITE_READONLY.
    EXPECT_EQ(w.error().code & 0xFF, SQLITE_READONLY) << url << ": " << w.error().text();
  }
}

TEST(Pool, ImmutableUrlPathCannotInjectUriParameters) {
  // A '?' or '#' in the file name is part of the name, not of the URI the pool builds.
  TempDir dir;
  // The name as it stands on disk; the URLs below spell its '?' as %3F and its '#' as %23.
  const auto file = dir.file("odd?mode=rwc#x.db");
  {
    auto pool = must_connect("sqlite:" + dir.file("odd%3Fmode=rwc%23x.db"));
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  }
  ASSERT_TRUE(fs::exists(file));
  // Holds both kinds of '?': the encoded one stays in the name and the literal one starts the
  // parameters. Were the decoded name put into a file: URI as it is, SQLite would end the path at
  // its '?' and look for a file called odd.
  auto pool = must_connect("sqlite:" + dir.file("odd%3Fmode=rwc%23x.db") + "?mode=ro&immutable=1");
  // Table t exists only in the file created above, so a successful read proves the right one was
  // opened.
  EXPECT_TRUE(pool.fetch_all("SELECT * FROM t"));
}

TEST(Pool, PathThatLooksLikeAUriIsStillTheFileItNames) {
  // SQLite as packaged reads a name beginning with "file:" as a URI; the pool must open the
  // file that database_path_from_url names, in every open mode.
  TempDir dir;
  // Puts the working directory back on every way out, a failed ASSERT or an exception included.
  // old is read when restore is constructed, before the directory changes. restore is declared
  // after dir and so destroyed first, which means the process has left the temporary directory by
  // the time dir goes.
  struct Cwd {
    fs::path old = fs::current_path();
    ~Cwd() { fs::current_path(old); }
  } restore;
  // The URLs below are relative, so this is what places their file in the temporary directory.
  fs::current_path(dir.path());
  for (const char* url : {"sqlite:file:books.db", "sqlite:file:books.db?mode=ro",
                          "sqlite:file:books.db?mode=ro&immutable=1"}) {
    auto pool = must_connect(url);
    EXPECT_EQ(*database_path_from_url(url), "file:books.db");
    // Only the first URL ends in ".db", so only that pass creates the table. The other two open
    // read-only and need the file it left behind, which fixes the order of the list.
    if (!std::string_view(url).ends_with(".db")) continue;
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  }
  // Read as a URI, the name would have lost its prefix and produced books.db, so both names are
  // checked.
  EXPECT_TRUE(fs::exists(dir.path() / "file:books.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "books.db"));
}

TEST(Pool, ForeignKeysAndCascadesOnEveryConnection) {
  TempDir dir;
  auto pool = must_connect("sqlite:" + dir.file("fk.db"));
  ASSERT_TRUE(pool.execute("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(pool.execute(
      "CREATE TABLE c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id) ON DELETE CASCADE)"));
  ASSERT_TRUE(pool.execute("INSERT INTO p VALUES (1)"));
  ASSERT_TRUE(pool.execute("INSERT INTO c VALUES (1, 1), (2, 1)"));

  // Holding all five at once forces the pool to open five separate connections; given back each
  // time, the same one could be lent again and the check would prove little.
  std::vector<Conn> held;
  for (int i = 0; i < 5; ++i) {
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    auto fk = c->fetch_one("PRAGMA foreign_keys");
    ASSERT_TRUE(fk);
    EXPECT_EQ(*fk->i64(0), 1) << "connection " << i;
    // Parent 99 does not exist. The ids 10 to 14 are unused, so the foreign key is the only thing
    // that can refuse the row.
    auto bad = c->execute("INSERT INTO c VALUES (?1, 99)", {10 + i});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text().find("FOREIGN KEY constraint failed"), std::string::npos);
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(pool.open_connections(), 5u);
  // The delete runs on the last connection and the count on the first: both children of parent 1
  // must be gone for the whole database, not just for the connection that deleted.
  ASSERT_TRUE(held.back().execute("DELETE FROM p WHERE id = 1"));
  EXPECT_EQ(*held.front().fetch_one("SELECT COUNT(*) FROM c")->i64(0), 0);
}

TEST(Pool, AcquireWaitsInArrivalOrderAndTimesOut) {
  TempDir dir;
  PoolOptions o;
  // With one connection, held makes every later acquire join the queue.
  o.max_connections = 1;
  o.acquire_timeout = std::chrono::milliseconds(5000);
  auto pool = must_connect("sqlite:" + dir.file("q.db"), o);

  auto held = pool.acquire();
  ASSERT_TRUE(held);
  std::mutex m;
  std::string order;
  auto waiter = [&](char name) {
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    // The name is added while the connection is still held, so the next waiter cannot write first.
    // On return the lock is released before c gives the connection back, since locals are
    // destroyed in reverse order.
    std::lock_guard lock(m);
    order.push_back(name);
  };
  // Each thread is started only after the one before it is counted as waiting; otherwise the
  // scheduler could let b queue ahead of a.
  auto wait_for_queue = [&](std::size_t n) {
    while (pool.waiting_callers() < n) std::this_thread::yield();
  };
  std::thread a(waiter, 'a');
  wait_for_queue(1);
  std::thread b(waiter, 'b');
  wait_for_queue(2);
  std::thread c(waiter, 'c');
  wait_for_queue(3);
  { Conn release = std::move(*held); }
  // The single connection now passes from a to b to c, each waiter giving it back as it returns.
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(order, "abc");

  // With every connection lent out, a caller gets a pool time-out once its wait runs out, and
  // the pool stays usable afterwards.
  PoolOptions quick = o;
  quick.acquire_timeout = std::chrono::milliseconds(50);
  // The same file but a pool of its own, with its own limit and a 50 ms wait.
  auto small = must_connect("sqlite:" + dir.file("q.db"), quick);
  auto only = small.acquire();
  ASSERT_TRUE(only);
  auto late = small.fetch_one("SELECT 1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, DbError::Kind::PoolTimedOut);
  EXPECT_EQ(late.error().text(), "pool timed out while waiting for an open connection");
  // A caller that timed out must no longer be counted as waiting.
  EXPECT_EQ(small.waiting_callers(), 0u);
  { Conn release = std::move(*only); }
  EXPECT_TRUE(small.fetch_one("SELECT 1"));
}

// A stop's hand-out end: the caller already waiting and every later one is refused at once as
// busy, the connection lent out comes back and is waited for, and only the stop's own work is
// still served.
TEST(Pool, AStoppedPoolRefusesWaitersAndServesOnlyTheStopsOwnWork) {
  TempDir dir;
  PoolOptions o;
  o.max_connections = 1;
  // The waiter's own time-out is far above the 5 s bound checked below, so a waiter that merely
  // ran out of time cannot pass for one the stop refused.
  o.acquire_timeout = std::chrono::milliseconds(20'000);
  auto pool = must_connect("sqlite:" + dir.file("stop.db"), o);
  auto held = pool.acquire();
  ASSERT_TRUE(held);
  EXPECT_EQ(pool.lent_connections(), 1u);
  // Written by the waiter thread and read only after join, so it needs no lock.
  std::optional<DbResult<Conn>> waited;
  std::thread waiter([&] { waited.emplace(pool.acquire()); });
  while (pool.waiting_callers() < 1) std::this_thread::yield();
  // The clock starts once the waiter is known to be queued, so thread start-up is not measured.
  const auto start = std::chrono::steady_clock::now();
  pool.stop_handing_out();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(*waited);
  EXPECT_EQ(waited->error().kind, DbError::Kind::PoolClosed);
  EXPECT_TRUE(is_busy(waited->error()));
  // Being busy must survive the conversion to a storage error, which is what callers above the
  // database layer see.
  EXPECT_TRUE(is_busy(to_storage_error(waited->error())));
  EXPECT_EQ(pool.waiting_callers(), 0u);

  // held is still out, so this wait has to end without success after its 50 ms.
  EXPECT_FALSE(pool.wait_until_all_returned(std::chrono::milliseconds(50)));
  // Gives the connection back about 100 ms into the wait below, so that wait begins with a loan
  // outstanding and must notice its return.
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Moving out of held makes the loan end with this thread; left in held, it would last until
    // the end of the test and the wait would fail.
    Conn release = std::move(*held);
  });
  EXPECT_TRUE(pool.wait_until_all_returned(std::chrono::seconds(10)));
  giver.join();
  EXPECT_EQ(pool.lent_connections(), 0u);

  auto later = pool.fetch_one("SELECT 1");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text(), "pool closed: the server is stopping");
  {
    // The stopped pool serves this caller only while own lives: the same query is refused just
    // before this block and again just after it.
    HandOutAtStop own;
    EXPECT_TRUE(pool.fetch_one("SELECT 1"));
  }
  EXPECT_FALSE(pool.fetch_one("SELECT 1"));
}

TEST(Pool, ManyCallersShareFiveConnections) {
  TempDir dir;
  auto pool = must_connect("sqlite:" + dir.file("many.db"));
  ASSERT_TRUE(pool.execute("CREATE TABLE t (n INTEGER)"));
  std::vector<std::thread> threads;
  // The threads count failures instead of asserting, since a fatal assertion would leave only the
  // lambda, not the test.
  std::atomic<int> failures{0};
  // Eight threads for at most five connections, so callers have to queue for one another's. Ten
  // rounds each make the 80 rows counted below.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        {
          auto tx = pool.begin_immediate();
          // The chain stops at the first failure, so a transaction that did not begin is never
          // dereferenced and a round adds at most one failure here. The values do not collide:
          // thread 3 in round 4 writes 304.
          if (!tx || !tx->execute("INSERT INTO t VALUES (?1)", {t * 100 + i}) || !tx->commit())
            ++failures;
        }  // given back before the next borrow: holding it while waiting could starve the pool
        if (!pool.fetch_one("SELECT COUNT(*) FROM t")) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(*pool.fetch_one("SELECT COUNT(*) FROM t")->i64(0), 80);
  EXPECT_LE(pool.open_connections(), 5u);
}

TEST(Pool, TransactionsCommitAndRollBackWhenDropped) {
  TempDir dir;
  PoolOptions o;
  // With one connection, each step gets whatever state the step before left behind. The short
  // time-out makes a connection that never came back fail quickly.
  o.max_connections = 1;
  o.acquire_timeout = std::chrono::milliseconds(100);
  auto pool = must_connect("sqlite:" + dir.file("tx.db"), o);
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  {
    // Neither commit nor rollback is called; the end of the block alone must undo the insert.
    auto tx = pool.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->execute("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(*tx->fetch_one("SELECT COUNT(*) FROM t")->i64(0), 1);
  }
  // The only connection came back, outside any transaction, and the row is gone.
  EXPECT_EQ(*pool.fetch_one("SELECT COUNT(*) FROM t")->i64(0), 0);
  {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto tx = pool.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->execute("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(tx->rollback());
  }
  auto rows = pool.fetch_all("SELECT v FROM t");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // Of the three rows tried only 2 was committed: 1 was dropped with its transaction and 3 rolled
  // back.
  EXPECT_EQ(*rows->rows[0].i64(0), 2);

  // A borrowed connection given back inside a transaction it began is not handed out so.
  {
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE(c->execute("INSERT INTO t VALUES (4)"));
  }
  auto c = pool.acquire();
  ASSERT_TRUE(c);
  // sqlite3_get_autocommit gives 0 inside a transaction, so a value other than 0 shows that the
  // BEGIN above did not survive the return.
  EXPECT_NE(sqlite3_get_autocommit(c->raw()), 0);
  // Still the single row 2; the 4 went with its unfinished transaction.
  EXPECT_EQ(*c->fetch_one("SELECT COUNT(*) FROM t")->i64(0), 1);
}

// Misuse of a write scope or a transaction is a fault of the calling code: the process stops
// with the reason in the log instead of running statements on a connection nobody holds.
TEST(Pool, WriteScopeMisuseAborts) {
  // In this style each death test runs the test program afresh in a child process, which repeats
  // the body up to the statement under test. The child thus builds its own directory and pool
  // instead of inheriting a fork's copy of open SQLite handles.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  auto pool = must_connect("sqlite:" + dir.file("misuse.db"));
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  auto scope = write_scope(pool);
  ASSERT_TRUE(scope);
  // From here kept owns the transaction and scope is the moved-from object that the next two
  // checks misuse.
  auto kept = std::move(*scope);
  // The statement runs only in the child process, so it can add no row to the database counted
  // below.
  EXPECT_DEATH((void)(*scope)->execute("INSERT INTO t VALUES (1)"),
               "write scope used after it was moved from");
  EXPECT_DEATH((void)scope->commit(), "write scope committed after it was moved from");
  // The scope it was moved into works, and holds its own transaction to the end.
  ASSERT_TRUE(kept->execute("INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(kept.commit());
  EXPECT_EQ(*pool.fetch_one("SELECT COUNT(*) FROM t")->i64(0), 1);
  // kept was never moved from, so this stops with the message about a finished transaction, not
  // the one about a moved scope.
  EXPECT_DEATH((void)kept.commit(), "transaction committed after it was finished");

  auto tx = pool.begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->rollback());
  // A rollback finishes a transaction just as a commit does, so a second end is misuse either way.
  EXPECT_DEATH((void)tx->rollback(), "transaction rolled back after it was finished");
}

TEST(Pool, ImmediateTransactionHoldsTheWriteLock) {
  TempDir dir;
  PoolOptions o;
  // Keeps the refused begin short, since it waits out the busy time-out first.
  o.busy_timeout = std::chrono::milliseconds(20);
  auto pool = must_connect("sqlite:" + dir.file("lock.db"), o);
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  auto tx = pool.begin_immediate();
  ASSERT_TRUE(tx);
  // The lock is asked for by the begin itself, so the conflict shows here and not at a first
  // write.
  auto other = pool.begin_immediate();
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().text().find("database is locked"), std::string::npos);
  // Readers still read beside the writer.
  EXPECT_TRUE(pool.fetch_all("SELECT * FROM t"));
}

// A write that must not wait: busy at once while another connection writes (where execute()
// would have waited the lock out), done once the lock is free, and the connection handed back
// with the pool's busy time-out.
TEST(Pool, TryWriteNowDoesNotWaitForAnotherWriter) {
  TempDir dir;
  PoolOptions o;
  // One connection for the open transaction and one for the write tried beside it.
  o.max_connections = 2;
  // Much longer than the 300 ms for which the lock is held. A write that waited would therefore
  // get the lock and succeed, and the check for a refusal would catch it.
  o.busy_timeout = std::chrono::milliseconds(5'000);
  auto pool = must_connect("sqlite:" + dir.file("now.db"), o);
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
  {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(tx->commit());
    });
    auto busy = pool.try_write_now("INSERT INTO t VALUES (?1)", {1});
    // Joined before the assertion: an ASSERT that returned with the thread still joinable would
    // end the whole process.
    releaser.join();
    ASSERT_FALSE(busy);
    EXPECT_TRUE(is_busy(busy.error())) << busy.error().text();
  }
  auto written = pool.try_write_now("INSERT INTO t VALUES (?1)", {2});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, 1);
  {  // both connections, whichever ran the writes
    // Both are held together, so a and b must be the pool's two different connections.
    auto a = pool.acquire();
    auto b = pool.acquire();
    ASSERT_TRUE(a && b);
    for (Conn* c : {&*a, &*b}) {
      auto wait = c->fetch_one("PRAGMA busy_timeout");
      ASSERT_TRUE(wait);
      EXPECT_EQ(*wait->i64(std::size_t{0}), 5'000);
    }
  }
  // Only the second value is there, so the refused write of 1 was not carried out later.
  auto rows = pool.fetch_one("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows->text(std::size_t{0}), "2");
}

TEST(Pool, StatementErrorsCarrySqliteCodeAndMessage) {
  TempDir dir;
  auto pool = must_connect("sqlite:" + dir.file("e.db"));
  ASSERT_TRUE(pool.execute("CREATE TABLE a (company_id TEXT, id TEXT, PRIMARY KEY (company_id, id))"));
  ASSERT_TRUE(pool.execute("INSERT INTO a VALUES (?1, ?2)", {"c1", "1000"}));
  auto dup = pool.execute("INSERT INTO a VALUES (?1, ?2)", {"c1", "1000"});
  ASSERT_FALSE(dup);
  // The extended code, not plain SQLITE_CONSTRAINT: 19 in the low byte plus 6 * 256 gives the 1555
  // seen in the text.
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(dup.error().text(),
            "error returned from database: (1555) UNIQUE constraint failed: a.company_id, a.id");
  auto storage = to_storage_error(dup.error());
  ASSERT_TRUE(storage.is<core::DomainError::Storage>());
  EXPECT_EQ(storage.get_if<core::DomainError::Storage>()->text, dup.error().text());
  // A repeated primary key counts as Unique, as SQLite's own wording suggests.
  EXPECT_EQ(constraint_of(*storage.get_if<core::DomainError::Storage>()), Constraint::Unique);

  // The company triggers raise their own text with the trigger code; another trigger's is not
  // a company refusal, and a text that only reads like a constraint is none.
  ASSERT_TRUE(pool.execute(
      "CREATE TRIGGER a_company BEFORE INSERT ON a WHEN NEW.company_id = 'x' BEGIN "
      "SELECT RAISE(ABORT, 'company_id does not reference an existing company'); END;"
      "CREATE TRIGGER a_other BEFORE INSERT ON a WHEN NEW.company_id = 'y' BEGIN "
      "SELECT RAISE(ABORT, 'a is closed'); END;"));
  // Both triggers fire before the insert and abort it, so neither row is stored. Their errors
  // differ only in the text, which has to tell the company refusal from the other.
  auto company = pool.execute("INSERT INTO a VALUES ('x', '1')");
  ASSERT_FALSE(company);
  auto other = pool.execute("INSERT INTO a VALUES ('y', '1')");
  ASSERT_FALSE(other);
  // The Storage is copied out because get_if points into a temporary that is gone once the return
  // statement ends.
  auto as_storage = [](DbError e) {
    return *to_storage_error(std::move(e)).get_if<core::DomainError::Storage>();
  };
  EXPECT_EQ(constraint_of(as_storage(company.error())), Constraint::Company);
  EXPECT_EQ(constraint_of(as_storage(other.error())), std::nullopt);
  EXPECT_EQ(constraint_of({"UNIQUE constraint failed: a.id", 0}), std::nullopt);

  auto none = pool.fetch_one("SELECT id FROM a WHERE id = ?1", {"nope"});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().text().find(
                "no rows returned by a query that expected to return at least one row"),
            std::string::npos);
  // One value for two placeholders. SQLite alone would read the unbound one as NULL, so the pool
  // has to refuse the call itself.
  auto missing_param = pool.execute("INSERT INTO a VALUES (?1, ?2)", {"c1"});
  EXPECT_FALSE(missing_param);
  auto syntax = pool.execute("INSERT INTO");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().code, SQLITE_ERROR);
  // Still one row: the duplicate, the two trigger refusals, the short parameter list and the
  // syntax error all left nothing behind.
  EXPECT_EQ(*pool.fetch_one("SELECT COUNT(*) FROM a")->i64(0), 1);  // still usable
}

TEST(Pool, ScriptsOfSeveralStatementsAndTheStatementCache) {
  TempDir dir;
  PoolOptions o;
  // One connection means one statement cache, so every text below goes through the same list.
  o.max_connections = 1;
  auto pool = must_connect("sqlite:" + dir.file("s.db"), o);
  // A later statement may use what an earlier one of the same text creates.
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1); -- done\n"));
  // More distinct statements than the cache holds, then the first again.
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(pool.fetch_one("SELECT v + " + std::to_string(i) + " FROM t"));
  // The loop ran 150 distinct texts through a cache of 100, so this one, the oldest, has been
  // pushed out and must be prepared again without trouble.
  auto r = pool.fetch_one("SELECT v + 0 FROM t");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->i64(0), 1);
  // A cached statement sees a table changed since it was prepared.
  ASSERT_TRUE(pool.execute("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'x'"));
  auto all = pool.fetch_all("SELECT * FROM t");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->columns->size(), 2u);
  // A query without rows still names its columns; a statement without columns names none.
  auto none = pool.fetch_all("SELECT v, w AS label FROM t WHERE v < 0");
  ASSERT_TRUE(none);
  ASSERT_TRUE(none->columns);
  EXPECT_EQ(*none->columns, (std::vector<std::string>{"v", "label"}));
  auto insert = pool.fetch_all("INSERT INTO t (v) VALUES (2)");
  ASSERT_TRUE(insert);
  EXPECT_FALSE(insert->columns);
}

TEST(Pool, RowCursorHandsRowsOverWithoutHoldingThem) {
  TempDir dir;
  PoolOptions o;
  o.max_connections = 1;
  auto pool = must_connect("sqlite:" + dir.file("c.db"), o);
  ASSERT_TRUE(pool.execute(
      "CREATE TABLE t (k INTEGER, v TEXT); "
      "INSERT INTO t VALUES (1, '10.50'), (2, NULL), (3, ' 7'), (4, 12)"));
  // Each value is copied into a string, since SQLite may reuse the memory behind a column's text
  // at the next step.
  std::vector<std::string> seen;
  auto all = pool.each_row("SELECT k, v FROM t WHERE k >= ?1 ORDER BY k", {1},
                           [&](const RowView& r) {
                             seen.push_back(std::to_string(r.i64(0)) + "=" +
                                            std::string(r.opt_text(1).value_or("<null>")) + "|" +
                                            std::string(r.text(1)));
                             return true;
                           });
  ASSERT_TRUE(all) << all.error().text();
  // NULL is absent through opt_text but empty through text. The space in ' 7' is kept, and the
  // number 12 comes back as text because the column is declared TEXT.
  EXPECT_EQ(seen, (std::vector<std::string>{"1=10.50|10.50", "2=<null>|", "3= 7| 7", "4=12|12"}));

  // A handler that stops early leaves the statement reset: the next run starts at the first
  // row again, and the table is not held by an unfinished read.
  for (int run = 0; run < 2; ++run) {
    std::int64_t first = 0;
    ASSERT_TRUE(pool.each_row("SELECT k FROM t ORDER BY k", {}, [&](const RowView& r) {
      first = r.i64(0);
      // Stopping early is not a failure: each_row still succeeds.
      return false;
    }));
    EXPECT_EQ(first, 1);
  }
  // SQLite refuses to drop a table while a statement on the same connection is still reading it,
  // and this pool has only one connection.
  ASSERT_TRUE(pool.execute("DROP TABLE t")) << "a stopped cursor still holds the table";

  // Failures are the database's own; a text of several statements is refused.
  auto bad = pool.each_row("SELECT nope FROM missing", {}, [](const RowView&) { return true; });
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("no such table: missing"), std::string::npos);
  auto two = pool.each_row("SELECT 1; SELECT 2", {}, [](const RowView&) { return true; });
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().text().find("exactly one statement"), std::string::npos);
}

TEST(Pool, InMemoryDatabaseIsSharedWithinOnePoolOnly) {
  auto a = must_connect("sqlite::memory:");
  auto b = must_connect("sqlite::memory:");
  // Both are held at once, so c2 is a second connection and can see the table only if the database
  // is shared between them.
  auto c1 = a.acquire();
  auto c2 = a.acquire();
  ASSERT_TRUE(c1 && c2);
  ASSERT_TRUE(c1->execute("CREATE TABLE t (v INTEGER)"));
  ASSERT_TRUE(c1->execute("INSERT INTO t VALUES (5)"));
  EXPECT_EQ(*c2->fetch_one("SELECT v FROM t")->i64(0), 5);
  // The other pool has a database of its own, where table t was never created.
  EXPECT_FALSE(b.fetch_all("SELECT v FROM t"));
  EXPECT_EQ(a.path(), ":memory:");
}

TEST(Pool, IdleAndAgedConnectionsAreRetired) {
  TempDir dir;
  const auto url = "sqlite:" + dir.file("r.db");
  // A temporary table lives only as long as its connection: it shows whether the pool handed
  // out the same connection again.
  auto same_connection_after_release = [&](PoolOptions o, bool pause) {
    // With a limit of one, the connection used first is the only one that could be lent again.
    o.max_connections = 1;
    auto pool = must_connect(url, o);
    {
      auto c = pool.acquire();
      // EXPECT is used because a fatal assertion cannot stand in a lambda that returns a value.
      EXPECT_TRUE(c->execute("CREATE TEMP TABLE mark (v INTEGER)"));
    }
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Succeeds only on the connection that made the table; a new one has no temp.mark.
    return pool.fetch_all("SELECT * FROM temp.mark").has_value();
  };
  // The default limits are the control: a 5 ms pause must not retire the connection.
  EXPECT_TRUE(same_connection_after_release(PoolOptions{}, true));
  PoolOptions idle;
  // Shorter than the 5 ms pause, so the connection has been idle too long when it is next asked
  // for.
  idle.idle_timeout = std::chrono::milliseconds(1);
  EXPECT_FALSE(same_connection_after_release(idle, true));
  PoolOptions aged;
  // Any age reaches a lifetime of 0, so this case needs no pause.
  aged.max_lifetime = std::chrono::milliseconds(0);
  EXPECT_FALSE(same_connection_after_release(aged, false));
}

TEST(Pool, StatementLogNamesTheSqlButNeverBoundValues) {
  TempDir dir;
  PoolOptions o;
  auto pool = must_connect("sqlite:" + dir.file("log.db"), o);
  ASSERT_TRUE(pool.execute("CREATE TABLE t (v TEXT)"));
  {
    // Attached after CREATE TABLE has run, so the INSERT is the only statement captured and the
    // count can be exactly one.
    LogCapture log(kQueryLogTarget, spdlog::level::debug);
    ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?1)", {"hunter2-secret"}));
    auto debug = log.at(spdlog::level::debug);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_NE(debug[0].text.find("INSERT INTO t VALUES (?1)"), std::string::npos);
    // Every captured event is searched, whatever its level, not just the debug line.
    for (auto& e : log.events()) EXPECT_EQ(e.text.find("hunter2"), std::string::npos);
  }
  {
    // A statement written over several lines is logged on one line.
    LogCapture log(kQueryLogTarget, spdlog::level::debug);
    ASSERT_TRUE(pool.fetch_all("SELECT v\r\n    FROM t\n\tWHERE v  =  'a'"));
    auto debug = log.at(spdlog::level::debug);
    ASSERT_EQ(debug.size(), 1u);
    // Cuts the line at the first " (", where the logged SQL ends; the SQL itself contains none.
    // Each line break and its indentation become one space, while the doubled spaces around '='
    // stay.
    EXPECT_EQ(debug[0].text.substr(0, debug[0].text.find(" (")), "SELECT v FROM t WHERE v  =  'a'");
  }
  o.slow_statement = std::chrono::milliseconds(0);  // every statement counts as slow
  // A new pool is needed, because the first was connected before the option changed.
  auto slow = must_connect("sqlite:" + dir.file("log.db"), o);
  LogCapture log(kQueryLogTarget, spdlog::level::info);
  ASSERT_TRUE(slow.fetch_all("SELECT v FROM t WHERE v = ?1", {"hunter2-secret"}));
  auto warn = log.at(spdlog::level::warn);
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_NE(warn[0].text.find("SELECT v FROM t WHERE v = ?1"), std::string::npos);
  EXPECT_EQ(warn[0].text.find("hunter2"), std::string::npos);
}

TEST(Row, TypedReadsRefuseOtherStorageClasses) {
  auto pool = must_connect("sqlite::memory:");
  // One column for each storage class: INTEGER, TEXT, NULL, REAL and BLOB, at indexes 0 to 4.
  auto row = pool.fetch_one("SELECT 42 AS n, 'x' AS s, NULL AS z, 1.5 AS f, x'0102' AS b");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->i64("n"), 42);
  EXPECT_EQ(*row->text("s"), "x");
  EXPECT_EQ(*row->opt_text("z"), std::nullopt);
  EXPECT_EQ(*row->opt_i64(0), 42);
  EXPECT_EQ(*row->f64(3), 1.5);
  // An integer may be read as a double; the reverse, i64 of the REAL column, is among the refusals
  // below.
  EXPECT_EQ(*row->f64(0), 42.0);
  EXPECT_EQ(row->blob(4)->bytes, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(row->is_null(2));

  struct Bad {
    DbResult<void> r;
    const char* text;
  };
  // Throws the value away and keeps the error, so results of different types fit in one table.
  auto drop = [](auto r) -> DbResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // A decimal asks for TEXT because that is how it is stored, so even the REAL 1.5 is refused. The
  // optional read of an INTEGER as text fails as well: only NULL gives an empty result.
  const Bad bad[] = {
      {drop(row->text(0)), "column \"n\": mismatched types; expected TEXT, found INTEGER"},
      {drop(row->i64(1)), "column \"s\": mismatched types; expected INTEGER, found TEXT"},
      {drop(row->i64(3)), "column \"f\": mismatched types; expected INTEGER, found REAL"},
      {drop(row->i64(2)), "column \"z\": unexpected null; expected INTEGER"},
      {drop(row->opt_text(0)), "column \"n\": mismatched types; expected TEXT, found INTEGER"},
      {drop(row->text(9)), "column index out of bounds: the len is 5, but the index is 9"},
      {drop(row->text("nope")), "no column found for name: nope"},
      {drop(row->decimal(3)), "column \"f\": mismatched types; expected TEXT, found REAL"},
      {drop(row->decimal(2)), "column \"z\": unexpected null; expected TEXT"},
      {drop(row->decimal(9)), "column index out of bounds: the len is 5, but the index is 9"},
  };
  for (const auto& b : bad) {
    ASSERT_FALSE(b.r.has_value()) << b.text;
    EXPECT_EQ(b.r.error().kind, DbError::Kind::RowDecode);
    // Looks for the wording within the text, leaving open what text() puts around it.
    EXPECT_NE(b.r.error().text().find(b.text), std::string::npos) << b.r.error().text();
  }
}

TEST(Row, DecimalsTravelAsTheirText) {
  auto pool = must_connect("sqlite::memory:");
  ASSERT_TRUE(pool.execute("CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT, e TEXT)"));
  // The trailing zero is the point: passed through a float, -12.50 would come back as -12.5.
  auto amount = core::Decimal::parse("-12.50");
  ASSERT_TRUE(amount);
  // The empty optional is bound as NULL, which the reads of column e at the end rely on.
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?1, 7, 1.5, 'abc', ?2)",
                           {*amount, std::optional<core::Decimal>()}));
  auto row = pool.fetch_one("SELECT a, b, c, d, e, typeof(a) FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(5), "text");  // stored as text, never as a float
  EXPECT_EQ(row->decimal(0)->to_string(), "-12.50");
  // An INTEGER is taken as a whole decimal, while the REAL in column c is refused.
  EXPECT_EQ(row->decimal(1)->to_string(), "7");
  EXPECT_FALSE(row->decimal(2));
  // 'abc' has the right storage class but does not parse as a number, which is reported as the
  // same kind of error as a wrong type.
  auto bad = row->decimal(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, DbError::Kind::RowDecode);
  EXPECT_EQ(*row->opt_decimal(4), std::nullopt);
  EXPECT_FALSE(row->decimal(4));
}

TEST(Pool, SlowAcquireIsLogged) {
  TempDir dir;
  PoolOptions o;
  o.max_connections = 1;
  // The connection is given back at least 5 ms after the waiter has queued, so its wait is sure to
  // pass this 1 ms threshold.
  o.slow_acquire = std::chrono::milliseconds(1);
  auto pool = must_connect("sqlite:" + dir.file("slow.db"), o);
  auto held = pool.acquire();
  ASSERT_TRUE(held);
  // Attached after the first acquire, so only the waiter's can be captured.
  LogCapture log(kLogTarget, spdlog::level::info);
  std::thread waiter([&] { EXPECT_TRUE(pool.acquire()); });
  while (pool.waiting_callers() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { Conn release = std::move(*held); }
  // The log is read only after the waiter has finished, when its warning must have been written.
  waiter.join();
  auto warn = log.at(spdlog::level::warn);
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_NE(warn[0].text.find("slow acquire"), std::string::npos);
}

}  // namespace
}  // namespace korvanta::db
