#include "companies/company_purge.h"

#include <string>
#include <vector>

namespace korvanta::companies::storage {

namespace {

// Table names come from the database's own catalogue; quoting them keeps even an odd name a
// plain identifier.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

db::DbResult<void> delete_company_rows(db::Executor& ex, std::string_view company_id) {
  std::vector<std::string> purge;
  {
    // The catalogue and the column probes run before the transaction, so that the write lock
    // is held for the deletions only.
    auto conn = db::pin(ex);
    if (!conn) return std::unexpected(std::move(conn.error()));
    auto tables = (*conn)->fetch_all(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!tables) return std::unexpected(std::move(tables.error()));
    for (const auto& row : *tables) {
      auto name = row.text(0);
      if (!name) continue;
      // The company row goes last, by id; the audit log keeps the history of removed companies.
      if (*name == "companies" || *name == "audit_log") continue;
      auto probe = (*conn)->fetch_one(
          "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'", {*name});
      if (!probe) continue;
      auto n = probe->i64(0);
      if (n && *n > 0) purge.push_back(std::move(*name));
    }
  }

  auto tx = db::write_scope(ex);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Attachments have no company_id; they hang off the company's messages. Should this fail,
  // they still go with the messages through their cascade.
  (void)(*tx)->execute(
      "DELETE FROM mailbox_attachments WHERE message_id IN (SELECT id FROM mailbox_messages "
      "WHERE company_id = ?1)",
      {company_id});
  for (const auto& table : purge) {
    auto r = (*tx)->execute("DELETE FROM " + quote_identifier(table) + " WHERE company_id = ?1",
                         {company_id});
    if (!r) return std::unexpected(std::move(r.error()));  // rolled back as tx is dropped
  }
  auto r = (*tx)->execute("DELETE FROM companies WHERE id = ?1", {company_id});
  if (!r) return std::unexpected(std::move(r.error()));
  return tx->commit();
}

}  // namespace korvanta::companies::storage
