#pragma once
// The web surface around the API: /docs-raw, the static user interface as fallback, and the six
// outer layers that fill in caching and browser-security headers a response lacks.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "http/layers.h"
#include "http/static_files.h"

namespace korvanta::http {

// STATIC_DIR, else "static" beside the executable when it exists, else the fixed fallback.
std::filesystem::path resolve_static_dir(const std::optional<std::filesystem::path>& exe_dir);
// DOCS_DIR, else "docs" beside the executable when it exists, else "docs".
std::filesystem::path resolve_docs_dir(const std::optional<std::filesystem::path>& exe_dir);
// The directory of the running executable, when the system tells.
std::optional<std::filesystem::path> executable_dir();

struct WebDirs {
  std::filesystem::path static_dir;
  std::filesystem::path docs_dir;
};

class WebApp {
 public:
  WebApp(std::shared_ptr<const Api> api, WebDirs dirs);
  WebApp(const WebApp&) = delete;  // the chain refers to this object
  WebApp& operator=(const WebApp&) = delete;
  Response handle(Request& req) const;
  // True for requests that no API route takes (static and documentation files): answering them
  // reads files only and never waits on the database.
  bool answers_inline(const Request& req) const;
  // The body limit for the request, and its refusal before the body is sent (Api::admit), the
  // refusal with the outer layers' headers.
  std::size_t body_limit(const Request& req) const;
  std::string spool_directory(const Request& req) const;
  std::optional<Response> admit(Request& req) const;
  // Api::refuse_unidentified with the outer layers' headers.
  std::optional<Response> refuse_unidentified(Request& req) const;

 private:
  std::shared_ptr<const Api> api_;
  WebDirs dirs_;
  std::unique_ptr<StaticDir> static_files_, docs_files_;
  std::vector<Layer> outer_;  // outermost first
  Handler chain_;
};

}  // namespace korvanta::http
