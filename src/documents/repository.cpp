#include "documents/repository.h"

#include <algorithm>

#include "db/blob_writer.h"
#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::documents {
namespace {

// The stored bytes of a document not kept in a file. Rows of other writers may hold NULL (no
// bytes) or a text (its bytes) here; a file-mode row's blob is empty and is not read.
core::Status read_stored_bytes(const db::Row& row, StoredContent& out) {
  if (out.storage_path) return {};
  const auto data = row.index_of("data");
  if (!data || row.is_null(*data)) return {};
  if (auto blob = row.blob(*data)) {
    out.data.assign(blob->bytes.begin(), blob->bytes.end());
    return {};
  }
  KORVANTA_TRY(text, db::storage_result(row.text(*data)));
  out.data = std::move(text);
  return {};
}

}  // namespace
}  // namespace korvanta::documents

namespace korvanta {
template <>
inline constexpr auto db::row_schema<documents::StoredContent> =
    db::row(db::req(&documents::StoredContent::filename, "filename"),
            db::req(&documents::StoredContent::mime_type, "mime_type"),
            db::opt(&documents::StoredContent::storage_path, "storage_path"),
            db::custom(&documents::read_stored_bytes));
}  // namespace korvanta

namespace korvanta::documents {

core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(n, db::fetch_count(ex, "SELECT COUNT(*) FROM companies WHERE id = ?1",
                                  {company_id}));
  return n > 0;
}

// The row is inserted with room for its bytes, which are then copied into it straight from the
// request: binding them would copy a document of up to 25 MiB twice more. Needs an executor with
// a connection of its own (a transaction, so that a failed copy leaves no row).
core::Status insert_document(db::Executor& ex, const NewDocument& doc) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO documents (id, company_id, transaction_id, filename, "
                        "mime_type, size_bytes, data, storage_path) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, zeroblob(0), ?7) "
                        "RETURNING rowid AS row_id",
                        {doc.id, doc.company_id, doc.transaction_id, doc.filename, doc.mime_type,
                         doc.size_bytes, doc.storage_path})));
  if (doc.data.empty()) return {};
  KORVANTA_TRY(rowid, db::storage_result(row.i64("row_id")));
  // Sized apart from the insert: the company trigger would otherwise be handed the whole blob.
  KORVANTA_CHECK(db::run(ex, "UPDATE documents SET data = zeroblob(?1) WHERE rowid = ?2",
                         {static_cast<std::int64_t>(doc.data.size()), rowid}));
  return db::storage_status(db::write_blob(ex, "documents", "data", rowid, doc.data));
}

core::Result<std::vector<DocumentItem>> list_documents(
    db::Executor& ex, std::string_view company_id, std::optional<std::int64_t> transaction_id) {
  return db::fetch_records<DocumentItem>(
      ex,
      "SELECT id, transaction_id, filename, mime_type, size_bytes, uploaded_at FROM documents "
      "WHERE company_id = ?1 AND (?2 = 0 OR transaction_id = ?3) AND id IS NOT NULL ORDER BY "
      "uploaded_at DESC",
      {company_id, transaction_id.has_value(), transaction_id});
}

core::Result<std::int64_t> count_documents_without_id(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::optional<std::int64_t> transaction_id) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM documents WHERE company_id = ?1 AND (?2 = 0 OR "
                         "transaction_id = ?3) AND id IS NULL",
                         {company_id, transaction_id.has_value(), transaction_id});
}

core::Result<std::optional<StoredContent>> fetch_content(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view id) {
  return db::fetch_record<StoredContent>(ex,
                                         "SELECT filename, mime_type, data, storage_path FROM "
                                         "documents WHERE id = ?1 AND company_id = ?2",
                                         {id, company_id});
}

core::Result<std::optional<StoredLocation>> fetch_location(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::string_view id) {
  return db::fetch_record<StoredLocation>(
      ex, "SELECT storage_path FROM documents WHERE id = ?1 AND company_id = ?2",
      {id, company_id});
}

core::Status delete_document(db::Executor& ex, std::string_view company_id,
                             std::string_view id) {
  return db::run(ex, "DELETE FROM documents WHERE id = ?1 AND company_id = ?2",
                 {id, company_id});
}

}  // namespace korvanta::documents
