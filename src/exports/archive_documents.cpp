#include "exports/archive_documents.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/blob_reader.h"
#include "exports/bundle.h"

namespace korvanta::exports {

namespace {

std::shared_ptr<spdlog::logger> documents_log() {
  static auto logger = core::logger("korvanta::exports");
  return logger;
}

// The reason as the archive names it: the error's own text, without the kind before it.
std::string reason_of(const core::DomainError& e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>()) return s->text;
  if (const auto* x = e.get_if<core::DomainError::Export>()) return x->text;
  return e.text();
}

}  // namespace

core::Result<std::uint64_t> ArchiveDocuments::put(const storage::DocumentView& doc,
                                                  const std::string& name) {
  // A row without an id has no name in the archive; it is named among the left out instead.
  if (!doc.key) return core::fail(core::DomainError::export_error("the document has no id"));
  // Two documents of one key with the same cleaned name: the first one read goes in.
  if (zip_.has(name))
    return core::fail(core::DomainError::export_error(
        "an earlier document has the same entry name in the archive"));
  if (doc.storage_path) {
    KORVANTA_TRY(file, confined_document_file(ex_, company_id_, *doc.storage_path));
    KORVANTA_CHECK(zip_.add_file(name, file.path, file.size));
    return file.size;
  }
  if (!doc.row_id) {
    KORVANTA_CHECK(zip_.add(name, std::string()));
    return std::uint64_t{0};
  }
  KORVANTA_TRY(reader, storage::document_bytes(ex_, *doc.row_id));
  const std::uint64_t size = reader.size();
  KORVANTA_CHECK(zip_.add_pieces(name, size, [&](std::span<char> into) -> core::Result<std::size_t> {
    auto n = reader.read(into);
    if (!n) return core::fail(db::to_storage_error(n.error()));
    return *n;
  }));
  return size;
}

void ArchiveDocuments::add(const storage::DocumentView& doc, const std::string& entry_name) {
  auto added = put(doc, entry_name);
  if (added) {
    total_ += *added;
    return;
  }
  LeftOut out{doc.key, std::string(doc.file_name), reason_of(added.error())};
  documents_log()->warn("document left out of the archive: {} {}: {}",
                        out.key.value_or("(no id)"), out.file_name, out.reason);
  left_out_.push_back(std::move(out));
}

}  // namespace korvanta::exports
