#include "journal/journal_repository.h"

#include <fmt/format.h>

namespace korvanta::journal::storage {

core::Result<std::optional<db::records::Journal>> get_journal(const db::Pool& pool,
                                                              std::string_view company_id,
                                                              std::string_view id) {
  KORVANTA_TRY(row,
               db::storage_result(pool.fetch_optional(
                   "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  if (!row) return std::optional<db::records::Journal>{};
  KORVANTA_TRY(journal, db::records::row_to_journal(*row));
  return std::optional<db::records::Journal>(std::move(journal));
}

core::Result<std::vector<db::records::Journal>> list_journals(const db::Pool& pool,
                                                              std::string_view company_id) {
  KORVANTA_TRY(rows,
               db::storage_result(pool.fetch_all(
                   "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id", {company_id})));
  return db::records::map_rows<db::records::Journal>(rows, db::records::row_to_journal);
}

core::Status insert_journal(const db::Pool& pool, const db::records::Journal& j) {
  return db::storage_status(pool.execute(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)",
      {j.company_id, j.id, j.description, db::records::to_text(j.journal_type)}));
}

core::Status update_journal(const db::Pool& pool, const db::records::Journal& j) {
  return db::storage_status(pool.execute(
      "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2",
      {j.company_id, j.id, j.description, db::records::to_text(j.journal_type)}));
}

core::Status delete_journal(const db::Pool& pool, std::string_view company_id,
                            std::string_view id) {
  // One write lock over the use count and the delete: a booking stored in between is caught.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(
      uses, db::fetch_count(
                tx, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2",
                {company_id, id}));
  if (uses > 0)
    return core::fail(core::DomainError::validation(
        fmt::format("Cannot delete journal '{}': {} transactions exist", id, uses)));
  KORVANTA_CHECK(db::storage_status(
      tx.execute("DELETE FROM journals WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::journal::storage
