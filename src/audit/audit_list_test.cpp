/*
 * Seeds audit rows with plain SQL and checks what list_entries and export_csv return for one
 * company. The rows go straight into the table instead of through the chain writer, so each test
 * picks its own timestamps and no hashes are set. The paging and filter tests compare totals, item
 * counts and single fields. The last test writes the export to disk and lets a Python process
 * parse it, so the quoting is judged by an independent CSV reader.
 */
#include "audit/audit_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/database.h"
#include "json/json.h"

namespace korvanta::audit {
namespace {

class AuditList : public ::testing::Test {
 protected:
  void SetUp() override {
    // This user gives the name columns something to resolve. The id "u-gone" used further down is
    // never inserted, so its rows have an id without names.
    db_.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
             "('u-1', 'anna', 'x', 'Anna de Vries', 'Admin')");
  }
  // No id is passed, so the database numbers the rows in insertion order; FiltersAndUserNames
  // relies on that when it expects id 3 first.
  void entry(std::string_view company, std::string_view timestamp,
             std::optional<std::string_view> user, std::string_view action,
             std::string_view entity_type, std::string_view entity_id,
             std::optional<std::string_view> details) {
    db_.exec("INSERT INTO audit_log (company_id, timestamp, user_id, action, entity_type, "
             "entity_id, details) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             {company, timestamp, user, action, entity_type, entity_id, details});
  }
  db::Conn conn() { return *db_.pool().acquire(); }

  testing::CompanyDatabase db_;
};

TEST_F(AuditList, PagesAreCorrectedAndCountedOverAllPages) {
  for (int i = 1; i <= 7; ++i)
    entry("acme", "2024-01-0" + std::to_string(i) + " 10:00:00", std::nullopt, "POST",
          "relations", "create", std::nullopt);
  // Newer than every acme row: if the company condition were lost, the total would be 8 and this
  // row would lead page 1.
  entry("other", "2024-02-01 10:00:00", std::nullopt, "POST", "relations", "create",
        std::nullopt);
  struct Case {
    std::optional<std::uint32_t> page, per_page;
    std::uint32_t eff_page, eff_per_page;
    // With 7 rows and 3 per page, page 3 skips 6 and holds 1, while page 4 skips 9 and is empty
    // rather than an error. The largest page number at 500 per page means an offset of 4294967294
    // * 500 = 2147483647000, which does not fit in 32 bits.
    std::size_t items;
  } cases[] = {
      {std::nullopt, std::nullopt, 1, 50, 7},
      {0, 0, 1, 1, 1},
      {1, 1000, 1, 500, 7},
      {3, 3, 3, 3, 1},
      {4, 3, 4, 3, 0},
      {std::numeric_limits<std::uint32_t>::max(), 500, std::numeric_limits<std::uint32_t>::max(),
       500, 0},
  };
  auto c0 = conn();
  for (const auto& c : cases) {
    auto page = list_entries(c0, "acme", {}, c.page, c.per_page);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->total, 7);
    EXPECT_EQ(page->page, c.eff_page);
    EXPECT_EQ(page->per_page, c.eff_per_page);
    EXPECT_EQ(page->items.size(), c.items) << c.eff_page << "/" << c.eff_per_page;
  }
  // Newest first by timestamp.
  auto third = list_entries(c0, "acme", {}, 3, 3);
  ASSERT_TRUE(third);
  // Days 7 to 5 and 4 to 2 fill the first two pages, which leaves the oldest row alone on the
  // third.
  EXPECT_EQ(third->items.at(0).timestamp, "2024-01-01 10:00:00");
}

TEST_F(AuditList, FiltersAndUserNames) {
  entry("acme", "2024-01-01 10:00:00", "u-1", "POST", "relations", "create", "aangemaakt");
  entry("acme", "2024-01-02 10:00:00", "u-gone", "PUT", "relations", "update", std::nullopt);
  entry("acme", "2024-01-03 10:00:00", std::nullopt, "login", "user", "u-1", std::nullopt);
  auto c0 = conn();
  auto all = list_entries(c0, "acme", {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->items.size(), 3u);
  // Comparing the whole text pins the key order too, and that absent values appear as null instead
  // of being left out.
  EXPECT_EQ(json::to_text(all->items[0]),
            R"({"id":3,"timestamp":"2024-01-03 10:00:00","user_id":null,"username":null,)"
            R"("display_name":null,"action":"login","entity_type":"user","entity_id":"u-1",)"
            R"("details":null})");
  // A user id without a users row must not drop the entry from the list; only the names stay
  // empty.
  EXPECT_EQ(all->items[1].user_id, "u-gone");
  EXPECT_EQ(all->items[1].username, std::nullopt);
  EXPECT_EQ(all->items[2].username, "anna");
  EXPECT_EQ(all->items[2].display_name, "Anna de Vries");

  // Filters given together must both hold: two rows are "relations", and one of those is also
  // "update".
  struct Case {
    AuditListFilter filter;
    std::int64_t total;
  } cases[] = {
      {{"relations", std::nullopt}, 2},
      {{"relations", "update"}, 1},
      {{std::nullopt, "u-1"}, 1},
      {{"", std::nullopt}, 0},  // present but empty filters on the empty text
  };
  for (const auto& c : cases) {
    auto page = list_entries(c0, "acme", c.filter, std::nullopt, std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(page->items.size(), static_cast<std::size_t>(c.total));
  }
}

TEST_F(AuditList, ExportOfACompanyWithoutEntriesIsTheHeaderOnly) {
  entry("other", "2024-01-01 10:00:00", std::nullopt, "POST", "x", "y", std::nullopt);
  auto c0 = conn();
  auto csv = export_csv(c0, "acme");
  ASSERT_TRUE(csv);
  // 3 bytes of byte-order mark plus 77 of header, its LF included.
  EXPECT_EQ(csv->size(), 80u);
  EXPECT_EQ(*csv, "\xEF\xBB\xBFtimestamp;user_id;username;display_name;action;entity_type;"
                  "entity_id;details\n");
}

// The export read back by Python's csv module gives every field as stored (formula-like
// texts with their leading apostrophe).
TEST_F(AuditList, ExportReadsBackFieldForField) {
  db_.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
           "('u;2', 'bob\"b', 'x', '=HYPERLINK(\"http://x\")', 'Admin')");
  struct Row {
    const char* timestamp;
    std::optional<std::string_view> user;
    const char* action;
    const char* entity_type;
    const char* entity_id;
    std::optional<std::string_view> details;
  } rows[] = {
      {"2024-01-05 10:00:00", "u-1", "POST", "relations", "create", "naam: Caf\xc3\xa9; \"Noord\""},
      {"2024-01-04 10:00:00", "u;2", "=cmd|' /C calc'!A0", "a\r\nb", "+31", "regel 1\nregel 2"},
      {"2024-01-03 10:00:00", std::nullopt, "@SUM(1)", "x\"y", "-1", std::nullopt},
      {"2024-01-02 10:00:00", "u-gone", "DELETE", "semi;colon", "", "=2+3"},
  };
  // Inserted newest first, so ids rise while timestamps fall; sorting by descending id would
  // reverse the export.
  for (const auto& r : rows) entry("acme", r.timestamp, r.user, r.action, r.entity_type,
                                   r.entity_id, r.details);
  auto c0 = conn();
  auto csv = export_csv(c0, "acme");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->find('\r'), csv->find("a\r\nb") + 1) << "only the stored CR is in the file";

  const auto file = db_.dir() / "audit_log.csv";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(file, std::ios::binary) << *csv;
  // utf-8-sig strips the byte-order mark, which would otherwise stick to the first header name,
  // and newline='' keeps the stored CR LF intact.
  const std::string cmd =
      "python3 -c \"import csv, json, sys; "
      "print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), "
      "delimiter=';'))))\" '" + file.string() + "'";
  std::string out;
  {
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;
  }
  const auto parsed = nlohmann::json::parse(out);
  // NULL and the empty text both read back as "", so the export does not tell them apart here.
  const std::vector<std::vector<std::string>> expected = {
      {"timestamp", "user_id", "username", "display_name", "action", "entity_type", "entity_id",
       "details"},
      {"2024-01-05 10:00:00", "u-1", "anna", "Anna de Vries", "POST", "relations", "create",
       "naam: Caf\xc3\xa9; \"Noord\""},
      {"2024-01-04 10:00:00", "u;2", "bob\"b", "'=HYPERLINK(\"http://x\")", "'=cmd|' /C calc'!A0",
       "a\r\nb", "'+31", "regel 1\nregel 2"},
      {"2024-01-03 10:00:00", "", "", "", "'@SUM(1)", "x\"y", "'-1", ""},
      {"2024-01-02 10:00:00", "u-gone", "", "", "DELETE", "semi;colon", "", "'=2+3"},
  };
  EXPECT_EQ(parsed.get<std::vector<std::vector<std::string>>>(), expected);
}

}  // namespace
}  // namespace korvanta::audit
