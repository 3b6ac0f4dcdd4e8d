/*
 * Builds the whole set of packs afresh on each call: the embedded texts first, then the *.json
 * files of the local directory, each parsed and then checked for settings that name unknown
 * accounts. Both sources feed one map keyed by pack id, so a later pack takes the place of an
 * earlier one with the same id, and the map's order becomes the order of the result. A text that
 * fails on the way is logged and skipped. Finding a single pack runs the same full load, warnings
 * included.
 */
#include "coa_templates/loader.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "coa_templates/builtin_packs.h"
#include "coa_templates/pack_settings.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "db/database_path.h"

namespace korvanta::coa_templates {

namespace fs = std::filesystem;

namespace {

const char* const kLogTarget = "korvanta_api::templates";

// The whole file as UTF-8 text, or the reason it cannot be had.
core::Result<std::string> read_text_file(const fs::path& path) {
  std::error_code ec;
  // On POSIX a directory can be opened for reading and fails only at the first read, so it is
  // turned away beforehand.
  if (fs::is_directory(path, ec)) return core::fail(core::DomainError::internal("Is a directory"));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return core::fail(core::DomainError::internal(std::strerror(errno)));
  std::string text;
  char buf[16384];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  // fread gives 0 both at the end and on an error; only ferror tells a cut-off text from a whole
  // one.
  if (std::ferror(f.get())) return core::fail(core::DomainError::internal(std::strerror(errno)));
  if (!core::is_valid_utf8(text))
    return core::fail(core::DomainError::internal("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

std::optional<fs::path> templates_dir() {
  fs::path file(db::database_path());
  // Tested before the path is made absolute, since that would give even a bare "korvanta.db" a
  // parent.
  if (!file.has_parent_path()) return std::nullopt;
  return fs::path(db::absolute_file(file.string())).parent_path() / "templates";
}

std::vector<Template> load_templates(const std::optional<fs::path>& dir) {
  auto log = core::logger(kLogTarget);
  std::map<std::string, Template> by_id;  // std::string orders by bytes

  for (const EmbeddedFile& file : builtin_pack_files()) {
    fs::path name(file.name);
    // schema.json is no pack, and parsing it would log a warning at every load.
    if (name.extension() != ".json" || name.stem() == "schema") continue;
    auto pack = read_pack(file.content);
    if (!pack) {
      log->warn("built-in template {} parse error: {}", file.name, pack.error().text());
      continue;
    }
    if (auto fault = settings_fault(*pack)) {
      log->warn("built-in template {} parse error: {}", file.name, *fault);
      continue;
    }
    // Copied out first, because the pack itself is moved in the next statement.
    std::string id = pack->id;
    by_id.insert_or_assign(std::move(id), std::move(*pack));
  }

  std::error_code ec;
  if (dir && fs::is_directory(*dir, ec)) {
    // Directory order is unspecified, so which of two local files with the same id wins is not
    // fixed.
    fs::directory_iterator it(*dir, ec), end;
    // An error while stepping ends the loop; packs read so far are kept.
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path path = it->path();
      if (path.extension() != ".json") continue;
      auto text = read_text_file(path);
      if (!text) {
        log->warn("local template {} read error: {}", path.string(), text.error().text());
        continue;
      }
      auto pack = read_pack(*text);
      if (!pack) {
        log->warn("local template {} parse error: {}", path.string(), pack.error().text());
        continue;
      }
      // A setting on an account the pack does not create would send bookings nowhere.
      if (auto fault = settings_fault(*pack)) {
        log->warn("local template {} parse error: {}", path.string(), *fault);
        continue;
      }
      std::string id = pack->id;
      by_id.insert_or_assign(std::move(id), std::move(*pack));
    }
  }

  std::vector<Template> packs;
  packs.reserve(by_id.size());
  for (auto& [id, pack] : by_id) packs.push_back(std::move(pack));
  return packs;
}

std::optional<Template> find_template(const std::optional<fs::path>& dir, std::string_view id) {
  for (auto& pack : load_templates(dir))
    if (pack.id == id) return std::move(pack);
  return std::nullopt;
}

}  // namespace korvanta::coa_templates
