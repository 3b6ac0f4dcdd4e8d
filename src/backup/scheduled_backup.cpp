#include "backup/scheduled_backup.h"

#include <filesystem>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "backup/read_turn.h"
#include "core/log.h"
#include "db/settings_store.h"
#include "smtp/send_email.h"

namespace korvanta::backup {

namespace {

std::shared_ptr<spdlog::logger> scheduled_log() { return core::logger("korvanta::backup"); }

constexpr std::chrono::milliseconds kScheduledTurnWait{10 * 60'000};

// Sends one outcome mail when a recipient is set; a failed send is only a warning.
void mail_outcome(const db::Pool& pool, const master_key::Key& key, std::string_view subject,
                  std::string_view body, std::string_view failure_line) {
  const std::string to = db::get_setting(pool, "default", "notification_email", "");
  if (to.empty()) return;
  if (auto sent = smtp::send_email(pool, key, to, subject, body); !sent)
    scheduled_log()->warn(fmt::runtime(failure_line), sent.error().text());
}

}  // namespace

std::string scheduled_failure_text(const BackupFailure& f) {
  switch (f.stage) {
    case Stage::CreateDirectory:
      return fmt::format("Failed to create backup directory: {}", f.text);
    case Stage::Copy:
      return fmt::format("Backup failed: {}", f.text);
    case Stage::ReadDatabase:
      return fmt::format("Failed to read db: {}", f.text);
    case Stage::Encrypt:
      return fmt::format("Failed to encrypt backup: {}", f.text);
    case Stage::WriteEncrypted:
      return fmt::format("Failed to write encrypted backup: {}", f.text);
  }
  return f.text;
}

void run_scheduled_backup(const db::Pool& pool, const master_key::Key& master_key) {
  if (db::get_setting(pool, "default", "backup_enabled", "false") != "true") return;
  // Whether a password is set, also when the run fails before it is read: the stored value is
  // encrypted, but never empty when a password is there.
  const bool password_set =
      !db::get_setting(pool, "default", "backup_encryption_password", "").empty();

  auto log = scheduled_log();
  // A preview or restore may be reading a backup: the loop waits its turn rather than adding a
  // copy of the database beside theirs.
  auto turn = wait_read_turn(kScheduledTurnWait);
  if (!turn) {
    log->warn("Scheduled backup skipped: another backup read kept its turn for {} minutes",
              kScheduledTurnWait.count() / 60'000);
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  auto run = write_backup_file(pool, master_key);
  if (!run) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string text = scheduled_failure_text(run.error());
    // The encrypted branch's failures reach the administrator through the record and the mail.
    if (run.error().stage == Stage::CreateDirectory || run.error().stage == Stage::Copy)
      log->error("{}", text);
    record_backup_stats(pool, 0, static_cast<std::uint64_t>(took.count()), false, password_set);
    mail_outcome(pool, master_key, "Korvanta - Backup mislukt",
                 fmt::format("De automatische backup is mislukt: {}\n\nControleer de backup "
                             "instellingen.",
                             text),
                 "Failed to send backup failure email: {}");
    return;
  }

  if (run->file.encrypted)
    log->info("Encrypted backup created: {}", run->file.path);
  else
    log->info("Backup created: {}", run->file.path);
  for (const auto& path : run->pruned.removed) log->info("Removed old backup: {}", path);
  for (const auto& [path, error] : run->pruned.failures)
    log->warn("Failed to remove old backup {}: {}", path, error);
  record_backup_stats(pool, run->file.bytes, static_cast<std::uint64_t>(run->duration.count()),
                      true, password_set);

  if (db::get_setting(pool, "default", "backup_notify_success", "false") != "true") return;
  const std::string name = std::filesystem::path(run->file.path).filename().string();
  mail_outcome(pool, master_key, "Korvanta - Backup geslaagd",
               fmt::format("Backup aangemaakt: {} ({} bytes)", name, run->file.bytes),
               "Failed to send backup success email: {}");
}

}  // namespace korvanta::backup
