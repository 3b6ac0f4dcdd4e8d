#include <gtest/gtest.h>

#include "companies/company_repository.h"
#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::companies::storage {
namespace {

using testing::CompanyDatabase;

// Rows of one company across the areas a purge must reach, including cascades that depend
// on the order of the deletions (analysis tags before their dimensions).
void fill(const CompanyDatabase& db, const std::string& c) {
  auto exec = [&](std::string_view sql) { db.exec(sql, {c}); };
  exec(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, 'MEMO', "
      "'Memo', 'Memorial')");
  exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, "
      "'1000', 'Kas', 'Balance')");
  exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Oakwood')");
  exec(
      "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES (?1, "
      "'R1', 'NL01')");
  testing::seed_booking(db.pool(), {.company = c, .id = 1, .date = "2024-01-01",
                                    .lines = {{.account = "1000", .amount = "1", .relation = "R1"}}});
  exec("INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', 1)");
  exec(
      "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d-' || ?1, ?1, "
      "'KP', 'Kostenplaats')");
  exec(
      "INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v-' || "
      "?1, ?1, 'd-' || ?1, 'N', 'Noord')");
  exec(
      "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, "
      "dimension_id, value_id) VALUES (?1, 1, 1, 'd-' || ?1, 'v-' || ?1)");
  exec(
      "INSERT INTO settings (company_id, key, value) VALUES (?1, 'fiscal_year_start_month', "
      "'1')");
  exec("INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-' || ?1, ?1, 'Admin', 1)");
  exec("INSERT INTO user_companies (user_id, company_id) VALUES ('u1', ?1)");
  exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, 'u1', 'g-' || ?1)");
  exec(
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES (?1, 7, "
      "'2024-01-01 10:00:00')");
  exec(
      "INSERT INTO mailbox_attachments (message_id, filename, bytes) SELECT id, 'bon.pdf', "
      "x'25504446' FROM mailbox_messages WHERE company_id = ?1");
  exec(
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES (?1, 'create', "
      "'journal', 'MEMO')");
}

// Rows of the company in every table with a company_id, except the audit log.
std::int64_t rows_left(const CompanyDatabase& db, const std::string& c) {
  auto tables = db.pool().fetch_all(
      "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' "
      "AND m.name <> 'audit_log' AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE "
      "name = 'company_id')");
  if (!tables) throw std::runtime_error(tables.error().text());
  std::int64_t n = 0;
  for (const auto& row : *tables) {
    std::string name = *row.text(0);
    std::string quoted = "\"";
    for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    n += db.count("SELECT COUNT(*) FROM " + quoted + "\" WHERE company_id = ?1", {c});
  }
  return n;
}

class CompanyPurge : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', "
        "'piet', 'h', 'Piet', 'Boekhouder')");
    // A table of a later script, one whose name only resembles an exempt one, and one whose
    // name needs quoting.
    auto conn = db.pool().acquire();
    ASSERT_TRUE(
        conn->execute_batch("CREATE TABLE later_notes (company_id TEXT NOT NULL, note TEXT);"
                            "CREATE TABLE Audit_Log_Copy (company_id TEXT NOT NULL);"
                            "CREATE TABLE \"odd \"\"name\" (company_id TEXT NOT NULL);"));
    for (std::string c : {"acme", "other"}) {
      fill(db, c);
      for (auto table : {"later_notes", "Audit_Log_Copy", "\"odd \"\"name\""})
        db.exec(std::string("INSERT INTO ") + table + " (company_id) VALUES (?1)", {c});
    }
    // A scenario copied from acme is a company of its own.
    db.exec(
        "INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES "
        "('acme-scenario', 'Wat als', 'acme', 1)");
    fill(db, "acme-scenario");
  }
  CompanyDatabase db;
};

TEST_F(CompanyPurge, RemovesEveryRowOfTheCompanyButTheAuditLog) {
  const auto before_other = rows_left(db, "other");
  ASSERT_GT(rows_left(db, "acme"), 10);
  auto r = delete_company_rows(db.pool(), "acme");
  ASSERT_TRUE(r) << r.error().text();

  EXPECT_EQ(rows_left(db, "acme"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM mailbox_attachments"), 2);  // other's and scenario's
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users WHERE id = 'u1'"), 1);
  EXPECT_EQ(rows_left(db, "other"), before_other);
  EXPECT_EQ(rows_left(db, "acme-scenario"), before_other - 3);  // no rows in the three extras
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM companies WHERE id = 'acme-scenario'"), 1);
  // Its id stays known as removed, so that the rows of its last changes, the purge's own among
  // them, still reach the audit log.
  EXPECT_TRUE(db.pool().execute(
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('acme', 'POST', "
      "'companies', 'purge')"));

  // Again, and for a company that never existed: nothing to do, success.
  EXPECT_TRUE(delete_company_rows(db.pool(), "acme"));
  EXPECT_TRUE(delete_company_rows(db.pool(), "nobody"));
  EXPECT_EQ(rows_left(db, "other"), before_other);
  EXPECT_EQ(db.text("SELECT group_concat(id) FROM removed_companies"), "acme");
}

TEST_F(CompanyPurge, OneFailingDeletionLeavesEverythingInPlace) {
  auto conn = db.pool().acquire();
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TRIGGER later_notes_keep BEFORE DELETE ON later_notes BEGIN SELECT "
      "RAISE(ABORT, 'notes are kept'); END;"));
  conn = std::unexpected(db::DbError{});  // hand the connection back
  const auto before = rows_left(db, "acme");

  auto r = delete_company_rows(db.pool(), "acme");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("notes are kept"), std::string::npos);
  EXPECT_EQ(rows_left(db, "acme"), before);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM companies WHERE id = 'acme'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM mailbox_attachments"), 3);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM removed_companies"), 0);
}

}  // namespace
}  // namespace korvanta::companies::storage
