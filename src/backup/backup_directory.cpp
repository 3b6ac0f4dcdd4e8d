/*
 * Decides where backups live and which names in that directory may be used. The cleanup of
 * temporary files and the check of a client's name both start from create_backup_directory, so
 * they follow the same setting. A name is tested as text before it is joined to the directory, and
 * only then is the entry itself looked at.
 */
#include "backup/backup_directory.h"

#include <sys/stat.h>

#include <charconv>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/settings_store.h"

namespace korvanta::backup {

namespace fs = std::filesystem;

// Prefix and ending cannot overlap, so the shortest name accepted is "korvanta_.db".
bool is_backup_file_name(std::string_view name) {
  return name.size() >= 9 && name.starts_with("korvanta_") &&
         (name.ends_with(".db") || name.ends_with(".db.enc"));
}

std::string database_directory(const db::Pool& pool) {
  const fs::path parent = fs::path(pool.path()).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

void remove_unfinished_backups(const db::Pool& pool) {
  const fs::path directory = create_backup_directory(pool);
  std::error_code ec;
  // With the error code, a directory that does not exist yet gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    // ".backup-ab12CD.tmp" is 8 + 6 + 4 = 18 bytes. The link test below is needed because
    // is_regular_file follows links.
    const std::string name = entry.path().filename().string();
    // TempFile's names: the prefix, six characters, the suffix.
    if (name.size() != 18 || !name.starts_with(".backup-") || !name.ends_with(".tmp") ||
        !entry.is_regular_file(ec) || entry.is_symlink(ec))
      continue;
    if (!fs::remove(entry.path(), ec))
      core::logger("korvanta::backup")
          ->warn("An unfinished backup file {} cannot be removed: {}", entry.path().string(),
                 ec.message());
  }
}

std::string create_backup_directory(const db::Pool& pool) {
  std::string configured = db::get_setting(pool, "default", "backup_path", "");
  if (!configured.empty()) return configured;
  const fs::path parent = fs::path(pool.path()).parent_path();
  return parent.empty() ? std::string("backups") : (parent / "backups").string();
}

core::Result<std::string> check_backup_filename(const db::Pool& pool, std::string_view name) {
  // The length 3 keeps the NUL in the set. A NUL in the name would otherwise cut the path short at
  // c_str(), so that another file is examined than the one named.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
      name.find("..") != std::string_view::npos || !is_backup_file_name(name))
    return core::fail(core::DomainError::validation("error.backup.invalid_filename"));
  const std::string path =
      (fs::path(create_backup_directory(pool)) / std::string(name)).string();
  struct stat st{};
  // lstat looks at the entry itself; stat would report a link's target and let the link pass as a
  // regular file.
  if (::lstat(path.c_str(), &st) != 0)
    return core::fail(core::DomainError::not_found("Backup", std::string(name)));
  // A link planted in the backup directory must not lead a restore, a download or a delete to
  // the live database or any other file, wherever it points.
  if (!S_ISREG(st.st_mode))
    return core::fail(core::DomainError::validation(std::string(kNotInDirectoryText)));
  return path;
}

std::uint64_t parse_keep_count(std::string_view text) {
  constexpr std::uint64_t kDefault = 7;
  // from_chars takes no '+', so one is removed here; a second one fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefault;
  for (char c : text)
    if (c < '0' || c > '9') return kDefault;
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // 18446744073709551616 is one above the 64-bit range and gives 7, while "0" stays 0.
  if (ec != std::errc() || ptr != text.data() + text.size()) return kDefault;
  return n;
}

}  // namespace korvanta::backup
