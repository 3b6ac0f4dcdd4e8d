/*
 * Runs the journal repository against a test database and checks both what its calls return and
 * what the table then holds. The cases cover listing order, the database's refusals, updates that
 * match nothing, and deletion while bookings exist.
 */
#include "journal/journal_repository.h"

#include <gtest/gtest.h>

#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::journal::storage {
namespace {

using testing::CompanyDatabase;

TEST(JournalRepository, InsertGetListInByteOrder) {
  CompanyDatabase db;
  auto& pool = db.pool();
  EXPECT_TRUE(list_journals(pool, "acme")->empty());
  // Inserted out of alphabetical order, so the sorted list below has to come from the query and
  // not from insertion order.
  for (auto id : {"VERKOOP", "BANK", "MEMO", "INKOOP"})
    ASSERT_TRUE(insert_journal(pool, Journal{"acme", id, id, JournalType::Memorial}));
  // The lower-case id is a journal of its own beside BANK and sorts after VERKOOP, since capitals
  // precede small letters in byte order.
  ASSERT_TRUE(insert_journal(pool, Journal{"acme", "bank", "kas", JournalType::Cash}));
  // The same id under another company is accepted, and must not show up in the list for acme.
  ASSERT_TRUE(insert_journal(pool, Journal{"other", "BANK", "Bank", JournalType::Bank}));

  auto list = list_journals(pool, "acme");
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& j : *list) ids.push_back(j.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"BANK", "INKOOP", "MEMO", "VERKOOP", "bank"}));

  ASSERT_TRUE(insert_journal(pool, Journal{"acme", "IN", "Inkoop", JournalType::Purchase}));
  EXPECT_EQ(db.text("SELECT journal_type FROM journals WHERE company_id = 'acme' AND id = 'IN'"),
            "Purchase");
  EXPECT_EQ(**get_journal(pool, "acme", "IN"),
            (Journal{"acme", "IN", "Inkoop", JournalType::Purchase}));
  // One dereference opens the result and leaves the optional, which is empty here: MEMO exists,
  // but ids are matched case-sensitively.
  EXPECT_FALSE(*get_journal(pool, "acme", "memo"));
}

TEST(JournalRepository, RefusalsAndUpdates) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_journal(pool, Journal{"acme", "MEMO", "Memoriaal", JournalType::Memorial}));
  auto dup = insert_journal(pool, Journal{"acme", "MEMO", "Ander", JournalType::Bank});
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().text().find("UNIQUE constraint failed"), std::string::npos);
  // The id MEMO is free under this company, so the refusal comes from the company reference and
  // not from the uniqueness of the key.
  auto ghost = insert_journal(pool, Journal{"ghost", "MEMO", "x", JournalType::Bank});
  ASSERT_FALSE(ghost);
  EXPECT_NE(ghost.error().text().find("company_id does not reference an existing company"),
            std::string::npos);

  // A fixed old creation time shows that the update changes the row in place: a delete and fresh
  // insert would lose it.
  db.exec("UPDATE journals SET created_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(update_journal(pool, Journal{"acme", "MEMO", "Memo", JournalType::Opening}));
  EXPECT_EQ(**get_journal(pool, "acme", "MEMO"),
            (Journal{"acme", "MEMO", "Memo", JournalType::Opening}));
  EXPECT_EQ(db.text("SELECT created_at FROM journals"), "2000-01-01 00:00:00");
  // Updating an unknown id succeeds without adding a row, as the count of one confirms.
  ASSERT_TRUE(update_journal(pool, Journal{"acme", "NONE", "x", JournalType::Bank}));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM journals"), 1);
}

TEST(JournalRepository, DeleteIsRefusedWhileBookingsUseTheJournal) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_journal(pool, Journal{"acme", "VERKOOP", "Verkoop", JournalType::Sales}));
  for (int i = 1; i <= 3; ++i)
    testing::seed_booking(pool, {.id = i, .journal = "VERKOOP", .date = "2024-01-01",
                                 .posted = i != 2});  // one of them held for approval
  auto refused = delete_journal(pool, "acme", "VERKOOP");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Validation error: Cannot delete journal 'VERKOOP': 3 transactions exist");
  EXPECT_TRUE(*get_journal(pool, "acme", "VERKOOP"));

  db.exec("DELETE FROM transactions");
  ASSERT_TRUE(delete_journal(pool, "acme", "VERKOOP"));
  EXPECT_FALSE(*get_journal(pool, "acme", "VERKOOP"));
  // Deleting again finds no bookings and no row, and still counts as success.
  EXPECT_TRUE(delete_journal(pool, "acme", "VERKOOP"));
}

}  // namespace
}  // namespace korvanta::journal::storage
