#pragma once
// One turn of the scheduled backup: when backup_enabled of company default is exactly "true",
// a backup through the one backup writer, the monitor's record of it, and the outcome mailed to
// notification_email (a success only when backup_notify_success is "true").

#include <string>

#include "backup/backup_writer.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::backup {

// The text a failed run reports in its mail (and, for the first two stages, its log line).
std::string scheduled_failure_text(const BackupFailure& failure);

void run_scheduled_backup(const db::Pool& pool, const master_key::Key& master_key);

}  // namespace korvanta::backup
