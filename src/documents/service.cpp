#include "documents/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "documents/file_names.h"
#include "documents/repository.h"
#include "http/response.h"

namespace korvanta::documents {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeadBytes = 12;  // the longest signature test

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

core::DomainError storage(std::string_view prefix, std::string_view detail) {
  return core::DomainError::storage(std::string(prefix) + std::string(detail));
}

// The path made absolute and canonical as far as it exists, without a trailing separator.
fs::path canonical_dir(const fs::path& p, std::error_code& ec) {
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (!c.has_filename() && c.has_parent_path() && c != c.root_path()) c = c.parent_path();
  return c;
}

// Whether `dir` lies below `base` (not `base` itself), both canonical.
bool strictly_below(const fs::path& base, const fs::path& dir) {
  const fs::path rel = dir.lexically_relative(base);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// The file's directory for the company: the base joined with the company id, which must stay
// inside the base once symbolic links and "." and ".." are resolved (an administrator names
// companies, but a name is no path).
core::Result<fs::path> company_dir(std::string_view base, std::string_view company_id) {
  fs::path dir = fs::path(base) / fs::path(company_id);
  std::error_code ec;
  const fs::path canon_base = canonical_dir(base, ec);
  if (ec) return core::fail(storage("Cannot create storage dir: ", ec.message()));
  const fs::path canon_dir = canonical_dir(dir, ec);
  if (ec) return core::fail(storage("Cannot create storage dir: ", ec.message()));
  if (company_id.find('\0') != std::string_view::npos || !strictly_below(canon_base, canon_dir))
    return core::fail(storage("Cannot create storage dir: ",
                              "the company's directory lies outside the storage directory"));
  fs::create_directories(dir, ec);
  if (ec) return core::fail(storage("Cannot create storage dir: ", ec.message()));
  return dir;
}

// Writes the bytes to a new file (never one that exists) and flushes them to disk.
core::Status write_new_file(const fs::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd < 0) return core::fail(storage("Failed to write file: ", errno_text(errno)));
  std::size_t done = 0;
  int err = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(path.c_str());
    return core::fail(storage("Failed to write file: ", errno_text(err)));
  }
  return {};
}

// File mode: the bytes go to a temporary name beside their final one and take the final name
// only while the row's insert is open, so that a refused insert leaves no file behind and a
// stored row never points at a half-written one.
core::Status store_in_file(db::Pool& pool, NewDocument doc, std::string_view data) {
  KORVANTA_TRY(exists, company_exists(pool, doc.company_id));
  // Answered alike whether the company trigger or this check before a file is written finds it.
  if (!exists)
    return core::fail(
        db::constraint_error(db::Constraint::Company, std::string(db::kMissingCompanyText)));
  const std::string base = db::get_setting(pool, doc.company_id, "document_storage_path",
                                           "./data/documents/");
  KORVANTA_TRY(dir, company_dir(base, doc.company_id));
  const std::string name = doc.id + "_" + storage_name(doc.filename);
  const fs::path final_path = dir / name;
  const fs::path temp_path = dir / ("." + doc.id + ".part");
  KORVANTA_CHECK(write_new_file(temp_path, data));
  doc.storage_path = final_path.string();

  auto scope = pool.begin_immediate();
  if (!scope) {
    ::unlink(temp_path.c_str());
    return core::fail(db::to_storage_error(std::move(scope.error())));
  }
  if (auto ok = insert_document(*scope, doc); !ok) {
    ::unlink(temp_path.c_str());
    return ok;
  }
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_path.c_str());
    return core::fail(storage("Failed to write file: ", errno_text(err)));
  }
  if (auto done = scope->commit(); !done) {
    ::unlink(final_path.c_str());
    return core::fail(db::to_storage_error(std::move(done.error())));
  }
  return {};
}

std::shared_ptr<spdlog::logger> doc_log() {
  static auto logger = core::logger("korvanta::documents");
  return logger;
}

}  // namespace

core::Result<UploadAnswer> store(db::Pool& pool, const Upload& upload) {
  if (upload.data.size() > kMaxUploadBytes)
    return core::fail(core::DomainError::validation(std::string(kTooLargeText)));
  if (!check_upload_signature(upload.data))
    return core::fail(core::DomainError::validation("error.upload.unsupported_format"));

  NewDocument doc{core::new_uuid_v4(),
                  upload.company_id,
                  upload.transaction_id,
                  upload.filename,
                  upload.mime_type,
                  {},
                  static_cast<std::int64_t>(upload.data.size()),
                  std::nullopt};
  // Exactly "filesystem": any other spelling keeps the bytes in the row.
  if (db::get_setting(pool, upload.company_id, "document_storage", "database") == "filesystem") {
    KORVANTA_CHECK(store_in_file(pool, doc, upload.data));
  } else {
    doc.data = upload.data;
    KORVANTA_TRY(scope, db::storage_result(pool.begin_immediate()));
    KORVANTA_CHECK(insert_document(scope, doc));
    KORVANTA_CHECK(db::storage_status(scope.commit()));
  }
  audit::write_entry(pool, upload.company_id, "upload", "document", doc.id, upload.filename);
  return UploadAnswer{"uploaded", doc.id, upload.filename, doc.size_bytes};
}

core::Result<DocumentList> list(db::Executor& ex, std::string_view company_id,
                                std::optional<std::int64_t> transaction_id) {
  KORVANTA_TRY(items, list_documents(ex, company_id, transaction_id));
  // A row without an id cannot be opened or deleted by its id: it is left out of the list,
  // which the log says, rather than failing the list of every other document.
  KORVANTA_TRY(without_id, count_documents_without_id(ex, company_id, transaction_id));
  if (without_id > 0)
    doc_log()->warn("{} documents of company {} left out of the list: they have no id",
                    without_id, company_id);
  // Rows stored before names were made valid UTF-8 (or by another writer) are answered with
  // replacement characters rather than not at all.
  for (auto& item : items) {
    if (!core::is_valid_utf8(item.filename)) item.filename = core::utf8_lossy(item.filename);
    if (!core::is_valid_utf8(item.mime_type)) item.mime_type = core::utf8_lossy(item.mime_type);
  }
  return DocumentList{std::move(items)};
}

core::Result<Content> open(db::Executor& ex, std::string_view company_id,
                           std::string_view id) {
  KORVANTA_TRY(stored, fetch_content(ex, company_id, id));
  if (!stored) return core::fail(core::DomainError::not_found("Document", std::string(id)));
  Content out;
  out.filename = std::move(stored->filename);
  if (!stored->storage_path) {
    out.data = std::move(stored->data);
    out.head = out.data.substr(0, kHeadBytes);
    return out;
  }
  const int fd = ::open(stored->storage_path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(storage("Failed to read document file: ", errno_text(errno)));
  struct stat st {};
  const int err = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EISDIR : 0;
  if (err) {
    ::close(fd);
    return core::fail(storage("Failed to read document file: ", errno_text(err)));
  }
  // The body now owns the descriptor; the server reads the file while it sends it.
  out.file = std::make_shared<http::FileBody>(fd, static_cast<std::uint64_t>(st.st_size));
  char head[kHeadBytes];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) return core::fail(storage("Failed to read document file: ", errno_text(errno)));
  out.head.assign(head, static_cast<std::size_t>(n));
  return out;
}

core::Status remove(db::Executor& ex, std::string_view company_id, std::string_view id) {
  KORVANTA_TRY(location, fetch_location(ex, company_id, id));
  if (!location) return core::fail(core::DomainError::not_found("Document", std::string(id)));
  if (location->storage_path && ::unlink(location->storage_path->c_str()) != 0)
    doc_log()->warn("Failed to delete document file {}: {}", *location->storage_path,
                errno_text(errno));
  return delete_document(ex, company_id, id);
}

}  // namespace korvanta::documents
