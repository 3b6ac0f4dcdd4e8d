#include "http/web.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/text.h"

namespace korvanta::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDocsPrefix = "/docs-raw";
constexpr std::string_view kApiPrefix = "/api";

fs::path resolve_dir(const char* env, std::string_view beside_name, std::string_view fallback,
                     const std::optional<fs::path>& exe_dir) {
  // A set value is taken as it stands, unless it is not valid UTF-8 (then it counts as unset).
  if (const char* v = std::getenv(env); v && core::is_valid_utf8(v)) return fs::path(v);
  if (exe_dir) {
    std::error_code ec;
    fs::path beside = *exe_dir / std::string(beside_name);
    if (fs::exists(beside, ec)) return beside;
  }
  return fs::path(std::string(fallback));
}

}  // namespace

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

fs::path resolve_static_dir(const std::optional<fs::path>& exe_dir) {
  return resolve_dir("STATIC_DIR", "static", "crates/korvanta-web/static", exe_dir);
}

fs::path resolve_docs_dir(const std::optional<fs::path>& exe_dir) {
  return resolve_dir("DOCS_DIR", "docs", "docs", exe_dir);
}

WebApp::WebApp(std::shared_ptr<const Api> api, WebDirs dirs)
    : api_(std::move(api)),
      dirs_(std::move(dirs)),
      static_files_(std::make_unique<StaticDir>(dirs_.static_dir)),
      docs_files_(std::make_unique<StaticDir>(dirs_.docs_dir)) {
  Handler inner = [this](Request& req) -> Response {
    if (api_) {
      if (auto res = api_->handle(req)) return std::move(*res);
    }
    std::string_view path = req.path();
    if (path == kDocsPrefix || (path.starts_with(kDocsPrefix) && path[kDocsPrefix.size()] == '/')) {
      std::string_view sub = path.substr(kDocsPrefix.size());
      return docs_files_->serve(sub.empty() ? "/" : sub, req, true);
    }
    Response res = static_files_->serve(path, req, true);
    // A file that could not be opened for want of resources is no answer to keep: a browser
    // would hold the failure for five minutes. Below the API no answer is kept either: a path
    // that is missing today may be a route after an update.
    const bool api_path = path == kApiPrefix || path.starts_with(std::string(kApiPrefix) + "/");
    if (res.status() != 503 && !api_path)
      res.set_header("cache-control", "public, max-age=300, must-revalidate");
    return res;
  };
  // One layer, adding the headers in the order they appear in the answer.
  outer_ = {headers_if_absent_layer({
      {"cache-control", "no-cache, no-store, must-revalidate"},
      {"content-security-policy",
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
       "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; media-src 'self' "
       "blob:; connect-src 'self'; frame-ancestors 'none'; base-uri 'self'; form-action "
       "'self'"},
      {"x-frame-options", "DENY"},
      {"x-content-type-options", "nosniff"},
      {"referrer-policy", "strict-origin-when-cross-origin"},
      {"permissions-policy", "camera=(self), microphone=(), geolocation=(), payment=()"},
  })};
  chain_ = compose(outer_, std::move(inner));
}

Response WebApp::handle(Request& req) const { return chain_(req); }

bool WebApp::answers_inline(const Request& req) const {
  return !api_ || !api_->has_path(req);
}

std::size_t WebApp::body_limit(const Request& req) const {
  return api_ ? api_->body_limit(req) : kDefaultBodyLimit;
}

std::string WebApp::spool_directory(const Request& req) const {
  return api_ ? api_->spool_directory(req) : std::string();
}

std::optional<Response> WebApp::admit(Request& req) const {
  if (!api_) return std::nullopt;
  auto refusal = api_->admit(req);
  if (!refusal) return std::nullopt;
  return compose(outer_, [&refusal](Request&) { return std::move(*refusal); })(req);
}

std::optional<Response> WebApp::refuse_unidentified(Request& req) const {
  if (!api_) return std::nullopt;
  auto refusal = api_->refuse_unidentified(req);
  if (!refusal) return std::nullopt;
  return compose(outer_, [&refusal](Request&) { return std::move(*refusal); })(req);
}

}  // namespace korvanta::http
