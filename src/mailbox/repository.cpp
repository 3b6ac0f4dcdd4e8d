/*
 * Reads and writes the mailbox tables in SQLite and turns rows into the records the rest of the
 * mailbox code works with. Row types are bound to columns by the row_schema specialisations, and
 * the fetch helpers fill them from each SELECT. A fetched mail enters through queue_fetched as
 * pending, is listed with its attachments, and later changes status through set_status, set_error
 * or set_dismissed. Filters have their own set of calls, and a folder's UIDVALIDITY lives in the
 * settings table. Errors travel back as results, except in stored_uid_validity, which answers
 * none.
 */
#include "mailbox/repository.h"

#include <charconv>
#include <unordered_map>

#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "mailbox/mailbox_records.h"

namespace korvanta::mailbox {

namespace {

// The enabled flag as stored; the list answers it as a boolean.
struct FilterColumns {
  std::int64_t id = 0;
  std::string name;
  std::int64_t enabled = 0;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment;
  std::int64_t sort_order = 0;
};

// Copies the bytes, so the source may be released once this returns.
db::Blob blob_of(std::string_view bytes) {
  db::Blob b;
  b.bytes.assign(bytes.begin(), bytes.end());
  return b;
}

// Built from the whole range and not from a C string, so zero bytes inside an attachment survive.
std::string text_of(const db::Blob& b) { return std::string(b.bytes.begin(), b.bytes.end()); }

// One settings row per company and folder; the folder is part of the key as the setting holds
// it.
std::string validity_key(std::string_view folder) {
  // Reading and storing both build the key here, so they meet on the same row: folder "INBOX"
  // gives "mailbox_uidvalidity:INBOX".
  return "mailbox_uidvalidity:" + std::string(folder);
}

// A company row as the poll loop walks them; a row without an id is passed over.
struct CompanyRow {
  std::optional<std::string> id;
};

// A stored attachment, its bytes as stored.
struct StoredAttachment {
  std::string filename;
  db::Blob bytes;
};
// The same with its content type, as a download of the company serves it.
struct TypedAttachment {
  std::string filename;
  std::string content_type;
  db::Blob bytes;
};
// An attachment of a listed message, with the message it belongs to.
struct ListedAttachment {
  std::int64_t id = 0;
  std::int64_t message_id = 0;
  std::string filename;
  std::string content_type;
  // Filled from length(bytes) in the query, under the alias "size" that the schema looks for.
  std::int64_t size = 0;
};
// A folder's UIDVALIDITY as its settings row holds it.
struct StoredValidity {
  std::string value;
};

}  // namespace

}  // namespace korvanta::mailbox

namespace korvanta {
// These specialisations stand outside the mailbox namespace because a template can only be
// specialised in a namespace that encloses it. They also have to come before the first fetch of
// their type, which would otherwise instantiate the general template. The names given here must
// match the column names or aliases of the SELECTs below.
template <>
inline constexpr auto db::row_schema<mailbox::CompanyRow> =
    db::row(db::opt(&mailbox::CompanyRow::id, "id"));
template <>
inline constexpr auto db::row_schema<mailbox::StoredAttachment> =
    db::row(db::req(&mailbox::StoredAttachment::filename, "filename"),
            db::req(&mailbox::StoredAttachment::bytes, "bytes"));
template <>
inline constexpr auto db::row_schema<mailbox::TypedAttachment> =
    db::row(db::req(&mailbox::TypedAttachment::filename, "filename"),
            db::req(&mailbox::TypedAttachment::content_type, "content_type"),
            db::req(&mailbox::TypedAttachment::bytes, "bytes"));
template <>
inline constexpr auto db::row_schema<mailbox::ListedAttachment> =
    db::row(db::req(&mailbox::ListedAttachment::id, "id"),
            db::req(&mailbox::ListedAttachment::message_id, "message_id"),
            db::req(&mailbox::ListedAttachment::filename, "filename"),
            db::req(&mailbox::ListedAttachment::content_type, "content_type"),
            db::req(&mailbox::ListedAttachment::size, "size"));
template <>
inline constexpr auto db::row_schema<mailbox::StoredValidity> =
    db::row(db::req(&mailbox::StoredValidity::value, "value"));
template <>
inline constexpr auto db::row_schema<mailbox::FilterRow> =
    db::row(db::opt(&mailbox::FilterRow::sender_pattern, "sender_pattern"),
            db::opt(&mailbox::FilterRow::subject_pattern, "subject_pattern"),
            db::opt(&mailbox::FilterRow::require_attachment, "require_attachment"));
template <>
inline constexpr auto db::row_schema<mailbox::FilterColumns> =
    db::row(db::req(&mailbox::FilterColumns::id, "id"),
            db::req(&mailbox::FilterColumns::name, "name"),
            db::req(&mailbox::FilterColumns::enabled, "enabled"),
            db::opt(&mailbox::FilterColumns::sender_pattern, "sender_pattern"),
            db::opt(&mailbox::FilterColumns::subject_pattern, "subject_pattern"),
            db::req(&mailbox::FilterColumns::require_attachment, "require_attachment"),
            db::req(&mailbox::FilterColumns::sort_order, "sort_order"));
// The attachments member has no column here; add_attachments fills it after the messages are read.
template <>
inline constexpr auto db::row_schema<mailbox::MessageItem> =
    db::row(db::req(&mailbox::MessageItem::id, "id"),
            db::req(&mailbox::MessageItem::imap_uid, "imap_uid"),
            db::req(&mailbox::MessageItem::folder, "folder"),
            db::req(&mailbox::MessageItem::sender, "sender"),
            db::req(&mailbox::MessageItem::subject, "subject"),
            db::req(&mailbox::MessageItem::received_at, "received_at"),
            db::req(&mailbox::MessageItem::attachment_count, "attachment_count"),
            db::req(&mailbox::MessageItem::status, "status"),
            db::opt(&mailbox::MessageItem::error_message, "error_message"),
            db::req(&mailbox::MessageItem::created_at, "created_at"));
}  // namespace korvanta

namespace korvanta::mailbox {

// Disabled filters are left out by the statement itself, so FilterRow carries no flag. The id
// breaks ties between equal sort_order values, which keeps the order the same from one call to the
// next.
core::Result<std::vector<FilterRow>> enabled_filter_rows(db::Executor& ex,
                                                         std::string_view company_id) {
  return db::fetch_records<FilterRow>(
      ex,
      "SELECT sender_pattern, subject_pattern, require_attachment FROM mailbox_filters "
      "WHERE company_id = ?1 AND enabled = 1 ORDER BY sort_order, id",
      {company_id});
}

// Takes disabled filters as well, in the same order as enabled_filter_rows, so a list shows them
// in the order they apply.
core::Result<std::vector<FilterItem>> list_filter_rows(db::Executor& ex,
                                                       std::string_view company_id) {
  KORVANTA_TRY(rows, db::fetch_records<FilterColumns>(
                         ex,
                         "SELECT id, name, enabled, sender_pattern, subject_pattern, "
                         "require_attachment, sort_order FROM mailbox_filters "
                         "WHERE company_id = ?1 ORDER BY sort_order, id",
                         {company_id}));
  std::vector<FilterItem> out;
  out.reserve(rows.size());
  // Any stored value but 0 reads as enabled. The strings are moved, as the rows are not used
  // again.
  for (auto& r : rows)
    out.push_back({r.id, std::move(r.name), r.enabled != 0, std::move(r.sender_pattern),
                   std::move(r.subject_pattern), std::move(r.require_attachment), r.sort_order});
  return out;
}

core::Result<std::int64_t> insert_filter(db::Executor& ex, std::string_view company_id,
                                         const FilterBody& b) {
  // RETURNING hands back the new id from the insert itself, so no second statement is needed to
  // find it.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO mailbox_filters (company_id, name, enabled, sender_pattern, "
                        "subject_pattern, require_attachment, sort_order) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
                        {company_id, b.name, b.enabled, b.sender_pattern, b.subject_pattern,
                         b.require_attachment, b.sort_order})));
  return db::storage_result(row.i64("id"));
}

namespace {

// Only an insert meets the companies trigger; a change of a company that has no row is refused in
// the same words and with the same code.
core::Status require_company_row(db::Executor& ex, std::string_view company_id) {
  // The row's content does not matter, just whether there is one; a failed query returns its own
  // error before the check below.
  KORVANTA_TRY(found, db::storage_result(
                          ex.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {company_id})));
  if (!found)
    return core::fail(db::constraint_error(db::Constraint::Company,
                                           std::string(db::kMissingCompanyText)));
  return {};
}

}  // namespace

// The company is checked first, so a missing one gives the constraint error and the UPDATE is not
// run. All the editable columns are written from the body, so an absent pattern replaces a stored
// one.
core::Status update_filter_row(db::Executor& ex, std::string_view company_id, std::int64_t id,
                               const FilterBody& b) {
  KORVANTA_CHECK(require_company_row(ex, company_id));
  return db::run(ex,
                 "UPDATE mailbox_filters SET name = ?3, enabled = ?4, sender_pattern = ?5, "
                 "subject_pattern = ?6, require_attachment = ?7, sort_order = ?8 "
                 "WHERE id = ?1 AND company_id = ?2",
                 {id, company_id, b.name, b.enabled, b.sender_pattern, b.subject_pattern,
                  b.require_attachment, b.sort_order});
}

// The condition on company_id keeps an id that belongs to another company from being deleted.
core::Status delete_filter_row(db::Executor& ex, std::string_view company_id, std::int64_t id) {
  KORVANTA_CHECK(require_company_row(ex, company_id));
  return db::run(ex, "DELETE FROM mailbox_filters WHERE id = ?1 AND company_id = ?2",
                 {id, company_id});
}

core::Result<std::optional<std::int64_t>> queue_fetched(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::string_view folder,
                                                        FetchedMessage&& m) {
  // The message and its attachments are written through tx, so a failure in any insert leaves by
  // an early return before the commit, and no message is queued with part of its attachments.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // attachment_count is taken from the vector before the loop below; the loop empties the bytes
  // but keeps the elements.
  KORVANTA_TRY(changed, db::storage_result(tx->execute(
                            "INSERT OR IGNORE INTO mailbox_messages (company_id, imap_uid, "
                            "folder, sender, subject, received_at, attachment_count, status) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending')",
                            {company_id, static_cast<std::int64_t>(m.uid), folder, m.sender,
                             m.subject, m.received_at,
                             static_cast<std::int64_t>(m.attachments.size())})));
  // This has to come before the id is read: an ignored insert leaves last_insert_rowid at the
  // value of some earlier insert, and the attachments would be hung on the wrong message.
  if (changed == 0) return std::optional<std::int64_t>{};
  // Read before the loop, since each attachment insert moves last_insert_rowid on to its own row.
  const std::int64_t id = tx->last_insert_rowid();
  for (auto& a : m.attachments) {
    db::Blob bytes = blob_of(a.bytes);
    // Swapping with an empty string frees the buffer, where clear() would usually keep its
    // capacity. The blob is then the copy that goes on to the statement.
    std::string().swap(a.bytes);
    KORVANTA_CHECK(db::run(*tx,
                           "INSERT INTO mailbox_attachments (message_id, filename, content_type, "
                           "bytes) VALUES (?1, ?2, ?3, ?4)",
                           {id, a.filename, a.content_type, std::move(bytes)}));
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return std::optional<std::int64_t>(id);
}

// Looks up the same three values that identify a mail for queue_fetched. The answer holds for the
// moment of the query; the insert there still decides for itself whether the mail is new.
core::Result<bool> uid_queued(db::Executor& ex, std::string_view company_id,
                              std::string_view folder, std::uint32_t uid) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 "
                                  "AND folder = ?2 AND imap_uid = ?3",
                                  {company_id, folder, static_cast<std::int64_t>(uid)}));
  return n > 0;
}

namespace {

// Broken UTF-8 (a row an upload stored before names were mended) as U+FFFD, so that every row
// can be answered.
void make_valid(std::string& text) {
  // Valid text is left untouched, so the copy is made just for broken rows.
  if (!core::is_valid_utf8(text)) text = core::utf8_lossy(text);
}

// The attachments of the listed messages, each under its message, in one statement; their
// sizes are read from the rows, not their bytes.
core::Status add_attachments(db::Executor& ex, std::vector<MessageItem>& messages) {
  // With no messages there is nothing to attach, and the query is spared.
  if (messages.empty()) return {};
  // The ids go in as one JSON array that json_each unfolds, so the statement has a single
  // parameter however many messages are listed. Messages 7 and 3 give "[7,3]"; being plain
  // integers, they need no escaping.
  std::string ids = "[";
  std::unordered_map<std::int64_t, MessageItem*> by_id;
  for (auto& m : messages) {
    // A size above 1 means that an id already follows the opening bracket, so the first id gets no
    // comma.
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(m.id);
    // The pointers go into the caller's vector and hold as long as it is not resized; the code
    // below adds to each message's attachments but not to the vector of messages.
    by_id.emplace(m.id, &m);
  }
  ids += ']';
  KORVANTA_TRY(rows, db::fetch_records<ListedAttachment>(
                         ex,
                         "SELECT id, message_id, filename, content_type, length(bytes) AS size "
                         "FROM mailbox_attachments WHERE message_id IN (SELECT value FROM "
                         "json_each(?1)) ORDER BY message_id, id",
                         {ids}));
  for (auto& row : rows) {
    // The rows come ordered by message_id, not in the order of the list, so each finds its message
    // through the map.
    auto it = by_id.find(row.message_id);
    if (it == by_id.end()) continue;
    make_valid(row.filename);
    make_valid(row.content_type);
    // Rows of one message arrive by rising id, so appending keeps that order.
    it->second->attachments.push_back(
        {row.id, std::move(row.filename), std::move(row.content_type), row.size});
  }
  return {};
}

}  // namespace

// Works in three steps: reads the messages, mends their texts, then adds the attachments with one
// further query. A failure in that query fails the whole list, so a message is not shown as if it
// had no attachments.
core::Result<std::vector<MessageItem>> list_message_rows(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view status) {
  // Both variants share the column list, so the columns the MessageItem schema requires are kept
  // in one place.
  static constexpr std::string_view kColumns =
      "SELECT id, imap_uid, folder, sender, subject, received_at, attachment_count, status, "
      "error_message, created_at FROM mailbox_messages ";
  // "all" drops the status condition; any other value is compared as it stands, and one that no
  // row has gives an empty list. The limit falls on messages before their attachments are looked
  // up, so add_attachments gets at most 200 ids.
  auto messages =
      status == "all"
          ? db::fetch_records<MessageItem>(
                ex,
                std::string(kColumns) + "WHERE company_id = ?1 ORDER BY received_at DESC LIMIT 200",
                {company_id})
          : db::fetch_records<MessageItem>(
                ex,
                std::string(kColumns) +
                    "WHERE company_id = ?1 AND status = ?2 ORDER BY received_at DESC LIMIT 200",
                {company_id, status});
  // A failed read is returned as it is, before the loop dereferences the result.
  if (!messages) return messages;
  for (auto& m : *messages) {
    for (std::string* text : {&m.folder, &m.sender, &m.subject, &m.received_at, &m.status,
                              &m.created_at})
      make_valid(*text);
    // An absent error stays absent and does not turn into an empty text.
    if (m.error_message) make_valid(*m.error_message);
  }
  KORVANTA_CHECK(add_attachments(ex, *messages));
  return messages;
}

// SQLite counts a row that the UPDATE matches even if its value stays the same, so dismissing a
// message twice answers true both times. False means that the company has no message with this id.
core::Result<bool> set_dismissed(db::Executor& ex, std::string_view company_id, std::int64_t id) {
  KORVANTA_TRY(n, db::storage_result(ex.execute(
                      "UPDATE mailbox_messages SET status = 'dismissed' "
                      "WHERE id = ?1 AND company_id = ?2",
                      {id, company_id})));
  return n > 0;
}

// A message of another company answers false just like one that does not exist, so a caller cannot
// tell the two apart.
core::Result<bool> message_exists(db::Executor& ex, std::string_view company_id,
                                  std::int64_t id) {
  KORVANTA_TRY(n, db::fetch_count(
                      ex, "SELECT COUNT(*) FROM mailbox_messages WHERE id = ?1 AND company_id = ?2",
                      {id, company_id}));
  return n > 0;
}

// The id alone picks the row, so the caller has to know already that the message is the company's;
// process_message asks message_exists first.
core::Status set_status(db::Executor& ex, std::int64_t id, std::string_view status) {
  return db::run(ex, "UPDATE mailbox_messages SET status = ?2 WHERE id = ?1", {id, status});
}

// Status and cause change in one statement, so the new status is not stored without its text. As
// in set_status, the id alone picks the row.
core::Status set_error(db::Executor& ex, std::int64_t id, std::string_view error_message) {
  return db::run(ex,
                 "UPDATE mailbox_messages SET status = 'error', error_message = ?2 WHERE id = ?1",
                 {id, error_message});
}

// An attachment row is tied to a company through its message, hence the join. An id under another
// company's message gives none, the same as an unknown id, while a failed query is an error.
core::Result<std::optional<AttachmentContent>> attachment_of_company(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     std::int64_t id) {
  KORVANTA_TRY(row, db::fetch_record<TypedAttachment>(
                        ex,
                        "SELECT a.filename, a.content_type, a.bytes FROM mailbox_attachments a "
                        "JOIN mailbox_messages m ON m.id = a.message_id "
                        "WHERE a.id = ?1 AND m.company_id = ?2",
                        {id, company_id}));
  if (!row) return std::optional<AttachmentContent>{};
  return std::optional<AttachmentContent>(AttachmentContent{
      std::move(row->filename), std::move(row->content_type), text_of(row->bytes)});
}

core::Result<std::vector<AttachmentContent>> attachments_of_message(db::Executor& ex,
                                                                    std::int64_t message_id) {
  KORVANTA_TRY(rows, db::fetch_records<StoredAttachment>(
                         ex,
                         "SELECT filename, bytes FROM mailbox_attachments WHERE message_id = ?1",
                         {message_id}));
  std::vector<AttachmentContent> out;
  // content_type stays empty because the query does not read it; process_message uses just the
  // name and the bytes.
  for (auto& row : rows) out.push_back({std::move(row.filename), {}, text_of(row.bytes)});
  return out;
}

// None stands for no row, a failed read and a value that is not a number alike, so the caller
// learns only whether there is a usable value to compare with.
std::optional<std::uint32_t> stored_uid_validity(db::Executor& ex,
                                                 std::string_view company_id,
                                                 std::string_view folder) {
  auto row = db::fetch_record<StoredValidity>(
      ex, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2",
      {company_id, validity_key(folder)});
  if (!row || !*row) return std::nullopt;
  const std::string& text = (*row)->value;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be one number that fits 32 bits. "12x" stops before the end, an empty
  // text has no digits, and 4294967296 is out of range; each gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// An existing row is kept, since the insert is ignored when the key is already there: after 5 is
// stored, a call with 6 leaves 5. A changed UIDVALIDITY therefore remains visible as a difference
// from the stored one.
core::Status store_uid_validity(db::Executor& ex, std::string_view company_id,
                                std::string_view folder, std::uint32_t validity) {
  return db::run(ex,
                 "INSERT OR IGNORE INTO settings (company_id, key, value, description) "
                 "VALUES (?1, ?2, ?3, 'UIDVALIDITY of the mailbox folder when its mail was first "
                 "queued')",
                 {company_id, validity_key(folder), std::to_string(validity)});
}

// ---- the companies the poll loop looks at

core::Result<std::vector<std::string>> company_ids(db::Executor& ex) {
  // The statement sets no order, so callers should not rely on one.
  KORVANTA_TRY(rows, db::fetch_records<CompanyRow>(ex, "SELECT id FROM companies"));
  std::vector<std::string> out;
  for (auto& row : rows)
    if (row.id) out.push_back(std::move(*row.id));
  return out;
}

}  // namespace korvanta::mailbox
