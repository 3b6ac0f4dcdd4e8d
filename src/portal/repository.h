#pragma once
// Every statement of the portal: the client's bookings and their private mark, the uploads into
// the intake queue, the question threads and the time entries. The rows are read as the portal
// answers them: a value that is NULL or not of its column's kind counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "portal/query_records.h"

namespace korvanta::portal::storage {

// ---- bookings

enum class Privacy : std::uint8_t { All, Business, Private };

struct BookingRow {
  std::optional<std::int64_t> id;
  std::optional<std::string> date, journal_id, description;
  std::optional<std::int64_t> is_private;
};
core::Result<std::int64_t> booking_count(db::Executor& ex, std::string_view company_id,
                                         Privacy privacy);
// The ten newest bookings.
core::Result<std::vector<BookingRow>> recent_bookings(db::Executor& ex,
                                                      std::string_view company_id);
// Newest first.
core::Result<std::vector<BookingRow>> booking_page(db::Executor& ex, std::string_view company_id,
                                                   Privacy privacy, std::int64_t limit,
                                                   std::int64_t offset);
struct DebitLine {
  std::optional<std::int64_t> transaction_id;
  std::optional<std::string> amount;
};
// The debit lines of the bookings with these ids.
core::Result<std::vector<DebitLine>> debit_lines(db::Executor& ex, std::string_view company_id,
                                                 const std::vector<std::int64_t>& ids);
core::Result<bool> booking_exists(db::Executor& ex, std::string_view company_id, std::int64_t id);

// ---- uploads

core::Result<std::int64_t> mailbox_count(db::Executor& ex, std::string_view company_id,
                                         std::string_view status);
// The highest message number of the company's CLIENT folder, 0 when it has none.
core::Result<std::int64_t> highest_client_uid(db::Executor& ex, std::string_view company_id);
struct NewUpload {
  std::string_view company_id;
  std::int64_t uid;
  std::string_view sender, subject, received_at, filename, content_type;
  std::string_view bytes;
};
// The pending message with its one attachment, the file written into the blob a piece at a
// time; the message's id.
core::Result<std::int64_t> insert_upload(db::Executor& ex, const NewUpload& upload);

// ---- question threads

bool is_accountant(db::Executor& ex, std::string_view company_id, std::string_view user_id);
std::optional<std::string> display_name(db::Executor& ex, std::string_view user_id);

struct QuestionRow {
  std::optional<std::int64_t> id;
  std::optional<std::string> author_user_id, author_display_name, author_role, body, created_at;
};
core::Result<std::vector<QuestionRow>> questions(db::Executor& ex, std::string_view company_id,
                                                 std::int64_t transaction_id);
struct ThreadRow {
  std::optional<std::string> status, last_message_at, last_message_by_role, resolved_at;
};
core::Result<std::optional<ThreadRow>> thread(db::Executor& ex, std::string_view company_id,
                                              std::int64_t transaction_id);
struct NewQuestion {
  std::string_view company_id;
  std::int64_t transaction_id;
  std::string_view user_id, display_name, role, body, created_at;
};
// The question, and its thread opened (again) with it as the last message; the question's id.
core::Result<std::int64_t> insert_question(db::Executor& ex, const NewQuestion& q);
// The rows changed.
core::Result<std::int64_t> resolve_thread(db::Executor& ex, std::string_view company_id,
                                          std::int64_t transaction_id, std::string_view user_id,
                                          std::string_view at);
core::Result<std::int64_t> reopen_thread(db::Executor& ex, std::string_view company_id,
                                         std::int64_t transaction_id);

enum class ThreadStatus : std::uint8_t { Open, Resolved, All };
struct ThreadListRow {
  std::optional<std::int64_t> transaction_id;
  std::optional<std::string> status, last_message_at, last_message_by_role, resolved_at, date,
      description, journal_id;
  std::optional<std::int64_t> msg_count;
};
// The 100 threads with the latest messages.
core::Result<std::vector<ThreadListRow>> threads(db::Executor& ex, std::string_view company_id,
                                                 ThreadStatus status);

// ---- time entries

struct TimeEntryRow {
  std::optional<std::int64_t> id;
  std::optional<std::string> company_id, user_id, user_name, action;
  std::optional<std::int64_t> minutes;
  std::optional<std::string> note, entry_date, created_at;
};
// In the query's date range and of its action, newest first, at most `limit`.
core::Result<std::vector<TimeEntryRow>> time_entries(db::Executor& ex,
                                                     std::string_view company_id,
                                                     const RecapQuery& q, std::int64_t limit);
struct ActionMinutes {
  std::optional<std::string> action;
  std::optional<std::int64_t> minutes, entries;
};
// In the query's date range, per action, most minutes first.
core::Result<std::vector<ActionMinutes>> minutes_by_action(db::Executor& ex,
                                                           std::string_view company_id,
                                                           const RecapQuery& q);
struct NewTimeEntry {
  std::string_view company_id;
  std::optional<std::string_view> user_id;
  std::string_view action;
  std::int64_t minutes;
  const std::optional<std::string>& note;
  std::string_view entry_date;
};
core::Result<std::int64_t> insert_time_entry(db::Executor& ex, const NewTimeEntry& e);
// The rows deleted.
core::Result<std::int64_t> delete_time_entry(db::Executor& ex, std::string_view company_id,
                                             std::int64_t id);

}  // namespace korvanta::portal::storage
