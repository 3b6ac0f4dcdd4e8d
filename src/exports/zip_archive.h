#pragma once
// The ZIP archives of the exports, written by libzip into a temporary file: every entry
// deflated at the default level with the fixed DOS time 1980-01-01 00:00, whatever the time of
// the export or the zone. Entries are spilled to temporary files once those in memory would hold
// more than a few megabytes, and files are read from disk only while the archive is written, so
// that memory stays small whatever the size of the company's data. The finished archive is a
// file, answered as a file body.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/response.h"

struct zip;
struct zip_source;

namespace korvanta::exports {

class ZipArchive {
 public:
  // Opens an empty archive in a new temporary directory. Storage "zip: {}" on failure.
  static core::Result<ZipArchive> open();
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  // Whether an entry of that name was added.
  bool has(std::string_view name) const;
  // Adds an entry with the bytes. Storage "zip: {}" when it cannot be started (a name already
  // in the archive among the reasons), "zip write: {}" when the bytes cannot be kept.
  core::Status add(std::string_view name, std::string bytes);
  // The next bytes of an entry given in pieces into the span, as many as fit; 0 at the end.
  using Pieces = std::function<core::Result<std::size_t>(std::span<char>)>;
  // Adds an entry of `size` bytes read piece by piece from `next` now: a small one is kept in
  // memory as add's bytes are, a larger one written to a spill file a piece at a time, so that
  // no more than a piece is held. `next`'s error is answered as it is; fewer or more bytes than
  // `size` are "zip write: {}".
  core::Status add_pieces(std::string_view name, std::uint64_t size, const Pieces& next);
  // Gives the entry `name`, added before, these bytes instead of its own: an entry written in
  // its place before what decides its text is known.
  core::Status replace(std::string_view name, std::string bytes);
  // Adds an entry whose bytes are the file at `path`, read when the archive is written; the
  // file must be readable now.
  core::Status add_file(std::string_view name, const std::string& path, std::uint64_t size);
  // Adds an entry whose bytes are a file an export has written (read from its start when the
  // archive is written).
  core::Status add_written(std::string_view name, const http::FileBody& file);
  // Writes the archive ("zip finish: {}") and hands over its file, removed once the last
  // holder lets go.
  core::Result<std::shared_ptr<const http::FileBody>> finish();

 private:
  ZipArchive(std::string dir, zip* archive) : dir_(std::move(dir)), zip_(archive) {}
  core::Status added(std::string_view name, ::zip_source* source);
  core::Result<::zip_source*> held_source(std::string bytes);
  std::string spill_path();
  std::string dir_;
  zip* zip_;
  int spills_ = 0;
  std::size_t held_ = 0;  // bytes of the entries kept in memory until the archive is written
};

// Every "/" and "\" of a file name replaced by "_".
std::string safe_entry_name(std::string_view file_name);
// The template with every "{year}" replaced by the year.
std::string fill_year(std::string_view text, std::int32_t year);

}  // namespace korvanta::exports
