// POST /settings/backup/restore-as-scenario: one company of a backup copied into a new
// scenario company beside the live books, which stay as they are.
#include "audit/audit_log.h"
#include "backup/handlers.h"
#include "backup/repository.h"
#include "core/date.h"
#include "backup/backup_directory.h"
#include "backup/read_turn.h"
#include "backup/system_check.h"
#include "db/fetch.h"
#include "db/statistics.h"
#include "scenarios/copy.h"

namespace korvanta::backup {

core::Result<ScenarioRestoreAnswer> restore_as_scenario(
    const routes::Call& call, const routes::None&, const RestoreAsScenarioBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  KORVANTA_CHECK(check_room_for_read(file.size, temp_directory()));
  auto copy = TempFile::create(temp_directory(), "korvanta_restore_scn_", ".db");
  if (!copy) return core::fail(core::DomainError::storage("temp-file: " + copy.error().text()));
  KORVANTA_CHECK(unpack_into(file.fd, file.size, *copy, password_in_force(call, body.password),
                             "read backup: ", "temp-file: "));
  copy->close();
  const ReadBudget budget;
  KORVANTA_CHECK(check_system_database(copy->path(), budget));
  const std::string& source = body.source_company_id;

  auto held = call.state.pool.acquire();
  if (!held) return core::fail(db_failure("acquire: ", held.error()));
  db::Conn& conn = *held;
  std::optional<DistrustSchema> distrust;
  distrust.emplace(conn.raw());
  // The reads of the attached backup share the request's budget; it is off again before any
  // clean-up statement, which must never be the one interrupted.
  std::optional<BudgetOnConnection> limited;
  limited.emplace(conn.raw(), budget);
  // Whatever happens below, the connection goes back to the pool without the backup attached.
  struct Detach {
    db::Conn& conn;
    std::optional<BudgetOnConnection>& limited;
    bool attached = false;
    ~Detach() {
      limited.reset();
      if (attached) detach_backup(conn);
    }
  } detach{conn, limited};
  if (auto ok = attach_backup(conn, copy->path()); !ok)
    return core::fail(db_failure("attach backup: ", ok.error()));
  detach.attached = true;

  auto source_name = backup_company_name(conn, source);
  if (!source_name && budget.spent()) return core::fail(ReadBudget::refusal());
  if (!source_name) return core::fail(db_failure("backup companies: ", source_name.error()));
  if (!*source_name)
    return core::fail(core::DomainError::validation(
        "error.backup.source_company_not_in_backup|company=" + source));

  if (auto ok = ensure_live_company(call.state.pool, source, **source_name); !ok)
    return core::fail(db_failure("ensure parent: ", ok.error()));

  const auto now = core::now();
  const std::string label = "Backup " + body.filename;
  ScenarioRestoreAnswer answer{"created",
                               source + "__bak_" + core::format_utc(now, "%Y%m%d_%H%M%S"),
                               source,
                               label,
                               source,
                               {}};
  const std::string& scenario = answer.scenario_id;
  {
    if (auto begun = begin_write(conn); !begun)
      return core::fail(db_failure("begin: ", begun.error()));
    struct Rollback {
      db::Conn& conn;
      std::optional<BudgetOnConnection>& limited;
      bool open = true;
      ~Rollback() {
        limited.reset();
        if (open) roll_back(conn);
      }
    } rollback{conn, limited};
    if (auto ok = insert_scenario_company(
            conn, {scenario, **source_name + " — " + label, source, label,
                   "Geïmporteerd uit backup-bestand " + body.filename,
                   core::rfc3339_utc(core::now()), call.user().value_or("")});
        !ok)
      return core::fail(db_failure("scenario-company: ", ok.error()));
    for (std::string_view table : scenarios::kScenarioTables) {
      // The settings go by the rule that keeps a scenario from acting as its source.
      auto n = table == "settings"
                   ? scenarios::copy_scenario_settings(conn, "bak", source, scenario)
                   : db::storage_result(copy_company_rows(conn, table, scenario, source));
      if (!n && budget.spent()) return core::fail(ReadBudget::refusal());
      if (!n) {
        const auto* failed = n.error().get_if<core::DomainError::Storage>();
        return core::fail(core::DomainError::storage(
            "copy '" + std::string(table) + "': " + (failed ? failed->text : n.error().text()),
            failed ? failed->code : 0));
      }
      answer.rows_copied.tables.emplace_back(std::string(table), *n);
    }
    limited.reset();  // the copy is done: the commit is ours, not the backup's
    if (auto ok = commit(conn); !ok) return core::fail(db_failure("commit: ", ok.error()));
    rollback.open = false;
  }
  detach_backup(conn);
  detach.attached = false;
  limited.reset();
  distrust.reset();

  // The restored company's rows arrive all at once.
  db::refresh_statistics_logged(call.state.pool, db::kLedgerTables);
  // Written as every audit row is: a busy database makes it wait until the lock frees.
  const std::optional<std::string> user = call.user();
  audit::write_entry_with_user(call.state.pool, source, user, "backup_restore_as_scenario",
                               "company", scenario,
                               "from=" + body.filename + " src_company=" + source);
  return answer;
}

}  // namespace korvanta::backup
