#include "workbench/memory_zip.h"

#include <zip.h>

namespace korvanta::workbench {
namespace {

// DOS date of 1980-01-01 (years since 1980, month, day) and the time 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// A plain file readable by all, in the high half of the external attributes (Unix host).
constexpr zip_uint32_t kPlainFileMode = 0100644u << 16;

std::string error_text(zip_error_t* e) {
  std::string text = zip_error_strerror(e);
  zip_error_fini(e);
  return text;
}

// libzip's refusal; the text is libzip's own.
core::DomainError zip_fault(std::string text) {
  return core::DomainError::internal(std::move(text));
}

}  // namespace

core::Result<MemoryZip> MemoryZip::open() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) return core::fail(zip_fault(error_text(&error)));
  // Our own reference keeps the buffer when the archive is closed, to read its bytes.
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    zip_source_free(source);
    return core::fail(zip_fault(error_text(&error)));
  }
  zip_error_fini(&error);
  return MemoryZip(source, archive);
}

MemoryZip::MemoryZip(MemoryZip&& o) noexcept : source_(o.source_), zip_(o.zip_) {
  o.source_ = nullptr;
  o.zip_ = nullptr;
}

MemoryZip::~MemoryZip() {
  if (zip_ != nullptr) zip_discard(zip_);
  if (source_ != nullptr) zip_source_free(source_);
}

core::Status MemoryZip::reopen() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_keep(source_);
  zip_ = zip_open_from_source(source_, ZIP_CREATE, &error);
  if (zip_ == nullptr) {
    zip_source_free(source_);
    return core::fail(zip_fault(error_text(&error)));
  }
  zip_error_fini(&error);
  return {};
}

std::expected<void, MemoryZip::Fault> MemoryZip::add(std::string_view name, std::string_view bytes) {
  if (zip_ == nullptr) return std::unexpected(Fault{Fault::Kind::Write, "archive is closed"});
  // The caller's bytes are read while the archive is written below, and not kept after.
  zip_source_t* data = zip_source_buffer(zip_, bytes.data(), bytes.size(), 0);
  if (data == nullptr) return std::unexpected(Fault{Fault::Kind::Write, zip_strerror(zip_)});
  const std::string entry(name);
  const zip_int64_t added = zip_file_add(zip_, entry.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (added < 0) {
    zip_source_free(data);
    return std::unexpected(Fault{Fault::Kind::Entry, zip_strerror(zip_)});
  }
  const auto index = static_cast<zip_uint64_t>(added);
  auto undo = [&](Fault::Kind kind) {
    Fault f{kind, zip_strerror(zip_)};
    zip_delete(zip_, index);
    return std::unexpected(std::move(f));
  };
  if (zip_set_file_compression(zip_, index, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(zip_, index, kDosTime, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(zip_, index, 0, ZIP_OPSYS_UNIX, kPlainFileMode) != 0)
    return undo(Fault::Kind::Entry);
  // Closing writes the entry deflated into the buffer (the earlier ones are copied as they
  // are); a failed close leaves the archive open and unchanged.
  if (zip_close(zip_) != 0) return undo(Fault::Kind::Write);
  zip_ = nullptr;
  if (auto r = reopen(); !r) return std::unexpected(Fault{Fault::Kind::Write, r.error().text()});
  return {};
}

core::Result<std::string> MemoryZip::finish() {
  if (zip_ == nullptr) return core::fail(zip_fault("archive is closed"));
  if (zip_close(zip_) != 0) return core::fail(zip_fault(zip_strerror(zip_)));
  zip_ = nullptr;
  std::string out;
  if (zip_source_open(source_) != 0)
    return core::fail(zip_fault(zip_error_strerror(zip_source_error(source_))));
  zip_source_seek(source_, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(source_);
  zip_source_seek(source_, 0, SEEK_SET);
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size));
    const zip_int64_t n = zip_source_read(source_, out.data(), static_cast<zip_uint64_t>(size));
    if (n != size) {
      std::string text = zip_error_strerror(zip_source_error(source_));
      zip_source_close(source_);
      return core::fail(zip_fault(std::move(text)));
    }
  }
  zip_source_close(source_);
  return out;
}

}  // namespace korvanta::workbench
