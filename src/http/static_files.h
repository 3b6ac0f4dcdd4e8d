#pragma once
// Files of one directory by request path, confined to that directory.

#include <filesystem>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

// Serves path (raw, percent-encoded, starting with "/") from root: a directory serves its
// index.html, a missing or refused path answers 404, methods other than GET and HEAD 405.
// Paths with "..", NUL, backslashes or an escaping symlink never leave the root.
Response serve_static(const std::filesystem::path& root, std::string_view path,
                      const Request& req);

// Content type by file extension ("application/octet-stream" when unknown).
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace korvanta::http
