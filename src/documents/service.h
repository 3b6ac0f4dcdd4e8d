#pragma once
// Documents kept beside the books: stored in their row or in a file below the company's
// storage directory (chosen per upload by `document_storage`), listed, served and deleted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "documents/records.h"

namespace korvanta::http {
class FileBody;
}

namespace korvanta::documents {

// The largest document an upload takes (25 MiB); the receipt extraction takes no larger one.
inline constexpr std::size_t kMaxUploadBytes = 25 * 1024 * 1024;
inline constexpr std::string_view kTooLargeText = "error.upload.too_large|max_mb=25";

struct Upload {
  std::string company_id;
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  std::string_view data;
};

// Checks the format, stores the document in the mode the company's settings choose and writes
// the audit entry.
core::Result<UploadAnswer> store(db::Pool& pool, const Upload& upload);

core::Result<DocumentList> list(db::Executor& ex, std::string_view company_id,
                                std::optional<std::int64_t> transaction_id);

// A document's bytes: in memory for a row that holds them, an open file otherwise.
struct Content {
  std::string filename;
  std::string data;
  std::shared_ptr<const http::FileBody> file;
  // The first bytes, enough to tell the format.
  std::string head;
};
core::Result<Content> open(db::Executor& ex, std::string_view company_id,
                           std::string_view id);

core::Status remove(db::Executor& ex, std::string_view company_id, std::string_view id);

}  // namespace korvanta::documents
