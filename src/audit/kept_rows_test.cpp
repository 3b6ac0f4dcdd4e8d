#include "audit/kept_rows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "audit/chain.h"
#include "audit/entry_record.h"
#include "core/date.h"
#include "testing/database.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::audit {
namespace {

TEST(KeptRows, TheNextStartWritesThemInOrderWithTheirTimesAndRemovesTheFile) {
  korvanta::testing::TempDir dir;
  auto pool = korvanta::testing::schema_pool(dir / "books.db");
  for (const char* id : {"default", "A"})
    ASSERT_TRUE(pool.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {id}));
  const std::string file = kept_rows_path(pool);
  EXPECT_EQ(file, (dir / "books.db-audit").string());

  // Two stops' rows; a text with a line break and quotes stays on its own line.
  const std::vector<TimedEntry> first = {
      {{"A", "u1", "POST", "journals", "book", "POST /api/v1/journals/book?"}, "2026-03-02 10:00:01"},
      {{"gone", std::nullopt, "DELETE", "relations", "R1", std::nullopt}, "2026-03-02 10:00:02"}};
  const std::vector<TimedEntry> second = {
      {{"default", std::nullopt, "reverse", "transaction", "7", "regel 1\n\"regel\" 2"},
       "2026-03-02 10:00:03"}};
  ASSERT_TRUE(keep_for_next_start(pool, first));
  ASSERT_TRUE(keep_for_next_start(pool, second));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A line a kill cut short is given up alone.
  {
    std::ofstream out(file, std::ios::app);
    out << R"({"timestamp":"2026-03-02 10:00:04","row":{"company_id":"A","act)" << "\n";
  }

  auto written = write_kept_rows(pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2u);
  EXPECT_EQ(written->refused, 1u);  // its company is gone: given up like the cut line
  EXPECT_EQ(written->unreadable, 1u);
  EXPECT_FALSE(std::filesystem::exists(file));

  auto rows = pool.fetch_all(
      "SELECT company_id, user_id, action, entity_id, details, timestamp FROM audit_log ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) {
    std::string line;
    for (std::size_t i = 0; i < 6; ++i) line += r.opt_text(i)->value_or("-") + "|";
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "A|u1|POST|book|POST /api/v1/journals/book?|2026-03-02 10:00:01|",
                     "default|-|reverse|7|regel 1\n\"regel\" 2|2026-03-02 10:00:03|"}));
  auto chain = verify_chain(pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->chained_rows, 2);
  EXPECT_EQ(chain->rows_given_up, 2);

  // Nothing kept: nothing written.
  written = write_kept_rows(pool);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->written + written->refused + written->unreadable, 0u);
}

namespace fs = std::filesystem;

struct KeptDb {
  korvanta::testing::TempDir dir;
  db::Pool pool = korvanta::testing::schema_pool(dir / "books.db");
  std::string file = kept_rows_path(pool);
  KeptDb() {
    for (const char* id : {"default", "A"})
      EXPECT_TRUE(pool.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {id}));
  }
  std::int64_t rows(std::string_view entity_id) {
    auto n = pool.fetch_one("SELECT COUNT(*) FROM audit_log WHERE entity_id = ?1", {entity_id});
    return n ? *n->i64(0) : -1;
  }
  // The chain check's count of rows given up; the chain itself must be whole.
  std::int64_t given_up() {
    auto chain = verify_chain(pool);
    EXPECT_TRUE(chain && chain->ok);
    return chain ? chain->rows_given_up : -1;
  }
};

TimedEntry row_of(std::string id, std::string company = "A") {
  return {{std::move(company), "u1", "POST", "journals", std::move(id), std::nullopt},
          "2026-03-02 10:00:01"};
}

// The file is written into the log once: the same bytes found again (a kill between the start's
// commit and the file's removal, or a copy put back) are removed without a row written twice;
// other bytes are a file of their own.
TEST(KeptRows, AFileWrittenOnceIsRemovedUnreadWhenItsBytesComeBack) {
  KeptDb db;
  const std::vector<TimedEntry> kept = {row_of("r1"), row_of("r2")};
  ASSERT_TRUE(keep_for_next_start(db.pool, kept));
  const std::string bytes = korvanta::testing::read_file(db.file);
  auto first = write_kept_rows(db.pool);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->written, 2u);
  EXPECT_FALSE(first->already_written);

  korvanta::testing::write_file(db.file, bytes);
  korvanta::testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  auto again = write_kept_rows(db.pool);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->already_written);
  EXPECT_EQ(again->written, 0u);
  EXPECT_FALSE(fs::exists(db.file));
  EXPECT_EQ(db.rows("r1"), 1);
  EXPECT_EQ(db.rows("r2"), 1);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_NE(log.events()[0].text.find("written into the audit log at an earlier start"),
            std::string::npos);

  // A later stop's rows, even the same ones, are other bytes: written.
  ASSERT_TRUE(keep_for_next_start(db.pool, std::span(kept).first(1)));
  auto later = write_kept_rows(db.pool);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->written, 1u);
  EXPECT_EQ(db.rows("r1"), 2);
  auto chain = verify_chain(db.pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 0);
}

// The start reads only a regular file of its own; whatever else stands at the name is renamed
// unread, never followed, and the start goes on. A later start does not read what was set aside.
TEST(KeptRows, WhatIsNoRegularFileOfOursIsSetAsideUnread) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file, const fs::path& dir)> plant;
    std::string kind;
  };
  const std::string line = kept_line(row_of("outside")) + "\n";
  const std::vector<Case> cases = {
      {"a link to a file of rows",
       [&](const std::string& file, const fs::path& dir) {
         korvanta::testing::write_file(dir / "elsewhere", line);
         fs::create_symlink(dir / "elsewhere", file);
       },
       "a link"},
      {"a FIFO", [](const std::string& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "a FIFO"},
      {"a link to a device",
       [](const std::string& file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
       "a link"},
      {"a folder", [](const std::string& file, const fs::path&) { fs::create_directory(file); },
       "a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptDb db;
    c.plant(db.file, db.dir.path());
    korvanta::testing::LogCapture log("korvanta::audit", spdlog::level::warn);
    auto written = write_kept_rows(db.pool);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(written->written + written->refused + written->unreadable, 0u);
    ASSERT_TRUE(written->set_aside_as);
    const std::string aside = *written->set_aside_as;
    EXPECT_TRUE(aside.starts_with(db.file + ".set-aside-")) << aside;
    EXPECT_EQ(aside.size(), db.file.size() + std::string(".set-aside-20260302T101500").size());
    EXPECT_FALSE(fs::exists(fs::symlink_status(db.file)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(aside)), c.kind == "a link");
    EXPECT_EQ(db.rows("outside"), 0);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_NE(log.events()[0].text.find(c.kind), std::string::npos) << log.events()[0].text;
    EXPECT_NE(log.events()[0].text.find(aside), std::string::npos) << log.events()[0].text;
    // The next start finds nothing at the name and leaves what was set aside alone.
    auto next = write_kept_rows(db.pool);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->set_aside_as);
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
  }
}

// A stop never writes through a link either; an existing file is brought back to 0600; a line
// cut short by a kill during an earlier stop's append is ended first, so only it is given up.
TEST(KeptRows, AStopEndsALineCutShortAndKeepsTheFileAt0600) {
  KeptDb db;
  ASSERT_TRUE(keep_for_next_start(db.pool, std::vector{row_of("r1")}));
  const std::string whole = korvanta::testing::read_file(db.file);
  korvanta::testing::write_file(db.file, whole + whole.substr(0, whole.size() / 2));
  ASSERT_EQ(::chmod(db.file.c_str(), 0644), 0);
  ASSERT_TRUE(keep_for_next_start(db.pool, std::vector{row_of("r2"), row_of("r3", "gone")}));
  struct stat st {};
  ASSERT_EQ(::stat(db.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto written = write_kept_rows(db.pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2u);  // r1 and r2
  EXPECT_EQ(written->unreadable, 1u);  // the cut line alone
  EXPECT_EQ(written->refused, 1u);   // r3: its company is gone
  EXPECT_EQ(db.rows("r1"), 1);
  EXPECT_EQ(db.rows("r2"), 1);
  auto chain = verify_chain(db.pool);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->rows_given_up, 2);

  // A link at the name is not written through: the rows are not kept there.
  fs::create_symlink(db.dir / "elsewhere", db.file);
  EXPECT_FALSE(keep_for_next_start(db.pool, std::vector{row_of("r4")}));
  EXPECT_FALSE(fs::exists(db.dir / "elsewhere"));
  // A new file is made at 0600.
  fs::remove(db.file);
  ASSERT_TRUE(keep_for_next_start(db.pool, std::vector{row_of("r5")}));
  ASSERT_EQ(::stat(db.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A file of `size` bytes, all but the last a sparse run of NUL bytes (one line that does not
// read); the last a line break or, without `ended`, one more NUL byte of a line cut short.
void plant_sparse(const std::string& file, std::uint64_t size, bool ended) {
  { std::ofstream touch(file); }
  fs::resize_file(file, ended ? size - 1 : size);
  if (ended) std::ofstream(file, std::ios::app) << '\n';
  ASSERT_EQ(fs::file_size(file), size);
}

std::string last_line(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(-32, std::ios::end);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tail.pop_back();  // its break
  return tail.substr(tail.rfind('\n') + 1);
}

// A stop writes the whole lines that fit within the bound and gives up the rest, whose number is
// the file's last line; a later stop carries that number on in the one last line; the next start
// adds it to the rows given up.
TEST(KeptRows, AStopKeepsTheLinesThatFitWithinTheBoundAndCountsTheRestInItsLastLine) {
  KeptDb db;
  const std::uint64_t line = kept_line(row_of("r1")).size() + 1;  // every id below as long
  // Room for two rows and the number of those given up, and half a row more.
  const std::uint64_t planted = kKeptFileBound - 21 - 2 * line - line / 2;
  ASSERT_NO_FATAL_FAILURE(plant_sparse(db.file, planted, true));

  korvanta::testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  auto first = keep_for_next_start(
      db.pool, std::vector{row_of("r1"), row_of("r2"), row_of("r3"), row_of("r4"), row_of("r5")});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kept, 2u);
  EXPECT_EQ(first->given_up, 3u);
  EXPECT_EQ(fs::file_size(db.file), planted + 2 * line + 2);
  EXPECT_EQ(last_line(db.file), "3");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].level, spdlog::level::err);
  EXPECT_TRUE(log.events()[0].text.starts_with("3 audit rows given up: " + db.file))
      << log.events()[0].text;

  auto second = keep_for_next_start(db.pool, std::vector{row_of("r6"), row_of("r7")});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kept, 0u);
  EXPECT_EQ(second->given_up, 2u);
  EXPECT_EQ(fs::file_size(db.file), planted + 2 * line + 2);
  EXPECT_EQ(last_line(db.file), "5");

  auto written = write_kept_rows(db.pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2u);
  EXPECT_EQ(written->unreadable, 1u);  // the NUL bytes
  EXPECT_EQ(written->given_up_at_stop, 5u);
  EXPECT_FALSE(fs::exists(db.file));
  for (const char* id : {"r1", "r2"}) EXPECT_EQ(db.rows(id), 1) << id;
  for (const char* id : {"r3", "r4", "r5", "r6", "r7"}) EXPECT_EQ(db.rows(id), 0) << id;
  EXPECT_EQ(db.given_up(), 6);
}

// Near or past the bound: the number alone is written when it fits after a line cut short, and
// nothing is kept when not even it fits; the file never grows past the bound.
TEST(KeptRows, AStopNeverGrowsTheFilePastTheBound) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool ended;
    bool kept;  // the number of rows given up written
  };
  const std::vector<Case> cases = {
      {"a line cut short a few bytes under the bound", kKeptFileBound - 8, false, true},
      {"one byte under the bound", kKeptFileBound - 1, true, false},
      {"past the bound", kKeptFileBound + 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptDb db;
    ASSERT_NO_FATAL_FAILURE(plant_sparse(db.file, c.size, c.ended));
    auto kept = keep_for_next_start(db.pool, std::vector{row_of("r1"), row_of("r2"), row_of("r3")});
    ASSERT_EQ(kept.has_value(), c.kept);
    if (!c.kept) {
      EXPECT_EQ(fs::file_size(db.file), c.size);
      continue;
    }
    EXPECT_EQ(kept->kept, 0u);
    EXPECT_EQ(kept->given_up, 3u);
    EXPECT_EQ(fs::file_size(db.file), c.size + 3);  // "\n3\n"
    EXPECT_EQ(last_line(db.file), "3");
    auto written = write_kept_rows(db.pool);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(written->unreadable, 1u);
    EXPECT_EQ(written->given_up_at_stop, 3u);
    EXPECT_EQ(db.given_up(), 4);
  }
}

// The start reads a file up to the bound; a larger one, which no stop writes, is set aside
// unread with its size and the bound in an error line.
TEST(KeptRows, AFilePastTheBoundIsSetAsideUnread) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool set_aside;
  };
  const std::vector<Case> cases = {
      {"at the bound", kKeptFileBound, false},
      {"one byte past the bound", kKeptFileBound + 1, true},
      {"4 GiB", std::uint64_t{4} << 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptDb db;
    ASSERT_NO_FATAL_FAILURE(plant_sparse(db.file, c.size, true));
    korvanta::testing::LogCapture log("korvanta::audit", spdlog::level::warn);
    auto written = write_kept_rows(db.pool);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_FALSE(fs::exists(fs::symlink_status(db.file)));
    if (!c.set_aside) {
      EXPECT_FALSE(written->set_aside_as);
      EXPECT_EQ(written->unreadable, 1u);
      continue;
    }
    ASSERT_TRUE(written->set_aside_as);
    EXPECT_EQ(fs::file_size(*written->set_aside_as), c.size);
    EXPECT_EQ(written->unreadable, 0u);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].level, spdlog::level::err);
    EXPECT_EQ(log.events()[0].text, db.file + " holds " + std::to_string(c.size) +
                                        " bytes, more than the " + std::to_string(kKeptFileBound) +
                                        " bytes a stop keeps there: set aside unread as " +
                                        *written->set_aside_as);
    EXPECT_EQ(db.given_up(), 0);
  }
}

// Files set aside within one second each get a name of their own: none is left at the kept name.
TEST(KeptRows, FilesSetAsideWithinOneSecondGetNamesOfTheirOwn) {
  KeptDb db;
  core::FixedClock clock(*core::parse_rfc3339("2026-03-02T10:15:00Z"));
  core::set_clock(&clock);
  struct SystemClockAfter {
    ~SystemClockAfter() { core::set_clock(nullptr); }
  } restore;
  const std::vector<std::pair<std::string, std::function<void()>>> planted = {
      {"", [&] { ASSERT_EQ(::mkfifo(db.file.c_str(), 0600), 0); }},
      {"-1", [&] { fs::create_symlink("/dev/zero", db.file); }},
      {"-2", [&] { ASSERT_NO_FATAL_FAILURE(plant_sparse(db.file, kKeptFileBound + 1, true)); }},
  };
  for (const auto& [suffix, plant] : planted) {
    SCOPED_TRACE(suffix);
    plant();
    auto written = write_kept_rows(db.pool);
    ASSERT_TRUE(written) << written.error().text();
    ASSERT_TRUE(written->set_aside_as);
    EXPECT_EQ(*written->set_aside_as, db.file + ".set-aside-20260302T101500" + suffix);
    EXPECT_FALSE(fs::exists(fs::symlink_status(db.file)));
  }
  EXPECT_TRUE(fs::is_fifo(db.file + ".set-aside-20260302T101500"));
  EXPECT_TRUE(fs::is_symlink(db.file + ".set-aside-20260302T101500-1"));
  EXPECT_EQ(fs::file_size(db.file + ".set-aside-20260302T101500-2"), kKeptFileBound + 1);
}

// Rows kept at a stop whose company was removed meanwhile (the stop's last changes, the
// deletion's own row) are written at the next start; only a row of a company that never existed
// is given up.
TEST(KeptRows, ARowOfARemovedCompanyIsWrittenAndOneOfAnUnknownCompanyGivenUp) {
  KeptDb db;
  ASSERT_TRUE(db.pool.execute("INSERT INTO companies (id, name) VALUES ('B', 'B')"));
  ASSERT_TRUE(keep_for_next_start(
      db.pool, std::vector{row_of("settings", "B"), row_of("purge", "B"), row_of("r1", "never")}));
  ASSERT_TRUE(db.pool.execute("DELETE FROM companies WHERE id = 'B'"));

  auto written = write_kept_rows(db.pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2u);
  EXPECT_EQ(written->refused, 1u);
  EXPECT_EQ(db.rows("settings"), 1);
  EXPECT_EQ(db.rows("purge"), 1);
  EXPECT_EQ(db.rows("r1"), 0);
  auto chain = verify_chain(db.pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 1);
}

}  // namespace
}  // namespace korvanta::audit
