#include "audit/kept_rows.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "audit/entry_record.h"
#include "audit/given_up.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"

namespace korvanta::audit {

namespace {

auto log() { return core::logger("korvanta::audit"); }

// Whether a file of these bytes was written into the log already.
core::Result<bool> written_before(const db::Pool& pool, const std::string& digest) {
  auto found = pool.fetch_optional("SELECT 1 FROM audit_kept_files WHERE sha256 = ?1", {digest});
  if (!found) return std::unexpected(db::to_storage_error(found.error()));
  return found->has_value();
}

// The rows of the file's lines, in their order; a line that does not read is logged and counted.
std::vector<TimedEntry> rows_of(std::string_view bytes, std::size_t& unreadable) {
  std::vector<TimedEntry> rows;
  for (std::size_t number = 1; !bytes.empty(); ++number) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.empty()) continue;
    auto row = read_kept_line(line);
    if (!row) {
      log()->error("Audit row {} kept at the last stop does not read and is given up: {}", number,
                   row.error());
      ++unreadable;
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

core::Result<KeptRowsWritten> write_kept_rows(const db::Pool& pool) {
  KeptRowsWritten outcome;
  const std::string path = kept_rows_path(pool);
  if (path.empty()) return outcome;
  KORVANTA_TRY(file, take_kept_file(path));
  if (file.set_aside_as) {
    log()->warn("{} is {}, not a regular file of this server's own: set aside unread as {}", path,
                *file.set_aside_kind, *file.set_aside_as);
    outcome.set_aside_as = std::move(file.set_aside_as);
    return outcome;
  }
  if (!file.found) return outcome;

  // The file's identity: a kill between the commit below and the file's removal, or a copy put
  // back, brings the same bytes again.
  const std::string digest = core::sha256_hex(file.bytes);
  KORVANTA_TRY(seen, written_before(pool, digest));
  if (seen) {
    log()->warn("The audit rows kept in {} were written into the audit log at an earlier start: "
                "the file is removed unread",
                path);
    KORVANTA_CHECK(remove_kept_file(path));
    outcome.already_written = true;
    return outcome;
  }

  const std::vector<TimedEntry> rows = rows_of(file.bytes, outcome.unreadable);
  const std::string now = core::sql_datetime_utc(core::now());
  auto written = append_entries(
      pool, rows,
      [&](db::Executor& tx, const std::vector<RefusedEntry>& refused) -> core::Status {
        const std::size_t given_up = refused.size() + outcome.unreadable;
        if (auto stored = tx.execute(
                "INSERT INTO audit_kept_files (sha256, written_at, rows_written, rows_given_up) "
                "VALUES (?1, ?2, ?3, ?4)",
                {digest, now, static_cast<std::int64_t>(rows.size() - refused.size()),
                 static_cast<std::int64_t>(given_up)});
            !stored)
          return std::unexpected(db::to_storage_error(stored.error()));
        return add_rows_given_up(tx, static_cast<std::int64_t>(given_up));
      });
  if (!written) return std::unexpected(std::move(written.error()));
  for (const RefusedEntry& r : *written) {
    const AuditEntry& e = rows[r.index].entry;
    log()->warn("Audit row of company {} kept at the last stop refused and given up: {} {} {}: {}",
                e.company_id, e.action, e.entity_type, e.entity_id, r.reason);
  }
  outcome.refused = written->size();
  outcome.written = rows.size() - outcome.refused;
  KORVANTA_CHECK(remove_kept_file(path));
  return outcome;
}

}  // namespace korvanta::audit
