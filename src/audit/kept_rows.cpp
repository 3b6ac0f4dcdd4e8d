/*
 * Moves the audit rows kept at a stop into the log through a fixed sequence: read the whole file,
 * look its digest up, write in one transaction, then remove the file. Reading only collects rows,
 * unread lines and the number given up, since the digest is known only after the last byte. The
 * transaction stores that digest with the rows, which is what makes a repeated start harmless. An
 * error before the commit leaves the file to be tried again.
 */
#include "audit/kept_rows.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "audit/entry_record.h"
#include "audit/given_up.h"
#include "core/date.h"
#include "core/log.h"

namespace korvanta::audit {

namespace {

auto log() { return core::logger("korvanta::audit"); }

// Whether a file of these bytes was written into the log already.
core::Result<bool> written_before(const db::Pool& pool, const std::string& digest) {
  // Two layers: the outer result fails when the query does, the inner optional is empty when no
  // such digest is stored.
  auto found = pool.fetch_optional("SELECT 1 FROM audit_kept_files WHERE sha256 = ?1", {digest});
  if (!found) return std::unexpected(db::to_storage_error(found.error()));
  return found->has_value();
}

// A line that does not read as a row: logged only once the file's rows are to be written.
struct UnreadLine {
  std::size_t number = 0;
  std::string fault;
};

}  // namespace

core::Result<KeptRowsWritten> write_kept_rows(const db::Pool& pool) {
  KeptRowsWritten outcome;
  const std::string path = kept_rows_path(pool);
  if (path.empty()) return outcome;
  // The rows of the file's lines in their order, read as they come: what is held is the rows.
  std::vector<TimedEntry> rows;
  std::vector<UnreadLine> unread;
  std::uint64_t given_up_at_stop = 0;
  std::size_t number = 0;
  // Every line is counted before it is sorted out, blank ones too, so a logged number is the
  // line's position in the file.
  KORVANTA_TRY(file, take_kept_file(path, [&](std::string_view line) {
    ++number;
    if (line.empty()) return;
    if (auto n = read_given_up_line(line)) {
      given_up_at_stop += *n;
      return;
    }
    auto row = read_kept_line(line);
    if (!row) {
      unread.push_back({number, std::move(row.error())});
      return;
    }
    rows.push_back(std::move(*row));
  }));
  // Must come before the next test: a file past the bound has set_aside_as filled as well, but is
  // told by its size and not by a kind.
  if (file.set_aside_size) {
    log()->error("{} holds {} bytes, more than the {} bytes a stop keeps there: set aside unread "
                 "as {}",
                 path, *file.set_aside_size, kKeptFileBound, *file.set_aside_as);
    outcome.set_aside_as = std::move(file.set_aside_as);
    return outcome;
  }
  if (file.set_aside_as) {
    log()->warn("{} is {}, not a regular file of this server's own: set aside unread as {}", path,
                *file.set_aside_kind, *file.set_aside_as);
    outcome.set_aside_as = std::move(file.set_aside_as);
    return outcome;
  }
  if (!file.found) return outcome;

  // The file's identity: a kill between the commit below and the file's removal, or a copy put
  // back, brings the same bytes again.
  const std::string& digest = file.sha256;
  KORVANTA_TRY(seen, written_before(pool, digest));
  if (seen) {
    log()->warn("The audit rows kept in {} were written into the audit log at an earlier start: "
                "the file is removed and none of its rows written again",
                path);
    // A failed removal is returned as the error; the digest stays stored, so the next start takes
    // this branch again.
    KORVANTA_CHECK(remove_kept_file(path));
    outcome.already_written = true;
    return outcome;
  }

  for (const UnreadLine& u : unread)
    log()->error("Audit row {} kept at the last stop does not read and is given up: {}", u.number,
                 u.fault);
  outcome.unreadable = unread.size();
  if (given_up_at_stop > 0)
    log()->warn("{} audit rows were given up at the last stop, past the bound of {}: counted as "
                "given up",
                given_up_at_stop, path);
  outcome.given_up_at_stop = given_up_at_stop;
  const std::string now = core::sql_datetime_utc(core::now());
  // The callback runs on the transaction that appends the rows, so its error keeps rows, digest
  // and count out of the log together.
  auto written = append_entries(
      pool, rows,
      [&](db::Executor& tx, const std::vector<RefusedEntry>& refused) -> core::Status {
        // With 2 rows read, none refused, 1 unreadable line and 5 given up at the stop, this is 0
        // + 1 + 5 = 6, and rows_written is 2.
        const auto given_up = static_cast<std::int64_t>(refused.size() + outcome.unreadable +
                                                        given_up_at_stop);
        if (auto stored = tx.execute(
                "INSERT INTO audit_kept_files (sha256, written_at, rows_written, rows_given_up) "
                "VALUES (?1, ?2, ?3, ?4)",
                {digest, now, static_cast<std::int64_t>(rows.size() - refused.size()), given_up});
            !stored)
          return std::unexpected(db::to_storage_error(stored.error()));
        return add_rows_given_up(tx, given_up);
      });
  if (!written) return std::unexpected(std::move(written.error()));
  // Logged after the commit, so no refusal is reported for a write that was undone.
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
