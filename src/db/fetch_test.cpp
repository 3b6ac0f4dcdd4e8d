/*
 * Runs the typed fetch helpers, write scopes and paging arithmetic against a SQLite file database.
 * The record types are tied to column names by row_schema specializations, which the fetch calls
 * look up by type. The fixture connects a pool and creates the tables; a test then inserts its own
 * rows and compares what a helper returns with expected values. Where two helpers must agree,
 * fetch_records or fetch_record serves as the reference for streaming and single-column reads,
 * error text included.
 */
#include "db/fetch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

// Its single required text is also the yardstick for fetch_text. The defaulted comparison lets
// EXPECT_EQ compare whole vectors of tags.
struct Tag {
  std::string label;
  bool operator==(const Tag&) const = default;
};
// Comparable as a whole, so streamed and fetched lists can be checked in one step. The optional
// note keeps NULL apart from an empty text.
struct Line {
  std::int64_t n = 0;
  core::Decimal amount;
  std::optional<std::string> note;
  bool operator==(const Line&) const = default;
};
// A streamed line holding views of its texts.
struct LineView {
  std::int64_t n = 0;
  // The raw text of the column, not a parsed number as in Line, so 'ten' is acceptable here.
  std::string_view amount;
  std::optional<std::string_view> note;
};
struct Item {
  std::int64_t id = 0;
  std::string name;
  // Has no column in the row schema; the page test fills it from a second query through
  // children().
  std::vector<Tag> tags;
};

}  // namespace
}  // namespace korvanta::db

namespace korvanta {
template <>
inline constexpr auto db::row_schema<db::Item> =
    db::row(db::req(&db::Item::id, "id"), db::req(&db::Item::name, "name"));
// A text that is no decimal is reported with the invalid() wording; a NULL or a value of another
// type still gets the general column message.
template <>
inline constexpr auto db::row_schema<db::Line> =
    db::row(db::req(&db::Line::n, "n"),
            db::req(&db::Line::amount, "amount").invalid("Invalid amount: {}"),
            db::opt(&db::Line::note, "note"));
template <>
inline constexpr auto db::row_schema<db::LineView> =
    db::row(db::req(&db::LineView::n, "n"), db::req(&db::LineView::amount, "amount"),
            db::opt(&db::LineView::note, "note"));
template <>
inline constexpr auto db::row_schema<db::Tag> = db::row(db::req(&db::Tag::label, "label"));
}  // namespace korvanta

namespace korvanta::db {
namespace {

// A file database with a table of items and their tags.
class FetchTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the bodies may dereference pool_
  // unchecked.
  void SetUp() override {
    auto p = Pool::connect("sqlite:" + dir_.file("t.db"));
    ASSERT_TRUE(p) << p.error().text();
    pool_ = std::move(*p);
    // tags has neither a key nor a foreign key, so a test can give one item several tags, or store
    // tags of an item that does not exist.
    ASSERT_TRUE(pool_->execute_batch(
        "CREATE TABLE items (company_id TEXT NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, "
        "PRIMARY KEY (company_id, id));"
        "CREATE TABLE tags (company_id TEXT NOT NULL, item_id INTEGER NOT NULL, label TEXT);"));
  }
  // Counts the rows of all companies. A failed count is reported and also yields -1, which no
  // expected count equals.
  std::int64_t items() {
    auto n = fetch_count(*pool_, "SELECT COUNT(*) FROM items");
    EXPECT_TRUE(n);
    return n.value_or(-1);
  }
  // Declared before pool_, so it is destroyed after it: the pool lets go of its connections before
  // the directory object goes.
  testing::TempDir dir_;
  std::optional<Pool> pool_;
};

// The scope acts by the executor it is given: on a pool it owns a transaction, in an open
// transaction it joins, and on an idle connection it begins one itself.
TEST_F(FetchTest, WriteScopeOwnsATransactionOnThePoolAndJoinsAnOpenOne) {
  {  // dropped without commit: nothing stays
    auto w = write_scope(*pool_);
    ASSERT_TRUE(w);
    // The first star unwraps the result, the second asks the scope for the executor to write
    // through.
    ASSERT_TRUE(run(**w, "INSERT INTO items VALUES ('a', 1, 'x')"));
  }
  EXPECT_EQ(items(), 0);
  {
    auto w = write_scope(*pool_);
    ASSERT_TRUE(w);
    ASSERT_TRUE(run(**w, "INSERT INTO items VALUES ('a', 1, 'x')"));
    ASSERT_TRUE(w->commit());
  }
  EXPECT_EQ(items(), 1);

  // Inside the caller's transaction the scope's commit commits nothing: the caller's rollback
  // takes the write back.
  auto tx = pool_->begin_immediate();
  ASSERT_TRUE(tx);
  {
    auto w = write_scope(*tx);
    ASSERT_TRUE(w);
    ASSERT_TRUE(run(**w, "INSERT INTO items VALUES ('a', 2, 'y')"));
    ASSERT_TRUE(w->commit());
  }
  // The write of item 2 was still pending in tx although the scope had committed, so the count
  // stays at 1.
  ASSERT_TRUE(tx->rollback());
  EXPECT_EQ(items(), 1);

  // On a borrowed connection the scope begins, and on drop rolls back, by itself.
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn);
  {
    auto w = write_scope(*conn);
    ASSERT_TRUE(w);
    ASSERT_TRUE(run(**w, "INSERT INTO items VALUES ('a', 3, 'z')"));
  }
  // Nonzero means no transaction is open on the connection: the scope's destructor has already
  // rolled back, and the borrower can go on using it.
  EXPECT_NE(sqlite3_get_autocommit(conn->raw()), 0);
  // tx keeps its connection after the rollback and conn holds another, so this count runs on a
  // third one from the pool.
  EXPECT_EQ(items(), 1);
}

TEST_F(FetchTest, PageCountsTheWholeListAndAttachesTheChildrenOfThePage) {
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(run(*pool_, "INSERT INTO items VALUES ('a', ?1, ?2)", {i, "item"}));
  ASSERT_TRUE(run(*pool_, "INSERT INTO items VALUES ('b', 9, 'other')"));
  // Of these only 'green' belongs to the expected page: item 4 falls on page 1, item 1 on page 3,
  // and the 'b' row shares an item number but not the company.
  ASSERT_TRUE(run(*pool_,
                  "INSERT INTO tags VALUES ('a', 4, 'red'), ('a', 4, 'blue'), ('a', 3, 'green'), "
                  "('b', 4, 'foreign'), ('a', 1, 'off the page')"));
  // Company a has ids 5, 4, 3, 2, 1 in descending order; the offset is (2 - 1) * 2 = 2, so the
  // page skips 5 and 4 and holds 3 and 2.
  const ListParams params{.page = 2, .per_page = 2};
  const std::array<Param, 3> binds{Param("a"), Param(std::int64_t{2}), Param(page_offset(params))};
  // One list of binds serves both statements: the count has only ?1 and takes the first element,
  // the page takes all three.
  const std::span<const Param> all(binds);
  // The second statement reads the tags of many items at once: ?2 is a JSON array of ids, and
  // item_id is selected too, so that a row tells which item it belongs to.
  constexpr auto kTags = children(&Item::tags, &Item::id, "item_id",
                                  "SELECT label FROM tags WHERE company_id = ?1 AND item_id = ?2",
                                  "SELECT item_id, label FROM tags WHERE company_id = ?1 AND "
                                  "item_id IN (SELECT value FROM json_each(?2)) ORDER BY rowid");
  auto page = fetch_page<Item>(
      *pool_, "a",
      {.count_sql = "SELECT COUNT(*) FROM items WHERE company_id = ?1",
       .count_params = all.first(1),
       .page_sql = "SELECT * FROM items WHERE company_id = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3",
       .page_params = all},
      params, kTags);
  ASSERT_TRUE(page) << page.error().text();
  // The total covers the five items of company a, neither just the two on the page nor the item of
  // company b.
  EXPECT_EQ(page->total, 5);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].id, 3);
  EXPECT_EQ(page->items[0].tags, std::vector<Tag>{{"green"}});
  EXPECT_EQ(page->items[1].id, 2);
  // An item without tags keeps an empty list and stays on the page.
  EXPECT_TRUE(page->items[1].tags.empty());
}

TEST_F(FetchTest, DeleteUnusedRefusesWhileInUse) {
  ASSERT_TRUE(run(*pool_, "INSERT INTO items VALUES ('a', 4, 'x')"));
  ASSERT_TRUE(run(*pool_, "INSERT INTO tags VALUES ('a', 4, 'red'), ('a', 4, 'blue')"));
  // The same call is made before and after the tags go. The text "4" fills the first gap of the
  // message and the count the second, while the bound 4 picks the row in both statements.
  auto del = [&] {
    return delete_unused(*pool_, "SELECT COUNT(*) FROM tags WHERE company_id = ?1 AND item_id = ?2",
                         "Cannot delete item '{}': {} tags name it", "4",
                         "DELETE FROM items WHERE company_id = ?1 AND id = ?2", {"a", 4});
  };
  auto refused = del();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Validation error: Cannot delete item '4': 2 tags name it");
  EXPECT_EQ(items(), 1);
  ASSERT_TRUE(run(*pool_, "DELETE FROM tags"));
  // With the tags gone the count is 0, so the DELETE runs.
  EXPECT_TRUE(del());
  EXPECT_EQ(items(), 0);
}

TEST_F(FetchTest, FetchTextReadsOneNamedColumnAsADeclaredRecordDoes) {
  ASSERT_TRUE(run(*pool_, "INSERT INTO items VALUES ('a', 1, 'first')"));
  auto text = [&](std::string_view sql) { return fetch_text(*pool_, sql, "label", {"a"}); };
  auto found = text("SELECT name AS label FROM items WHERE company_id = ?1");
  ASSERT_TRUE(found) << found.error().text();
  // Two layers: the outer result tells whether the read worked, the inner optional whether a row
  // was found.
  EXPECT_EQ(*found, std::optional<std::string>("first"));
  // No item has id 9; an empty result is a success without a value, not an error.
  auto none = text("SELECT name AS label FROM items WHERE company_id = ?1 AND id = 9");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(none->has_value());
  // A NULL, a number or a missing column fails as the required text of a Tag does.
  for (std::string_view sql : {"SELECT NULL AS label FROM items WHERE company_id = ?1",
                               "SELECT id AS label FROM items WHERE company_id = ?1",
                               "SELECT name FROM items WHERE company_id = ?1"}) {
    auto bad = text(sql);
    // The same statement read as a Tag supplies the expected error, so its wording is not repeated
    // here.
    auto as_record = fetch_record<Tag>(*pool_, sql, {"a"});
    ASSERT_FALSE(bad) << sql;
    ASSERT_FALSE(as_record) << sql;
    EXPECT_EQ(bad.error().text(), as_record.error().text()) << sql;
  }
}

TEST_F(FetchTest, EachRecordStreamsTheRowsAsFetchRecordsReadsThem) {
  // The columns have no declared type, so SQLite converts nothing on insert and '10.50' stays a
  // text with its trailing zero.
  ASSERT_TRUE(pool_->execute_batch(
      "CREATE TABLE lines (n, amount, note);"
      "INSERT INTO lines VALUES (1, '10.50', 'rent'), (2, '-3', NULL), (3, '0.01', '');"));
  auto fetched = fetch_records<Line>(*pool_, "SELECT n, amount, note FROM lines ORDER BY n");
  ASSERT_TRUE(fetched) << fetched.error().text();
  ASSERT_EQ(fetched->size(), 3u);
  // Selected under other names: a streamed row's columns are taken by position.
  std::vector<Line> streamed;
  // The handler takes the line by value so that it can move it into the list; returning true asks
  // for the next row.
  auto st = each_record<Line>(*pool_, "SELECT n AS a, amount AS b, note AS c FROM lines ORDER BY n",
                              {}, [&](Line l) {
    streamed.push_back(std::move(l));
    return true;
  });
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(streamed, *fetched);
  EXPECT_EQ(streamed[0].amount.to_string(), "10.50");
  EXPECT_EQ(streamed[1].note, std::nullopt);
  EXPECT_EQ(streamed[2].note, std::optional<std::string>(""));

  // Views of the texts, read while the row is current.
  std::vector<std::pair<std::string, std::optional<std::string>>> texts;
  st = each_record<LineView>(*pool_, "SELECT n, amount, note FROM lines ORDER BY n", {},
                             [&](const LineView& l) {
                               // Builds owning strings from the views, so the list stays valid
                               // after the row has passed.
                               texts.emplace_back(l.amount, l.note);
                               return true;
                             });
  ASSERT_TRUE(st) << st.error().text();
  const std::vector<std::pair<std::string, std::optional<std::string>>> want{
      {"10.50", "rent"}, {"-3", std::nullopt}, {"0.01", ""}};
  EXPECT_EQ(texts, want);

  // Answering false stops the statement without an error.
  int seen = 0;
  // Rows 2 and 3 match, but the handler stops at the first, so it is called once.
  st = each_record<Line>(*pool_, "SELECT n, amount, note FROM lines WHERE n >= ?1 ORDER BY n", {2},
                         [&](const Line& l) {
                           EXPECT_EQ(l.n, 2);
                           ++seen;
                           return false;
                         });
  EXPECT_TRUE(st);
  EXPECT_EQ(seen, 1);

  auto failed = each_record<Line>(*pool_, "SELECT n, amount FROM no_such_table", {},
                                  [](const Line&) { return true; });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<core::DomainError::Storage>()) << failed.error().text();
}

// The bad row stands between two good ones, which shows both that earlier rows are delivered and
// that reading ends at the failure.
TEST_F(FetchTest, EachRecordFailsOnAnUnreadableColumnAsFetchRecordsDoes) {
  struct Case {
    const char* rows;  // the values of the second of two rows
    const char* error;
  };
  const Case cases[] = {
      {"('x', '1', NULL)", "column \"n\": mismatched types; expected INTEGER, found TEXT"},
      {"(2.5, '1', NULL)", "column \"n\": mismatched types; expected INTEGER, found REAL"},
      {"(2, NULL, NULL)", "column \"amount\": unexpected null; expected TEXT"},
      {"(2, 7, NULL)", "column \"amount\": mismatched types; expected TEXT, found INTEGER"},
      {"(2, X'31', NULL)", "column \"amount\": mismatched types; expected TEXT, found BLOB"},
      {"(2, 'ten', NULL)", "Invalid amount: "},
      {"(2, '1', 3)", "column \"note\": mismatched types; expected TEXT, found INTEGER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    // Rebuilt for each case with untyped columns, so a value keeps the storage class it is written
    // with.
    ASSERT_TRUE(pool_->execute_batch(std::string("DROP TABLE IF EXISTS lines;"
                                                 "CREATE TABLE lines (n, amount, note);"
                                                 "INSERT INTO lines VALUES (1, '1', NULL), ") +
                                     c.rows + ", (3, '1', NULL);"));
    // Ordered by insertion, not by n: SQLite sorts texts after numbers, so with ORDER BY n the row
    // with 'x' would come last and row 3 would be seen before the failure.
    constexpr std::string_view kSql = "SELECT n, amount, note FROM lines ORDER BY rowid";
    auto fetched = fetch_records<Line>(*pool_, kSql);
    ASSERT_FALSE(fetched);
    std::vector<std::int64_t> seen;
    auto st = each_record<Line>(*pool_, kSql, {}, [&](const Line& l) {
      seen.push_back(l.n);
      return true;
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(seen, std::vector<std::int64_t>{1});  // the rows before it, none after
    EXPECT_EQ(st.error().text(), fetched.error().text());
    // Holds for the unparsable amount as well: bad stored data counts as a storage failure, not as
    // a validation error.
    EXPECT_TRUE(st.error().is<core::DomainError::Storage>());
    EXPECT_NE(st.error().text().find(c.error), std::string::npos) << st.error().text();
    // A record of views judges the columns alike (its amount is not parsed).
    if (std::string_view(c.error).starts_with("column")) {
      auto viewed = each_record<LineView>(*pool_, kSql, {}, [](const LineView&) { return true; });
      ASSERT_FALSE(viewed);
      EXPECT_EQ(viewed.error().text(), fetched.error().text());
    }
  }
}

TEST(Paging, PageOffsetNeitherWrapsNorGoesNegative) {
  EXPECT_EQ(page_offset({.page = 1, .per_page = 50}), 0);
  EXPECT_EQ(page_offset({.page = 3, .per_page = 100}), 200);
  EXPECT_EQ(page_offset({.page = 0, .per_page = 50}), 0);
  // (4294967295 - 1) * 2 = 8589934588; a product in 32 bits would have wrapped to 4294967292.
  EXPECT_EQ(page_offset({.page = 4294967295u, .per_page = 2}), std::int64_t{8589934588});
  // 4294967294 * 4294967295 is about 1.8e19, beyond the signed 64-bit limit of about 9.2e18, so
  // the limit itself is returned.
  EXPECT_EQ(page_offset({.page = 4294967295u, .per_page = 4294967295u}),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace korvanta::db
