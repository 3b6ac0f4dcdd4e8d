// The backup routes of the settings router: backups made on demand, listed, downloaded,
// deleted, previewed, restored whole (as pending_restore.db for the next start) and restored
// as one scenario company. Installation-wide settings are those of company default.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "backup/backup_crypto.h"
#include "backup/backup_reader.h"
#include "backup/backup_writer.h"
#include "companies/company_repository.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/settings_store.h"
#include "http/multipart.h"
#include "settings/backup_directory.h"
#include "state/app_state.h"
#include "settings/routes/handlers.h"
#include "settings/secret_settings.h"

namespace korvanta::settings {

namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;
using routes::Call;

// The static is initialised once, at the first call, and shared by later calls.
std::shared_ptr<spdlog::logger> backups_log() {
  static auto l = core::logger("korvanta_api::routes::settings");
  return l;
}

http::Response backup_answer(const ordered_json& body) { return http::Response::json(200, body.dump()); }

// Call it straight after the failing system call, since a later library call may overwrite errno.
std::string errno_text() { return std::strerror(errno); }

// A refusal of the database under the route's words, keeping SQLite's code for the answer.
core::DomainError db_failure(std::string_view words, const db::DbError& e) {
  return core::DomainError::storage(std::string(words) + e.text(), e.code);
}

// The modification time as RFC 3339 UTC with the fewest fraction digits that show it.
std::optional<std::string> modified_text(const std::string& path) {
  struct stat st{};
  // A file that cannot be examined, or one dated before 1970, gives no text. The preview then
  // answers null, whereas the backup list leaves such a date as an empty string.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  const auto t = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return core::rfc3339_utc(t);
}

// The password in force for a container: the request's when given and not empty, else the
// stored backup password.
std::function<core::Result<std::string>()> password_in_force(const Call& call,
                                                              const std::optional<std::string>& given) {
  // The lookup is put off until the returned function is called, so the stored secret is not read
  // for a backup that needs no password. `given` is copied but `call` is held by reference: the
  // function must not outlive the request it was made for.
  return [&call, given]() -> core::Result<std::string> {
    if (given && !given->empty()) return *given;
    auto stored = get_secret_setting(call.state.pool, state::master_key_of(call.state),
                                     "default", "backup_encryption_password", "");
    if (!stored) return core::fail(core::DomainError::storage("backup password cannot be read"));
    return *stored;
  };
}

// A backup file of the backup directory opened for reading, with its size.
struct OpenedBackup {
  // Minus one means no file is open, and the destructor then has nothing to close.
  int fd = -1;
  std::uint64_t size = 0;
  OpenedBackup() = default;
  // A copy would hold the same descriptor number and close it a second time, perhaps after the
  // system had given that number to another file.
  OpenedBackup(const OpenedBackup&) = delete;
  ~OpenedBackup() {
    if (fd >= 0) ::close(fd);
  }
};

core::Status open_backup(const std::string& path, OpenedBackup& out) {
  // The descriptor goes into `out` before any check, so on each failing path below the caller's
  // OpenedBackup still closes it.
  out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  // The size and type come from the open descriptor and not from the path, so they describe the
  // very file that is read afterwards, even if the name is replaced meanwhile.
  if (out.fd < 0 || ::fstat(out.fd, &st) != 0)
    return core::fail(core::DomainError::storage("read backup: " + errno_text()));
  if (!S_ISREG(st.st_mode))
    return core::fail(core::DomainError::storage("read backup: not a regular file"));
  out.size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

// Unpacks a backup into `target` and maps the failures to the route's answers.
core::Result<std::uint64_t> unpack_into(int in_fd, std::uint64_t size, backup::TempFile& target,
                                        const std::function<core::Result<std::string>()>& password,
                                        std::string_view read_prefix, std::string_view write_prefix) {
  auto done = backup::unpack_backup(in_fd, size, target.fd(), password);
  if (done) return *done;
  auto& e = done.error();
  // Only a refusal carries a ready answer, which is moved out as it is. Read and write failures
  // are told apart so that the caller's prefix names the side that failed: the backup itself or
  // the file being written.
  switch (e.where) {
    case backup::UnpackError::Where::Refused: return core::fail(std::move(*e.refusal));
    case backup::UnpackError::Where::Read:
      return core::fail(core::DomainError::storage(std::string(read_prefix) + e.text));
    case backup::UnpackError::Where::Write: break;
  }
  return core::fail(core::DomainError::storage(std::string(write_prefix) + e.text));
}

}  // namespace

// --- list, delete ------------------------------------------------------------------------

core::Result<http::Response> list_backups(const Call& call) {
  const std::string directory = create_backup_directory(call.state.pool);
  ordered_json items = ordered_json::array();
  std::error_code ec;
  // A directory that is absent or cannot be examined answers with an empty list, not with an
  // error; only a directory that exists but cannot be opened for reading fails the request.
  if (!fs::exists(directory, ec) || ec)
    return backup_answer(ordered_json{{"backup_dir", directory}, {"items", std::move(items)}});
  fs::directory_iterator it(directory, ec);
  if (ec) return core::fail(core::DomainError::storage("read_dir failed: " + ec.message()));
  std::vector<std::pair<std::string, ordered_json>> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through the directory ends the walk, and the entries gathered so far are
    // still answered.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The JSON library throws when it has to write a string that is not valid UTF-8, so one odd
    // file name would otherwise spoil the whole list.
    if (!core::is_valid_utf8(name) || !is_backup_file_name(name)) continue;
    const std::string path = (fs::path(directory) / name).string();
    struct stat st{};
    // A file deleted between the directory read and this call is left out.
    if (::stat(path.c_str(), &st) != 0) continue;
    std::string modified;
    if (st.st_mtim.tv_sec >= 0)
      modified = core::rfc3339_utc(std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec)));  // whole seconds in the list
    entries.emplace_back(name, ordered_json{{"filename", name},
                                            {"path", path},
                                            {"bytes", static_cast<std::uint64_t>(st.st_size)},
                                            {"modified", modified}});
  }
  // A directory is read in no fixed order. Sorting names downwards puts, for instance, a name
  // ending in 20240102 before the same name ending in 20240101, so names with a year-first stamp
  // come newest first.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [name, entry] : entries) items.push_back(std::move(entry));
  return backup_answer(ordered_json{{"backup_dir", directory}, {"items", std::move(items)}});
}

core::Result<http::Response> delete_backup(const Call& call, const routes::None&,
                                           const BackupFileBody& body) {
  // The path comes from the check and not from the request, so a name that the check refuses never
  // reaches unlink.
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  if (::unlink(path.c_str()) != 0)
    return core::fail(core::DomainError::storage("delete failed: " + errno_text()));
  return backup_answer(ordered_json{{"status", "deleted"}, {"filename", body.filename}});
}

// --- backup now ----------------------------------------------------------------------------

core::Result<http::Response> backup_now(const Call& call) {
  auto run = backup::write_backup_file(call.state.pool, state::master_key_of(call.state));
  if (!run) {
    const auto& e = run.error();
    std::string text;
    // The stage only chooses the words in front of the error; each stage is answered as a storage
    // error.
    switch (e.stage) {
      case backup::Stage::CreateDirectory: text = "Failed to create backup directory: "; break;
      case backup::Stage::Copy: text = "Backup failed: "; break;
      case backup::Stage::ReadDatabase: text = "Read DB failed: "; break;
      case backup::Stage::Encrypt: text = "Encrypt failed: "; break;
      case backup::Stage::WriteEncrypted: text = "Write failed: "; break;
    }
    return core::fail(core::DomainError::storage(text + e.text));
  }
  backups_log()->info("Manual backup created: {}", run->file.path);
  const auto ms = static_cast<std::uint64_t>(run->duration.count());
  // Reached only after a successful run: a failed one has already returned above and records
  // nothing here.
  backup::record_backup_stats(call.state.pool, run->file.bytes, ms, true, run->file.encrypted);
  return backup_answer(ordered_json{{"status", "ok"},
                                  {"file", run->file.path},
                                  {"bytes", run->file.bytes},
                                  {"encrypted", run->file.encrypted},
                                  {"duration_ms", ms}});
}

// --- download ------------------------------------------------------------------------------

namespace {

std::string content_disposition(std::string name) {
  // A quote inside the name would end the quoted value early. The name a"b.db becomes ab.db.
  std::erase(name, '"');
  const std::string header = "attachment; filename=\"" + name + "\"";
  // Control characters other than tab drop the name altogether, as a line break could start a new
  // header. The loop variable has to be unsigned: as a signed char a byte above 127 would be
  // negative, pass the test c <= 8 and cost names with accents their header.
  for (unsigned char c : header)
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return "attachment";
  return header;
}

}  // namespace

// Sends either a named backup file or a fresh snapshot of the live database. Both branches leave
// an open descriptor in `fd` and a download name in `name`; the shared part below encrypts when
// needed and hands the descriptor to the response.
core::Result<http::Response> download_backup(const Call& call, const BackupFilenameQuery& q) {
  // The bytes to send, as an open file that nobody else can see once it is unlinked.
  int fd = -1;
  std::string name;
  // Holds a reference to `fd`, not its value, so it closes whichever descriptor is current on
  // return, also after the encrypted file has taken the place of the first one.
  struct CloseFd {
    int& fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } close_fd{fd};

  if (q.filename) {
    // Only backup files of the backup directory (no colon either), never through a link out
    // of it.
    const auto refused = [] {
      return core::fail(core::DomainError::validation("Ongeldige bestandsnaam"));
    };
    if (q.filename->find(':') != std::string::npos) return refused();
    auto path = check_backup_filename(call.state.pool, *q.filename);
    if (!path) {
      // Malformed names get the same short refusal as a colon. Other errors of the check are
      // answered as a missing file.
      if (path.error().is<core::DomainError::Validation>()) return refused();
      // The text for ENOENT is written out here because errno need not belong to this failure.
      const std::string joined =
          (fs::path(create_backup_directory(call.state.pool)) / *q.filename).string();
      return core::fail(core::DomainError::not_found("Backup file", joined + ": " +
                                                     std::strerror(ENOENT)));
    }
    fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return core::fail(core::DomainError::not_found("Backup file", *path + ": " + errno_text()));
    name = *q.filename;
  } else {
    const std::string stamp = core::format_local(core::now(), "%Y%m%d_%H%M%S");
    // VACUUM INTO accepts an existing target only when it is empty, so nothing may be written to
    // this file before the statement runs.
    auto snapshot =
        backup::TempFile::create(backup::temp_directory(), "korvanta_snapshot_" + stamp + "_", ".db");
    if (!snapshot)
      return core::fail(core::DomainError::storage("snapshot failed: " + snapshot.error()));
    // The path is bound, never written into the statement.
    if (auto done = call.state.pool.execute("VACUUM INTO ?1", {snapshot->path()}); !done)
      return core::fail(db_failure("snapshot failed: ", done.error()));
    // Opened only once the snapshot is complete, and separately from the temporary file object,
    // whose life ends with this block.
    fd = ::open(snapshot->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::fail(core::DomainError::storage("read snapshot: " + errno_text()));
    // The snapshot file goes when `snapshot` is dropped; the descriptor keeps its bytes.
    name = "korvanta_live_" + core::format_local(core::now(), "%Y-%m-%d_%H-%M-%S") + ".db";
  }

  char head[8] = {};
  // pread does not move the file position, so a reader that starts at the current position still
  // begins with the first byte.
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  // A file shorter than 8 bytes cannot fill the head and counts as no container.
  const bool container = got == 8 && backup_crypto::is_container(std::string_view(head, 8));
  auto password = get_secret_setting(call.state.pool, state::master_key_of(call.state),
                                     "default", "backup_encryption_password", "");
  // An unreadable password stops the download. Going on as if none were set would send the
  // database unencrypted.
  if (!password)
    return core::fail(core::DomainError::storage("backup encrypt: backup password cannot be read"));
  // A backup that is already a container goes out as it is, so it is not encrypted twice. Without
  // a password a plain file stays plain.
  if (!password->empty() && !container) {
    auto out = backup::TempFile::create(backup::temp_directory(), "korvanta_download_", ".enc");
    if (!out) return core::fail(core::DomainError::storage("backup encrypt: " + out.error()));
    auto done = backup_crypto::encrypt_stream(fd, out->fd(), *password);
    if (!done) {
      const auto& e = done.error();
      return core::fail(core::DomainError::storage(
          "backup encrypt: " +
          (e.where == backup_crypto::StreamError::Where::Crypto ? e.crypto.display() : e.text)));
    }
    ::close(fd);
    // The old descriptor is closed first because its number is overwritten here. Should the open
    // fail, `fd` is -1 and the guard has nothing left to close. The new descriptor keeps the bytes
    // readable after `out` goes at the end of the block.
    fd = ::open(out->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::fail(core::DomainError::storage("backup encrypt: " + errno_text()));
    // The suffix is added to the whole name, so a live snapshot ends in .db.enc.
    name += ".enc";
  }
  // Measured on the final descriptor, since encryption may have changed the length.
  struct stat st{};
  if (::fstat(fd, &st) != 0) return core::fail(core::DomainError::storage("read snapshot: " + errno_text()));
  http::Response res(200);
  res.set_file_body(std::make_shared<const http::FileBody>(fd, static_cast<std::uint64_t>(st.st_size)));
  fd = -1;  // the body owns it now
  res.set_header("Content-Type", "application/octet-stream");
  res.set_header("Content-Disposition", content_disposition(name));
  return res;
}

// --- restore -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kInstruction =
    "Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd.";

// Renames a checked plain database, written under a temporary name beside the live database,
// to pending_restore.db; only a whole and sound file ever gets that name, so that a refused or
// broken restore never touches an earlier pending file and the next start never activates half
// a file.
core::Result<http::Response> put_pending(const Call& call, backup::TempFile& temp,
                                         std::uint64_t bytes, const std::string& filename) {
  // The header of a SQLite file is 16 bytes: the 15 visible characters and a zero byte. The zero
  // is written out in the literal and compared too. A shorter file fails on the read count.
  char head[16] = {};
  if (::pread(temp.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "SQLite format 3\0", 16) != 0)
    return core::fail(core::DomainError::validation(std::string(backup::kNotABackupText)));
  // The bytes must be on disk before the rename. Otherwise a crash could leave the final name
  // pointing at contents that were never written out.
  if (::fsync(temp.fd()) != 0)
    return core::fail(core::DomainError::storage("kon pending_restore niet schrijven: " + errno_text()));
  // Our descriptor is closed before SQLite opens the file: on POSIX systems, closing any
  // descriptor of a file drops the locks the process holds on it, SQLite's included.
  temp.close();
  KORVANTA_CHECK(backup::check_database_file(temp.path()));
  const std::string pending =
      (fs::path(database_directory(call.state.pool)) / "pending_restore.db").string();
  // The temporary file has to be in the same directory as the target, as both callers arrange.
  // Rename then replaces an earlier pending file in one step and cannot fail for crossing file
  // systems.
  if (::rename(temp.path().c_str(), pending.c_str()) != 0)
    return core::fail(core::DomainError::storage("kon pending_restore niet schrijven: " + errno_text()));
  // The temporary name no longer exists after the rename, so the object must give up its claim to
  // the file.
  temp.keep();
  return backup_answer(ordered_json{{"status", "pending"},
                                    {"filename", filename},
                                    {"bytes", bytes},
                                    {"pending_path", pending},
                                    {"instruction", kInstruction}});
}

// Unpacks (decrypting a container) into a temporary file beside the live database, then
// puts it in place.
core::Result<http::Response> restore_into_pending(
    const Call& call, int in_fd, std::uint64_t size, const std::string& filename,
    const std::function<core::Result<std::string>()>& password, std::string_view read_prefix) {
  // This file sits beside the live database and not in the temp directory, because put_pending
  // renames it and a rename works only within one file system.
  auto temp = backup::TempFile::create(database_directory(call.state.pool), ".pending_restore-", ".tmp");
  if (!temp)
    return core::fail(core::DomainError::storage("kon pending_restore niet schrijven: " + temp.error()));
  // `bytes` is the unpacked size, which for a container can differ from the `size` passed in.
  KORVANTA_TRY(bytes, unpack_into(in_fd, size, *temp, password, read_prefix,
                                  "kon pending_restore niet schrijven: "));
  return put_pending(call, *temp, bytes, filename);
}

}  // namespace

core::Result<http::Response> restore_from_list(const Call& call, const routes::None&,
                                               const BackupFileBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  // Must live until restore_into_pending returns, as that reads from its descriptor.
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  return restore_into_pending(call, file.fd, file.size, body.filename,
                              password_in_force(call, body.password), "read backup: ");
}

core::Result<http::Response> restore_backup(const Call& call) {
  auto form = http::MultipartReader::open(call.request);
  if (!form) return std::move(form.error());
  // The file parts go, one after another, into a file beside the database; the data are
  // examined only once every part is read, so the password may come before or after the file.
  const std::string directory = database_directory(call.state.pool);
  auto spool = backup::TempFile::create(directory, ".pending_restore-", ".tmp");
  if (!spool)
    return core::fail(core::DomainError::storage("kon pending_restore niet schrijven: " + spool.error()));
  std::optional<std::string> password;
  std::string filename;
  std::uint64_t size = 0;
  while (true) {
    auto field = form->next_field();
    // There are two levels here: a missing result is a broken upload, while a result without a
    // field is the normal end of the form.
    if (!field) return core::fail(core::DomainError::import_error("Upload error: " + field.error()));
    if (!*field) break;
    if ((*field)->name == "password") {
      std::string text;
      while (true) {
        auto piece = form->read_chunk();
        if (!piece) return core::fail(core::DomainError::import_error("read password: " + piece.error()));
        if (piece->empty()) break;
        text.append(*piece);
      }
      // An empty password field counts as not given, so the stored password is used.
      if (!text.empty()) password = std::move(text);
      continue;
    }
    // Each part not called password is taken as file data, whatever its name. With several such
    // parts the last one's file name is reported.
    filename = (*field)->file_name.value_or("");
    while (true) {
      auto piece = form->read_chunk(1 << 20);
      if (!piece) return core::fail(core::DomainError::import_error("read: " + piece.error()));
      if (piece->empty()) break;
      // write may take fewer bytes than offered. If 600,000 of 1,000,000 are taken, the next round
      // offers the remaining 400,000 from offset 600,000. An interrupted call is simply repeated.
      for (std::size_t off = 0; off < piece->size();) {
        const ssize_t w = ::write(spool->fd(), piece->data() + off, piece->size() - off);
        if (w < 0) {
          if (errno == EINTR) continue;
          return core::fail(core::DomainError::storage("kon pending_restore niet schrijven: " + errno_text()));
        }
        off += static_cast<std::size_t>(w);
      }
      size += piece->size();
    }
  }
  // The total over all file parts decides, so a form without a file and a form with an empty file
  // get the same answer.
  if (size == 0) return core::fail(core::DomainError::validation("Geen bestand ontvangen"));
  char head[8] = {};
  // The writes have left the file position at the end, hence a read at an explicit offset. An
  // upload of fewer than 8 bytes skips this branch and is left to the unpacking below to judge.
  if (size >= 8 && ::pread(spool->fd(), head, sizeof head, 0) == 8 &&
      !backup_crypto::is_container(std::string_view(head, 8)))
    return put_pending(call, *spool, size, filename);  // plain: the spool itself is put in place
  // The spool is only the source here. The contents are unpacked into a second temporary file, and
  // that one becomes the pending database.
  return restore_into_pending(call, spool->fd(), size, filename, password_in_force(call, password),
                              "read: ");
}

// --- preview -------------------------------------------------------------------------------

namespace {

// These names are put straight into the text of the count statement, so the list must stay fixed
// and never be filled from a request.
constexpr std::array<std::string_view, 10> kPreviewTables{
    "transactions", "transaction_lines", "ledger_accounts", "relations",         "journals",
    "vat_codes",    "fiscal_periods",    "users",           "approval_rules", "approval_requests"};

// The join needs the company as well as the id, because a scenario copy keeps the transaction ids
// of its source. With one transaction of one line in both companies, joining on the id alone would
// give four rows instead of two. The sums run over all companies together.
constexpr std::string_view kDebitLines =
    "SELECT fiscal_year, tl.amount FROM transactions t JOIN transaction_lines tl ON tl.company_id "
    "= t.company_id AND tl.transaction_id = t.id WHERE tl.debit_credit = 'Debit'";

// Per fiscal year the exact sum of the debit lines' amounts; an amount that does not read as a
// decimal adds nothing.
class YearTotals {
 public:
  void add(std::int64_t year, std::string_view amount) {
    // The year gets its entry before the amount is parsed, so a year whose amounts are all
    // unreadable still appears in the answer.
    auto& sum = sums_[static_cast<std::int32_t>(year)];
    if (auto d = core::Decimal::parse(core::trim(amount))) {
      // A sum that would overflow is left as it was, and that amount is skipped.
      if (auto s = sum.checked_add(*d)) sum = *s;
    }
  }
  ordered_json to_json() const {
    ordered_json out = ordered_json::array();
    for (const auto& [year, sum] : sums_) {
      // Adding is done in exact decimals and only the finished sum becomes a double, so rounding
      // does not build up per line. Debits of 12.50 and 7.50 in 2024 give the pair [2024, 20.0].
      double total = 0;
      try {
        total = std::stod(sum.to_string());
      } catch (...) {
        total = 0;
      }
      out.push_back(ordered_json::array({year, total}));
    }
    return out;
  }

 private:
  // The map keeps the years in ascending order, which is also the order of the answer.
  std::map<std::int32_t, core::Decimal> sums_;
};

}  // namespace

core::Result<http::Response> preview_backup(const Call& call, const routes::None&,
                                            const BackupFileBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  auto copy = backup::TempFile::create(backup::temp_directory(), "korvanta_preview_", ".db");
  if (!copy) return core::fail(core::DomainError::storage("temp-file: " + copy.error()));
  // The backup is opened as a database only through this unpacked copy, so the file in the backup
  // directory is merely read.
  KORVANTA_TRY(bytes, unpack_into(file.fd, file.size, *copy, password_in_force(call, body.password),
                                  "read backup: ", "temp-file: "));
  // Closed before SQLite opens the path, for the same locking reason as in put_pending.
  copy->close();

  ordered_json tables = ordered_json::array();
  YearTotals backup_years, live_years;
  {
    auto foreign = backup::ForeignDatabase::open(copy->path());
    if (!foreign) return core::fail(core::DomainError::storage("backup open: " + foreign.error()));
    for (std::string_view table : kPreviewTables) {
      // A table that cannot be counted, for instance because an older backup lacks it, shows as 0
      // instead of failing the preview. The live count below does the same.
      const std::int64_t in_backup = foreign->count_table(table).value_or(0);
      std::int64_t live = 0;
      auto row = call.state.pool.fetch_one("SELECT COUNT(*) FROM " + std::string(table));
      if (row)
        if (auto n = row->i64(0)) live = *n;
      // Delta is live minus backup: 120 rows now against 100 in the backup gives 20, and a
      // negative number means the backup holds more.
      tables.push_back(ordered_json{{"table", table},
                                    {"backup", in_backup},
                                    {"current", live},
                                    {"delta", live - in_backup}});
    }
    // Totals are gathered aside and taken over only when the whole query succeeds. After a failure
    // halfway the list stays empty, so half a sum is never shown as a total.
    YearTotals partial;
    if (foreign->each_row(kDebitLines, [&](sqlite3_stmt* s) {
          // SQLite returns a null pointer for a NULL amount, and a string view cannot be made from
          // that.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
          partial.add(sqlite3_column_int64(s, 0), text ? text : "");
        }))
      backup_years = std::move(partial);
  }
  {
    YearTotals partial;
    db::Pool& live = call.state.pool;
    auto done = live.each_row(kDebitLines, {}, [&](const db::RowView& r) {
      partial.add(r.i64(0), r.text(1));
      return true;
    });
    if (done) live_years = std::move(partial);
  }
  const auto modified = modified_text(path);
  return backup_answer(ordered_json{{"filename", body.filename},
                                  {"bytes", bytes},
                                  {"modified", modified ? ordered_json(*modified) : ordered_json(nullptr)},
                                  {"tables", std::move(tables)},
                                  {"fiscal_years_backup", backup_years.to_json()},
                                  {"fiscal_years_current", live_years.to_json()}});
}

// --- restore as scenario -------------------------------------------------------------------

namespace {

// The copy follows this order, so parents such as transactions and relations are in place before
// the rows that refer to them. A table added here has to come after those it depends on.
constexpr std::array<std::string_view, 15> kScenarioTables{
    "settings",  "ledger_accounts",        "journals",     "fiscal_years",
    "fiscal_periods", "vat_codes",         "ob_rubriek_mapping", "relations",
    "relation_bank_accounts", "transactions", "transaction_lines", "budgets",
    "annual_report_texts", "margin_period_totals", "sequences"};

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote within a name is doubled, as SQL requires: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Copies one table's rows of the source company into the scenario company: only columns that
// both sides have, named as the live table names them; company ids only as bound values.
db::DbResult<std::int64_t> copy_table(db::Executor& conn, std::string_view table,
                                      const std::string& scenario, const std::string& source) {
  const auto column_names = [&](std::string_view schema) -> db::DbResult<std::vector<std::string>> {
    auto rows = conn.fetch_all("PRAGMA " + std::string(schema) + ".table_info(" +
                               quoted_identifier(table) + ")");
    if (!rows) return std::unexpected(rows.error());
    std::vector<std::string> names;
    for (const auto& r : *rows)
      if (auto name = r.text(1)) names.push_back(*name);
    return names;
  };
  auto live_columns = column_names("main");
  if (!live_columns) return std::unexpected(live_columns.error());
  // table_info gives no rows for an unknown table, so a table missing from the live database also
  // ends here with 0 rows copied.
  if (std::find(live_columns->begin(), live_columns->end(), "company_id") == live_columns->end())
    return 0;
  // Only a table of the backup is read: a view or anything else of that name is passed over.
  auto kind = conn.fetch_optional("SELECT type FROM bak.sqlite_master WHERE name = ?1", {table});
  if (!kind) return std::unexpected(kind.error());
  if (!*kind || (**kind).text(0).value_or("") != "table") return 0;
  auto backup_columns = column_names("bak");
  if (!backup_columns) return std::unexpected(backup_columns.error());
  std::string columns, select;
  bool has_company = false;
  for (const auto& c : *live_columns) {
    // Columns known to one side only are dropped: a new live column gets its default, and an old
    // backup column is lost. The insert fails if a dropped live column is NOT NULL without a
    // default.
    if (std::find(backup_columns->begin(), backup_columns->end(), c) == backup_columns->end())
      continue;
    if (!columns.empty()) {
      columns += ", ";
      select += ", ";
    }
    columns += quoted_identifier(c);
    if (c == "company_id") {
      // The company id is replaced by a placeholder in the select list, at the same position as in
      // the column list, so each copied row lands under the scenario company.
      select += "?";
      has_company = true;
    } else {
      select += quoted_identifier(c);
    }
  }
  // Without company_id in the backup table there is nothing to pick the source company's rows by.
  if (!has_company) return 0;
  // For columns id, company_id and name this gives: INSERT INTO main."journals" ("id",
  // "company_id", "name") SELECT "id", ?, "name" FROM bak."journals" WHERE company_id = ?
  const std::string sql = "INSERT INTO main." + quoted_identifier(table) + " (" + columns +
                          ") SELECT " + select + " FROM bak." + quoted_identifier(table) +
                          " WHERE company_id = ?";
  // The placeholders are filled from left to right: first the scenario id in the select list, then
  // the source id in the WHERE clause. Swapping the two would look for rows of the scenario in the
  // backup.
  return conn.execute(sql, {scenario, source});
}

}  // namespace

core::Result<http::Response> restore_as_scenario(const Call& call, const routes::None&,
                                                 const RestoreAsScenarioBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  auto copy = backup::TempFile::create(backup::temp_directory(), "korvanta_restore_scn_", ".db");
  if (!copy) return core::fail(core::DomainError::storage("temp-file: " + copy.error()));
  KORVANTA_CHECK(unpack_into(file.fd, file.size, *copy, password_in_force(call, body.password),
                             "read backup: ", "temp-file: "));
  copy->close();
  const std::string& source = body.source_company_id;

  // ATTACH holds for one connection only, so each statement that names bak must run on this
  // connection and not through the pool.
  auto held = call.state.pool.acquire();
  if (!held) return core::fail(db_failure("acquire: ", held.error()));
  db::Conn& conn = *held;
  std::optional<backup::DistrustSchema> distrust;
  // In force before the ATTACH, so it already applies when the backup's schema is first read.
  // Being declared before the detach guard, it is destroyed after it on the error paths.
  distrust.emplace(conn.raw());
  // Whatever happens below, the connection goes back to the pool without the backup attached.
  struct Detach {
    db::Conn& conn;
    bool attached = false;
    // SQLite cannot detach a database inside a transaction. The rollback guard sits in an inner
    // scope and therefore runs before this one.
    ~Detach() {
      if (attached) (void)conn.execute("DETACH DATABASE bak");
    }
  } detach{conn};
  if (auto ok = conn.execute("ATTACH DATABASE ?1 AS bak", {copy->path()}); !ok)
    return core::fail(db_failure("attach backup: ", ok.error()));
  detach.attached = true;

  // Checked before anything is written, so a company unknown to the backup leaves the live
  // database untouched.
  auto name_row = conn.fetch_optional("SELECT name FROM bak.companies WHERE id = ?1 LIMIT 1", {source});
  if (!name_row) return core::fail(db_failure("backup companies: ", name_row.error()));
  if (!*name_row)
    return core::fail(core::DomainError::validation(
        "error.backup.source_company_not_in_backup|company=" + source));
  const std::string source_name = (*name_row)->text(0).value_or("");

  // The scenario row refers to the source company as its parent, which may since have gone from
  // the live database. It is created outside the transaction below, so a later rollback does not
  // remove it. A failed lookup is treated like a missing company.
  auto parent = conn.fetch_optional("SELECT id FROM companies WHERE id = ?1 LIMIT 1", {source});
  if (!parent || !*parent)
    if (auto ok = companies::storage::ensure_company(call.state.pool, source, source_name); !ok)
      return core::fail(db_failure("ensure parent: ", ok.error()));

  const auto now = core::now();
  // Company acme restored at 03:04:05 UTC on 2 January 2024 becomes acme__bak_20240102_030405.
  const std::string scenario = source + "__bak_" + core::format_utc(now, "%Y%m%d_%H%M%S");
  const std::string label = "Backup " + body.filename;
  const std::string created_by = call.user().value_or("");

  ordered_json rows_copied = ordered_json::object();
  {
    // IMMEDIATE takes the write lock at once, so a busy database is reported here and not halfway
    // through the copying.
    auto begun = conn.execute("BEGIN IMMEDIATE");
    if (!begun) return core::fail(db_failure("begin: ", begun.error()));
    // Stays armed until COMMIT has succeeded, so an early return, a failed table or a failed
    // commit leaves no half-filled scenario and no open transaction on the pooled connection.
    struct Rollback {
      db::Conn& conn;
      bool open = true;
      ~Rollback() {
        if (open) (void)conn.execute("ROLLBACK");
      }
    } rollback{conn};
    if (auto ok = conn.execute(
            "INSERT INTO companies (id, name, parent_company_id, is_scenario, scenario_label, "
            "scenario_note, scenario_created_at, scenario_created_by) VALUES (?1, ?2, ?3, 1, ?4, "
            "?5, ?6, ?7)",
            {scenario, source_name + " — " + label, source, label,
             "Geïmporteerd uit backup-bestand " + body.filename, core::rfc3339_utc(core::now()),
             created_by});
        !ok)
      return core::fail(db_failure("scenario-company: ", ok.error()));
    for (std::string_view table : kScenarioTables) {
      auto n = copy_table(conn, table, scenario, source);
      if (!n)
        return core::fail(db_failure("copy '" + std::string(table) + "': ", n.error()));
      // Skipped tables are listed too, with 0 rows.
      rows_copied[std::string(table)] = *n;
    }
    if (auto ok = conn.execute("COMMIT"); !ok)
      return core::fail(db_failure("commit: ", ok.error()));
    rollback.open = false;
  }
  (void)conn.execute("DETACH DATABASE bak");
  // Disarms the guard, which would otherwise detach a second time on return.
  detach.attached = false;
  // Released only after the detach, while the connection is still held. The scenario is already
  // committed at this point, so the result of the audit entry below does not alter the answer.
  distrust.reset();

  (void)audit::append_entry(call.state.pool,
                            audit::AuditEntry{source, call.user(), "backup_restore_as_scenario",
                                              "company", scenario,
                                              "from=" + body.filename + " src_company=" + source});
  return backup_answer(ordered_json{{"status", "created"},
                                  {"scenario_id", scenario},
                                  {"parent_company_id", source},
                                  {"label", label},
                                  {"source_company_in_backup", source},
                                  {"rows_copied", std::move(rows_copied)}});
}

}  // namespace korvanta::settings
