#pragma once
// The statements on `documents`. Every statement names the company.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "documents/records.h"

namespace korvanta::documents {

struct NewDocument {
  std::string id;
  std::string company_id;
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  std::string_view data;  // empty in file mode
  std::int64_t size_bytes = 0;
  std::optional<std::string> storage_path;
};

// A document as the download serves it.
struct StoredContent {
  std::string filename;
  std::string mime_type;
  std::string data;  // the row's bytes; empty for a document kept in a file
  std::optional<std::string> storage_path;
};

core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id);
core::Status insert_document(db::Executor& ex, const NewDocument& doc);
// The documents that have an id (the schema lets another writer leave it NULL), newest first.
core::Result<std::vector<DocumentItem>> list_documents(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::optional<std::int64_t> transaction_id);
// The documents of the same list that have no id.
core::Result<std::int64_t> count_documents_without_id(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::optional<std::int64_t> transaction_id);
core::Result<std::optional<StoredContent>> fetch_content(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view id);
core::Result<std::optional<StoredLocation>> fetch_location(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::string_view id);
core::Status delete_document(db::Executor& ex, std::string_view company_id, std::string_view id);

}  // namespace korvanta::documents
