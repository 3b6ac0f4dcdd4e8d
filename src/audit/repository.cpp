/*
 * Runs the SQL behind the audit log and the recap, with values bound as parameters and rows turned
 * into records by the `row_schema` specialisations. Those stand between two blocks of the storage
 * namespace, because each must be declared before the fetch that uses it. The chain functions read
 * the last link, store a finished row and page through the log by id. The recap functions keep one
 * mark per user and company, and compare it as text with the timestamps of other tables.
 */
#include "audit/repository.h"

#include <variant>

#include "db/fetch.h"

namespace korvanta::audit::storage {
namespace {

// The single column `recap_mark` reads, wrapped in a record so that the common fetch can be used.
struct MarkRow {
  std::string last_seen_at;
};

// Reads a row by hand so that an odd column does not end the reading: only an unreadable id is an
// error. A NULL becomes the empty text, so the two look the same to the verification. A number or
// blob matches neither branch and leaves the field as none, which relies on `out` arriving freshly
// made.
core::Status read_chain_row(const db::Row& row, ChainRow& out) {
  auto id = row.i64("id");
  if (!id) return std::unexpected(db::to_storage_error(id.error()));
  out.id = *id;
  // The position in this list is the position in `ChainRow::fields`, so both orders must change
  // together. Each name must also be a column that `chain_page` selects, as the lookup below takes
  // it to be present.
  static constexpr std::string_view kNames[] = {"company_id", "user_id",   "action",
                                                "entity_type", "entity_id", "details",
                                                "timestamp",  "prev_hash", "row_hash"};
  for (std::size_t i = 0; i < out.fields.size(); ++i) {
    const auto& v = row.at(*row.index_of(kNames[i]));
    if (std::holds_alternative<std::monostate>(v))
      out.fields[i] = std::string();
    else if (const auto* s = std::get_if<std::string>(&v))
      out.fields[i] = *s;
  }
  return {};
}

}  // namespace
}  // namespace korvanta::audit::storage

namespace korvanta {
namespace as = audit::storage;
template <>
inline constexpr auto db::row_schema<as::MarkRow> =
    db::row(db::req(&as::MarkRow::last_seen_at, "last_seen_at"));
// Hands the whole row to `read_chain_row` instead of mapping it column by column.
template <>
inline constexpr auto db::row_schema<as::ChainRow> = db::row(db::custom(&as::read_chain_row));
// The two user names are read under the aliases the export statement gives them. Every column is
// optional, so a NULL in an old or incomplete entry does not fail the export.
template <>
inline constexpr auto db::row_schema<as::ExportRow> =
    db::row(db::opt(&as::ExportRow::timestamp, "timestamp"),
            db::opt(&as::ExportRow::user_id, "user_id"),
            db::opt(&as::ExportRow::username, "u_username"),
            db::opt(&as::ExportRow::display_name, "u_display_name"),
            db::opt(&as::ExportRow::action, "action"),
            db::opt(&as::ExportRow::entity_type, "entity_type"),
            db::opt(&as::ExportRow::entity_id, "entity_id"),
            db::opt(&as::ExportRow::details, "details"));
}  // namespace korvanta

namespace korvanta::audit::storage {

// ---------------------------------------------------------------- the chain

db::DbResult<std::optional<std::string>> last_row_hash(db::Executor& tx) {
  // Rows without a hash are passed over: if row 7 has one and row 8 has none, the link is that of
  // row 7.
  auto row = tx.fetch_optional(
      "SELECT row_hash FROM audit_log WHERE row_hash IS NOT NULL ORDER BY id DESC LIMIT 1");
  if (!row) return std::unexpected(std::move(row.error()));
  // The outer result tells a failed query, the inner one an empty answer; the latter means that
  // the chain has not begun and is no error.
  if (!*row) return std::optional<std::string>();
  auto text = (*row)->text("row_hash");
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// Computes no hash itself: the caller reads the last link, works out `row_hash` and passes both
// in. No other row may be added between that reading and this insert, or two rows would carry the
// same previous hash.
db::DbResult<std::int64_t> insert_row(db::Executor& tx, const NewRow& r) {
  return tx.execute(
      "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, details, "
      "timestamp, prev_hash, row_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {r.company_id, r.user_id, r.action, r.entity_type, r.entity_id, r.details, r.timestamp,
       r.prev_hash, r.row_hash});
}

// Pages by id rather than by offset: the caller passes the last id it has seen as the next
// `after`. With ids 1, 2 and 5 and a limit of 2, the first page is 1 and 2, and `after` 2 then
// gives 5. Gaps do no harm, and rows added meanwhile do not shift a page.
core::Result<std::vector<ChainRow>> chain_page(db::Executor& ex, std::int64_t after,
                                               std::int64_t limit) {
  return db::fetch_records<ChainRow>(
      ex,
      "SELECT id, company_id, user_id, action, entity_type, entity_id, details, timestamp, "
      "prev_hash, row_hash FROM audit_log WHERE id > ?1 ORDER BY id LIMIT ?2",
      {after, limit});
}

// ---------------------------------------------------------------- the list

core::Result<db::PaginatedResult<AuditListItem>> list_page(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::span<const db::Param> binds,
                                                           const db::ListParams& params) {
  // The count uses the first five binds and the page all seven, so `binds` must hold them in the
  // order of the placeholders. Both statements must keep the same filters, or the total would not
  // fit the pages. A filter is off when its flag is 0: for all relations, ?2 is 1, ?3 is
  // 'relation' and ?4 is 0, which makes ?5 irrelevant. The left join keeps entries that have no
  // matching user.
  return db::fetch_page<AuditListItem>(
      ex, company_id,
      {.count_sql = "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND (?2 = 0 OR "
                    "entity_type = ?3) AND (?4 = 0 OR entity_id = ?5)",
       .count_params = binds.first(5),
       .page_sql = "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, "
                   "a.details, u.username AS u_username, u.display_name AS u_display_name FROM "
                   "audit_log a LEFT JOIN users u ON u.id = a.user_id WHERE a.company_id = ?1 "
                   "AND (?2 = 0 OR a.entity_type = ?3) AND (?4 = 0 OR a.entity_id = ?5) ORDER "
                   "BY a.timestamp DESC LIMIT ?6 OFFSET ?7",
       .page_params = binds},
      params);
}

// Reads the company's whole log into memory at once, without filter or limit. The left join again
// keeps entries whose user is gone, with both names as none.
core::Result<std::vector<ExportRow>> export_rows(db::Executor& ex, std::string_view company_id) {
  return db::fetch_records<ExportRow>(
      ex,
      "SELECT a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
      "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN "
      "users u ON u.id = a.user_id WHERE a.company_id = ?1 ORDER BY a.timestamp DESC",
      {company_id});
}

// ---------------------------------------------------------------- the recap

core::Result<std::optional<std::string>> recap_mark(db::Executor& ex, std::string_view company_id,
                                                    std::string_view user_id) {
  KORVANTA_TRY(row, db::fetch_record<MarkRow>(
                        ex,
                        "SELECT last_seen_at FROM user_recap_state WHERE user_id = ?1 AND "
                        "company_id = ?2",
                        {user_id, company_id}));
  // No row is a normal answer and means a first visit; a failed read has already returned above as
  // an error.
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row->last_seen_at));
}

// An existing mark stays as it is, so of two first visits at the same time the second cannot push
// the mark forward. `datetime('now')` gives UTC text to the second, the form the timestamps need
// for the comparison.
db::DbResult<std::int64_t> first_recap_mark(db::Executor& ex, std::string_view company_id,
                                            std::string_view user_id) {
  return ex.execute(
      "INSERT OR IGNORE INTO user_recap_state (user_id, company_id, last_seen_at) VALUES (?1, "
      "?2, datetime('now'))",
      {user_id, company_id});
}

// Replaces the row where `first_recap_mark` would leave it, and so serves both a first and a later
// dismissal.
core::Status move_recap_mark(db::Executor& ex, std::string_view company_id,
                             std::string_view user_id) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO user_recap_state (user_id, company_id, last_seen_at) "
                 "VALUES (?1, ?2, datetime('now'))",
                 {user_id, company_id});
}

namespace {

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

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const Counter> recap_counters() { return kCounters; }

std::int64_t count_since(db::Executor& ex, std::string_view sql, std::string_view company_id,
                         std::string_view mark) {
  // A failed statement and a true zero look the same to the caller. The counters compare strictly:
  // with the mark at 12:00:00, a row of 12:00:00 is left out and one of 12:00:01 counts.
  return db::fetch_count(ex, sql, {company_id, mark}).value_or(0);
}

core::Result<std::vector<ChangeItem>> changes_since(db::Executor& ex, std::string_view company_id,
                                                    std::string_view mark) {
  // The excluded types must match those of the `other_changes` counter, or the list would show
  // entries that its count leaves out. That counter has no limit, so it may give 150 while this
  // returns 100.
  return db::fetch_records<ChangeItem>(
      ex,
      "SELECT action, entity_type, entity_id, timestamp FROM audit_log WHERE "
      "company_id = ?1 AND timestamp > ?2 AND entity_type NOT IN ('bank', "
      "'journals', 'transactions', 'mailbox') ORDER BY timestamp DESC LIMIT 100",
      {company_id, mark});
}

}  // namespace korvanta::audit::storage
