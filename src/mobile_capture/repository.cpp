/*
 * Holds the SQL that puts a phone capture into the intake queue. All functions run on the executor
 * they are given, so the caller decides on the transaction: store checks the number, inserts the
 * message, and passes the id it gets to the attachment and the hints. Failures come back as
 * results.
 */
#include "mobile_capture/repository.h"

#include "db/fetch.h"
#include "mobile_capture/capture.h"

namespace korvanta::mobile_capture {

// Looks at one company and the MOBILE folder only; the same number elsewhere is no clash. The
// answer holds no longer than the caller keeps other writers out, so check and insert belong in
// one write transaction.
core::Result<bool> uid_taken(db::Executor& ex, std::string_view company_id, std::int64_t uid) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 "
                                  "AND folder = 'MOBILE' AND imap_uid = ?2",
                                  {company_id, uid}));
  return n > 0;
}

// RETURNING gives the id in the same statement, without a second query. The row claims one
// attachment from the start, so the caller must add exactly one before it commits.
core::Result<std::int64_t> insert_message(db::Executor& ex, const QueuedMessage& message) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, "
                        "subject, received_at, attachment_count, status) "
                        "VALUES (?1, ?2, 'MOBILE', ?3, ?4, ?5, 1, 'pending') RETURNING id",
                        {message.company_id, message.imap_uid, message.sender, message.subject,
                         message.received_at})));
  return db::storage_result(row.i64("id"));
}

core::Status insert_attachment(db::Executor& ex, std::int64_t message_id, const Photo& photo) {
  db::Blob bytes;
  // The photo is only a view of bytes owned elsewhere; the blob takes a copy, which is then moved
  // into the parameters.
  bytes.bytes.assign(photo.bytes.begin(), photo.bytes.end());
  return db::run(ex,
                 "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) "
                 "VALUES (?1, ?2, ?3, ?4)",
                 {message_id, photo.filename, photo.content_type, std::move(bytes)});
}

// The receipt date and the notes are kept here alone: neither the message's subject nor the audit
// details carry them.
core::Status insert_hints(db::Executor& ex, std::int64_t message_id, std::string_view company_id,
                          const Hints& hints, const std::optional<std::string>& user_id) {
  return db::run(ex,
                 "INSERT INTO mobile_captures (mailbox_message_id, company_id, amount, currency, "
                 "category, receipt_date, notes, captured_by) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 {message_id, company_id, hints.amount, hints.currency, hints.category,
                  hints.receipt_date, hints.notes, user_id});
}

}  // namespace korvanta::mobile_capture
