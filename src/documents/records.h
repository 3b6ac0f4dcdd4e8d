/*
 * Declares the answer structs and ties their members to JSON names and, where they are read from a
 * query, to column names. DocumentItem has both schemas, so a fetched row goes into the list
 * answer without conversion, while StoredLocation has only a row schema. A new member has to be
 * added to each schema of its struct to be written or read.
 */
#pragma once
// The answers of the document routes, and the rows they are read from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::documents {

// The size goes out as `size` here but as `size_bytes` in a list item.
struct UploadAnswer {
  std::string status;
  std::string id;
  std::string filename;
  std::int64_t size = 0;
};

// One document of the list; its bytes are never read for it.
struct DocumentItem {
  std::string id;
  // Empty when the row's column is NULL.
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  // Taken from its own column and not measured: a document kept in a file has an empty blob but
  // still shows the size its row was inserted with.
  std::int64_t size_bytes = 0;
  std::string uploaded_at;
};

// An object around the array; without documents `items` is empty.
struct DocumentList {
  std::vector<DocumentItem> items;
};

struct DeleteAnswer {
  std::string status;
};

// Where a document's bytes are: in the row (storage_path none) or in the file it names.
struct StoredLocation {
  std::optional<std::string> storage_path;
};

}  // namespace korvanta::documents

namespace korvanta {

template <>
inline constexpr auto json::schema<documents::UploadAnswer> = json::record(
    "UploadAnswer", json::req(&documents::UploadAnswer::status, "status"),
    json::req(&documents::UploadAnswer::id, "id"),
    json::req(&documents::UploadAnswer::filename, "filename"),
    json::req(&documents::UploadAnswer::size, "size"));
template <>
inline constexpr auto json::schema<documents::DocumentItem> = json::record(
    "DocumentItem", json::req(&documents::DocumentItem::id, "id"),
    json::opt(&documents::DocumentItem::transaction_id, "transaction_id"),
    json::req(&documents::DocumentItem::filename, "filename"),
    json::req(&documents::DocumentItem::mime_type, "mime_type"),
    json::req(&documents::DocumentItem::size_bytes, "size_bytes"),
    json::req(&documents::DocumentItem::uploaded_at, "uploaded_at"));
template <>
inline constexpr auto json::schema<documents::DocumentList> =
    json::record("DocumentList", json::req(&documents::DocumentList::items, "items"));
template <>
inline constexpr auto json::schema<documents::DeleteAnswer> =
    json::record("DeleteAnswer", json::req(&documents::DeleteAnswer::status, "status"));

// The names must match the columns list_documents selects. `id` can be required because that query
// leaves out the rows where it is NULL.
template <>
inline constexpr auto db::row_schema<documents::DocumentItem> =
    db::row(db::req(&documents::DocumentItem::id, "id"),
            db::opt(&documents::DocumentItem::transaction_id, "transaction_id"),
            db::req(&documents::DocumentItem::filename, "filename"),
            db::req(&documents::DocumentItem::mime_type, "mime_type"),
            db::req(&documents::DocumentItem::size_bytes, "size_bytes"),
            db::req(&documents::DocumentItem::uploaded_at, "uploaded_at"));
// fetch_location wraps this in a second optional: no row gives an empty outer one, a NULL path an
// empty inner one, so a missing document and one kept in its row stay apart.
template <>
inline constexpr auto db::row_schema<documents::StoredLocation> =
    db::row(db::opt(&documents::StoredLocation::storage_path, "storage_path"));

}  // namespace korvanta
