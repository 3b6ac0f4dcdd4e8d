#include "audit/recap.h"

#include <optional>
#include <string>

#include "db/fetch.h"

namespace korvanta::audit {

namespace {

// The mark of the user in the company, or none before the first visit.
core::Result<std::optional<std::string>> read_mark(db::Executor& db, std::string_view company_id,
                                                   std::string_view user_id) {
  auto row = db.fetch_optional(
      "SELECT last_seen_at FROM user_recap_state WHERE user_id = ?1 AND company_id = ?2",
      {user_id, company_id});
  if (!row) return std::unexpected(db::to_storage_error(row.error()));
  if (!*row) return std::optional<std::string>();
  auto mark = (*row)->text(0);
  if (!mark) return std::unexpected(db::to_storage_error(mark.error()));
  return std::optional<std::string>(std::move(*mark));
}

struct Counter {
  std::string_view type;
  std::string_view sql;
};

// In the order they are listed. Audit entries about bank lines, journals, bookings and the
// mailbox are left to the counters that cover them.
constexpr Counter kCounters[] = {
    {"bank_imported",
     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND imported_at > ?2"},
    {"bank_booked",
     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'booked' AND "
     "booked_at > ?2"},
    {"mailbox_received",
     "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND created_at > ?2"},
    {"bookings_created",
     "SELECT COUNT(*) FROM transactions t JOIN journals j ON j.company_id = t.company_id AND "
     "j.id = t.journal_id WHERE t.company_id = ?1 AND t.created_at > ?2 AND j.journal_type <> "
     "'Bank'"},
    {"other_changes",
     "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND timestamp > ?2 AND entity_type "
     "NOT IN ('bank', 'journals', 'transactions', 'mailbox')"},
};

}  // namespace

std::int64_t count_since(db::Executor& db, std::string_view sql, std::string_view company_id,
                         std::string_view mark) {
  auto row = db.fetch_one(sql, {company_id, mark});
  if (!row) return 0;
  return row->i64(0).value_or(0);
}

core::Result<Recap> get_recap(db::Executor& db, std::string_view company_id,
                              std::string_view user_id) {
  auto mark = read_mark(db, company_id, user_id);
  if (!mark) return std::unexpected(mark.error());
  Recap out;
  if (!*mark) {
    (void)db.execute(
        "INSERT OR IGNORE INTO user_recap_state (user_id, company_id, last_seen_at) VALUES (?1, "
        "?2, datetime('now'))",
        {user_id, company_id});
    out.first_visit = true;
    return out;
  }
  for (const auto& counter : kCounters) {
    const std::int64_t n = count_since(db, counter.sql, company_id, **mark);
    if (n > 0) out.items.push_back({std::string(counter.type), n});
  }
  out.since = std::move(**mark);
  return out;
}

core::Result<ChangeList> list_changes(db::Executor& db, std::string_view company_id,
                                      std::string_view user_id) {
  auto mark = read_mark(db, company_id, user_id);
  if (!mark) return std::unexpected(mark.error());
  ChangeList out;
  if (!*mark) return out;
  KORVANTA_TRY(items,
               db::fetch_records<ChangeItem>(
                   db,
                   "SELECT action, entity_type, entity_id, timestamp FROM audit_log WHERE "
                   "company_id = ?1 AND timestamp > ?2 AND entity_type NOT IN ('bank', "
                   "'journals', 'transactions', 'mailbox') ORDER BY timestamp DESC LIMIT 100",
                   {company_id, **mark}));
  out.items = std::move(items);
  return out;
}

core::Status mark_seen(db::Executor& db, std::string_view company_id, std::string_view user_id) {
  auto done = db.execute(
      "INSERT OR REPLACE INTO user_recap_state (user_id, company_id, last_seen_at) VALUES (?1, "
      "?2, datetime('now'))",
      {user_id, company_id});
  if (!done) return std::unexpected(db::to_storage_error(done.error()));
  return {};
}

}  // namespace korvanta::audit
