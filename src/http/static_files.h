#pragma once
// Files of one directory by request path, confined to that directory.

#include <filesystem>
#include <memory>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

// Serves request paths (raw, percent-encoded, starting with "/") from one directory: a directory
// serves its index.html, a missing or refused path answers 404, methods other than GET and HEAD
// 405. Paths with "..", NUL, backslashes or an escaping symlink never leave the root.
//
// Every request opens the file again, so a replaced file is served at once; the bytes (and their
// compressed forms) of small files are kept while the file's identity, size and times are
// unchanged, so that an unchanged file is neither read nor compressed again.
class StaticDir {
 public:
  explicit StaticDir(std::filesystem::path root);
  ~StaticDir();
  StaticDir(const StaticDir&) = delete;
  StaticDir& operator=(const StaticDir&) = delete;

  // With compress, the body is sent in the best encoding the request accepts (when it qualifies).
  Response serve(std::string_view path, const Request& req, bool compress) const;

  struct Cache;

 private:
  std::filesystem::path root_;
  std::unique_ptr<Cache> cache_;
};

// Content type by file extension ("application/octet-stream" when unknown).
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace korvanta::http
