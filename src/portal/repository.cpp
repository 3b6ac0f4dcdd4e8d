#include "portal/repository.h"

#include <algorithm>

#include "db/blob_writer.h"
#include "db/fetch.h"

namespace korvanta::portal::storage {
namespace {
struct UserName {
  std::optional<std::string> display_name;
};
struct NewId {
  std::int64_t id = 0;
};
}  // namespace
}  // namespace korvanta::portal::storage

namespace korvanta {
namespace ps = portal::storage;
template <>
inline constexpr auto db::row_schema<ps::UserName> =
    db::row(db::tolerant(&ps::UserName::display_name, "display_name"));
template <>
inline constexpr auto db::row_schema<ps::NewId> = db::row(db::req(&ps::NewId::id, "id"));
template <>
inline constexpr auto db::row_schema<ps::BookingRow> =
    db::row(db::tolerant(&ps::BookingRow::id, "id"), db::tolerant(&ps::BookingRow::date, "date"),
            db::tolerant(&ps::BookingRow::journal_id, "journal_id"),
            db::tolerant(&ps::BookingRow::description, "description"),
            db::tolerant(&ps::BookingRow::is_private, "is_private"));
template <>
inline constexpr auto db::row_schema<ps::DebitLine> =
    db::row(db::tolerant(&ps::DebitLine::transaction_id, "transaction_id"),
            db::tolerant(&ps::DebitLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<ps::QuestionRow> =
    db::row(db::tolerant(&ps::QuestionRow::id, "id"),
            db::tolerant(&ps::QuestionRow::author_user_id, "author_user_id"),
            db::tolerant(&ps::QuestionRow::author_display_name, "author_display_name"),
            db::tolerant(&ps::QuestionRow::author_role, "author_role"),
            db::tolerant(&ps::QuestionRow::body, "body"),
            db::tolerant(&ps::QuestionRow::created_at, "created_at"));
template <>
inline constexpr auto db::row_schema<ps::ThreadRow> =
    db::row(db::tolerant(&ps::ThreadRow::status, "status"),
            db::tolerant(&ps::ThreadRow::last_message_at, "last_message_at"),
            db::tolerant(&ps::ThreadRow::last_message_by_role, "last_message_by_role"),
            db::tolerant(&ps::ThreadRow::resolved_at, "resolved_at"));
template <>
inline constexpr auto db::row_schema<ps::ThreadListRow> =
    db::row(db::tolerant(&ps::ThreadListRow::transaction_id, "transaction_id"),
            db::tolerant(&ps::ThreadListRow::status, "status"),
            db::tolerant(&ps::ThreadListRow::last_message_at, "last_message_at"),
            db::tolerant(&ps::ThreadListRow::last_message_by_role, "last_message_by_role"),
            db::tolerant(&ps::ThreadListRow::resolved_at, "resolved_at"),
            db::tolerant(&ps::ThreadListRow::date, "date"),
            db::tolerant(&ps::ThreadListRow::description, "description"),
            db::tolerant(&ps::ThreadListRow::journal_id, "journal_id"),
            db::tolerant(&ps::ThreadListRow::msg_count, "msg_count"));
template <>
inline constexpr auto db::row_schema<ps::TimeEntryRow> =
    db::row(db::tolerant(&ps::TimeEntryRow::id, "id"),
            db::tolerant(&ps::TimeEntryRow::company_id, "company_id"),
            db::tolerant(&ps::TimeEntryRow::user_id, "user_id"),
            db::tolerant(&ps::TimeEntryRow::user_name, "user_name"),
            db::tolerant(&ps::TimeEntryRow::action, "action"),
            db::tolerant(&ps::TimeEntryRow::minutes, "minutes"),
            db::tolerant(&ps::TimeEntryRow::note, "note"),
            db::tolerant(&ps::TimeEntryRow::entry_date, "entry_date"),
            db::tolerant(&ps::TimeEntryRow::created_at, "created_at"));
template <>
inline constexpr auto db::row_schema<ps::ActionMinutes> =
    db::row(db::tolerant(&ps::ActionMinutes::action, "action"),
            db::tolerant(&ps::ActionMinutes::minutes, "minutes"),
            db::tolerant(&ps::ActionMinutes::entries, "entries"));
}  // namespace korvanta

namespace korvanta::portal::storage {

namespace {

// One of three fixed conditions; no outside text enters the statement.
std::string_view privacy_condition(Privacy p) {
  switch (p) {
    case Privacy::Business:
      return " AND is_private = 0";
    case Privacy::Private:
      return " AND is_private = 1";
    case Privacy::All:
      break;
  }
  return "";
}

// The id a RETURNING id statement answered.
core::Result<std::int64_t> returned_id(db::Executor& ex, std::string_view sql, db::Params params) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(sql, params)));
  KORVANTA_TRY(added, db::read_row<NewId>(row));
  return added.id;
}

// The date range (and for the list the action) as appended conditions with their values.
void range(const RecapQuery& q, bool with_action, std::string& sql, std::vector<db::Param>& p) {
  if (q.from) {
    p.emplace_back(*q.from);
    sql += " AND e.entry_date >= ?" + std::to_string(p.size());
  }
  if (q.to) {
    p.emplace_back(*q.to);
    sql += " AND e.entry_date <= ?" + std::to_string(p.size());
  }
  if (with_action && q.action) {
    p.emplace_back(*q.action);
    sql += " AND e.action = ?" + std::to_string(p.size());
  }
}

}  // namespace

// ---------------------------------------------------------------- bookings

core::Result<std::int64_t> booking_count(db::Executor& ex, std::string_view company_id,
                                         Privacy privacy) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1" +
              std::string(privacy_condition(privacy)),
      {company_id});
}

core::Result<std::vector<BookingRow>> recent_bookings(db::Executor& ex,
                                                      std::string_view company_id) {
  return db::fetch_records<BookingRow>(
      ex,
      "SELECT id, date, journal_id, description, is_private FROM transactions "
      "WHERE company_id = ?1 ORDER BY date DESC, id DESC LIMIT 10",
      {company_id});
}

core::Result<std::vector<BookingRow>> booking_page(db::Executor& ex, std::string_view company_id,
                                                   Privacy privacy, std::int64_t limit,
                                                   std::int64_t offset) {
  return db::fetch_records<BookingRow>(
      ex,
      "SELECT id, date, journal_id, description, is_private FROM transactions "
      "WHERE company_id = ?1" +
          std::string(privacy_condition(privacy)) +
          " ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3",
      {company_id, limit, offset});
}

core::Result<std::vector<DebitLine>> debit_lines(db::Executor& ex, std::string_view company_id,
                                                 const std::vector<std::int64_t>& ids) {
  return db::fetch_records<DebitLine>(
      ex,
      "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
      "AND debit_credit = 'Debit' AND transaction_id IN (SELECT value FROM json_each(?2))",
      {company_id, db::json_array(ids)});
}

core::Result<bool> booking_exists(db::Executor& ex, std::string_view company_id,
                                  std::int64_t id) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 "
                                  "AND id = ?2",
                                  {company_id, id}));
  return n != 0;
}

// ---------------------------------------------------------------- uploads

core::Result<std::int64_t> mailbox_count(db::Executor& ex, std::string_view company_id,
                                         std::string_view status) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status "
                         "= ?2 AND source = 'client_upload'",
                         {company_id, status});
}

core::Result<std::int64_t> highest_client_uid(db::Executor& ex, std::string_view company_id) {
  return db::fetch_count(ex,
                         "SELECT COALESCE(MAX(imap_uid), 0) FROM mailbox_messages "
                         "WHERE company_id = ?1 AND folder = 'CLIENT'",
                         {company_id});
}

core::Result<std::int64_t> insert_upload(db::Executor& ex, const NewUpload& u) {
  KORVANTA_TRY(id, returned_id(ex,
                               "INSERT INTO mailbox_messages (company_id, imap_uid, folder, "
                               "sender, subject, received_at, attachment_count, status, source) "
                               "VALUES (?1, ?2, 'CLIENT', ?3, ?4, ?5, 1, 'pending', "
                               "'client_upload') RETURNING id",
                               {u.company_id, u.uid, u.sender, u.subject, u.received_at}));
  KORVANTA_TRY(file_id, returned_id(ex,
                                    "INSERT INTO mailbox_attachments (message_id, filename, "
                                    "content_type, bytes) VALUES (?1, ?2, ?3, zeroblob(?4)) "
                                    "RETURNING id",
                                    {id, u.filename, u.content_type,
                                     static_cast<std::int64_t>(u.bytes.size())}));
  // The file goes into the blob the insert reserved a piece at a time: the request's body is the
  // only whole copy of an upload that the server holds.
  KORVANTA_CHECK(db::storage_status(db::write_blob(ex, "mailbox_attachments", "bytes", file_id,
                                                   u.bytes)));
  return id;
}

// ---------------------------------------------------------------- question threads

bool is_accountant(db::Executor& ex, std::string_view company_id, std::string_view user_id) {
  auto n = ex.fetch_optional(
      "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id "
      "WHERE ug.user_id = ?1 AND ((g.company_id = ?2 AND g.name IN ('Admin', 'Boekhouder', "
      "'Api')) OR (g.company_id = 'default' AND g.name = 'Admin')) LIMIT 1",
      {user_id, company_id});
  return n && *n;
}

std::optional<std::string> display_name(db::Executor& ex, std::string_view user_id) {
  auto row = db::fetch_record<UserName>(ex, "SELECT display_name FROM users WHERE id = ?1",
                                        {user_id});
  if (!row || !*row) return std::nullopt;
  return std::move((*row)->display_name);
}

core::Result<std::vector<QuestionRow>> questions(db::Executor& ex, std::string_view company_id,
                                                 std::int64_t transaction_id) {
  return db::fetch_records<QuestionRow>(
      ex,
      "SELECT id, author_user_id, author_display_name, author_role, body, "
      "created_at FROM transaction_questions "
      "WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY id",
      {company_id, transaction_id});
}

core::Result<std::optional<ThreadRow>> thread(db::Executor& ex, std::string_view company_id,
                                              std::int64_t transaction_id) {
  return db::fetch_record<ThreadRow>(
      ex,
      "SELECT status, last_message_at, last_message_by_role, resolved_at "
      "FROM transaction_question_threads "
      "WHERE company_id = ?1 AND transaction_id = ?2",
      {company_id, transaction_id});
}

core::Result<std::int64_t> insert_question(db::Executor& ex, const NewQuestion& q) {
  KORVANTA_TRY(id, returned_id(ex,
                               "INSERT INTO transaction_questions (company_id, transaction_id, "
                               "author_user_id, author_display_name, author_role, body, "
                               "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
                               {q.company_id, q.transaction_id, q.user_id, q.display_name,
                                q.role, q.body, q.created_at}));
  KORVANTA_CHECK(db::run(
      ex,
      "INSERT INTO transaction_question_threads (company_id, transaction_id, status, "
      "last_message_at, last_message_by_role, resolved_by, resolved_at) "
      "VALUES (?1, ?2, 'open', ?3, ?4, NULL, NULL) "
      "ON CONFLICT (company_id, transaction_id) DO UPDATE SET status = 'open', "
      "last_message_at = excluded.last_message_at, "
      "last_message_by_role = excluded.last_message_by_role, resolved_by = NULL, "
      "resolved_at = NULL",
      {q.company_id, q.transaction_id, q.created_at, q.role}));
  return id;
}

core::Result<std::int64_t> resolve_thread(db::Executor& ex, std::string_view company_id,
                                          std::int64_t transaction_id, std::string_view user_id,
                                          std::string_view at) {
  return db::storage_result(ex.execute(
      "UPDATE transaction_question_threads SET status = 'resolved', "
      "resolved_by = ?3, resolved_at = ?4 "
      "WHERE company_id = ?1 AND transaction_id = ?2",
      {company_id, transaction_id, user_id, at}));
}

core::Result<std::int64_t> reopen_thread(db::Executor& ex, std::string_view company_id,
                                         std::int64_t transaction_id) {
  return db::storage_result(ex.execute(
      "UPDATE transaction_question_threads SET status = 'open', "
      "resolved_by = NULL, resolved_at = NULL "
      "WHERE company_id = ?1 AND transaction_id = ?2",
      {company_id, transaction_id}));
}

core::Result<std::vector<ThreadListRow>> threads(db::Executor& ex, std::string_view company_id,
                                                 ThreadStatus status) {
  std::string_view condition = " AND t.status = 'open'";
  if (status == ThreadStatus::All) condition = "";
  if (status == ThreadStatus::Resolved) condition = " AND t.status = 'resolved'";
  return db::fetch_records<ThreadListRow>(
      ex,
      "SELECT t.transaction_id, t.status, t.last_message_at, "
      "t.last_message_by_role, t.resolved_at, x.date, x.description, "
      "x.journal_id, (SELECT COUNT(*) FROM transaction_questions q "
      "WHERE q.company_id = t.company_id AND q.transaction_id = "
      "t.transaction_id) AS msg_count FROM transaction_question_threads t "
      "LEFT JOIN transactions x ON x.company_id = t.company_id "
      "AND x.id = t.transaction_id WHERE t.company_id = ?1" +
          std::string(condition) + " ORDER BY t.last_message_at DESC LIMIT 100",
      {company_id});
}

// ---------------------------------------------------------------- time entries

core::Result<std::vector<TimeEntryRow>> time_entries(db::Executor& ex,
                                                     std::string_view company_id,
                                                     const RecapQuery& q, std::int64_t limit) {
  std::string sql =
      "SELECT e.id, e.company_id, e.user_id, COALESCE(u.display_name, u.username, e.user_id) "
      "AS user_name, e.action, e.minutes, e.note, e.entry_date, e.created_at FROM time_entries e "
      "LEFT JOIN users u ON u.id = e.user_id WHERE e.company_id = ?1";
  std::vector<db::Param> params{db::Param(company_id)};
  range(q, true, sql, params);
  sql += " ORDER BY e.entry_date DESC, e.id DESC LIMIT " + std::to_string(limit);
  return db::fetch_records<TimeEntryRow>(ex, sql, params);
}

core::Result<std::vector<ActionMinutes>> minutes_by_action(db::Executor& ex,
                                                           std::string_view company_id,
                                                           const RecapQuery& q) {
  std::string sql =
      "SELECT e.action, SUM(e.minutes) AS minutes, COUNT(*) AS entries FROM time_entries e WHERE "
      "e.company_id = ?1";
  std::vector<db::Param> params{db::Param(company_id)};
  range(q, false, sql, params);
  sql += " GROUP BY e.action ORDER BY SUM(e.minutes) DESC";
  return db::fetch_records<ActionMinutes>(ex, sql, params);
}

core::Result<std::int64_t> insert_time_entry(db::Executor& ex, const NewTimeEntry& e) {
  return returned_id(ex,
                     "INSERT INTO time_entries (company_id, user_id, action, minutes, note, "
                     "entry_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                     {e.company_id, e.user_id, e.action, e.minutes, e.note, e.entry_date});
}

core::Result<std::int64_t> delete_time_entry(db::Executor& ex, std::string_view company_id,
                                             std::int64_t id) {
  return db::storage_result(
      ex.execute("DELETE FROM time_entries WHERE id = ?1 AND company_id = ?2", {id, company_id}));
}

}  // namespace korvanta::portal::storage
