#include "http/static_files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace korvanta::http {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The relative file path of a request path, or nullopt when the path could leave the root.
std::optional<fs::path> confined_relative(std::string_view raw) {
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
        hex_value(raw[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      decoded.push_back(raw[i]);
    }
  }
  fs::path rel;
  std::string_view rest = decoded;
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") return std::nullopt;
    if (seg.find('\0') != std::string_view::npos || seg.find('\\') != std::string_view::npos)
      return std::nullopt;
    if (!seg.empty() && seg != ".") rel /= fs::path(std::string(seg));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return rel;
}

bool inside(const fs::path& root, const fs::path& file) {
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f)
    if (f == file.end() || *r != *f) return false;
  return true;
}

Response not_found() { return Response(404); }

}  // namespace

std::string_view content_type_for(const fs::path& file) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".json", "application/json"},
      {".map", "application/json"},  {".txt", "text/plain"},
      {".md", "text/markdown"},      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},   {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  };
  std::string ext = file.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : table)
    if (e == ext) return type;
  return "application/octet-stream";
}

Response serve_static(const fs::path& root, std::string_view path, const Request& req) {
  if (req.method() != "GET" && req.method() != "HEAD") {
    Response res(405);
    res.set_header("allow", "GET,HEAD");
    return res;
  }
  auto rel = confined_relative(path);
  if (!rel) return not_found();
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return not_found();
  fs::path file = real_root / *rel;
  if (fs::is_directory(file, ec)) {
    if (!path.ends_with('/')) {
      // Relative links inside the directory's index need the trailing slash.
      Response res(307);
      std::string location(req.path());
      location += '/';
      if (req.has_query()) location.append("?").append(req.query());
      res.set_header("location", location);
      return res;
    }
    file /= "index.html";
  }
  // Symlinks are followed only while their target stays inside the root.
  fs::path real = fs::canonical(file, ec);
  if (ec || !inside(real_root, real) || !fs::is_regular_file(real, ec)) return not_found();
  std::ifstream in(real, std::ios::binary);
  if (!in) return not_found();
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Response(500);
  Response res(200);
  res.set_header("content-type", std::string(content_type_for(real)));
  res.set_body(std::move(data));
  return res;
}

}  // namespace korvanta::http
