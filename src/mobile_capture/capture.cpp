/*
 * Turns an uploaded photo and its hints into a message of the intake queue. store derives the
 * message's number from the clock, moves it past numbers already taken, inserts message,
 * attachment and hints in one write transaction, and writes the audit entry after the commit. The
 * functions before it judge the content type and build the texts.
 */
#include "mobile_capture/capture.h"

#include <chrono>

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/error.h"
#include "core/text.h"
#include "db/fetch.h"
#include "mobile_capture/repository.h"

namespace korvanta::mobile_capture {

namespace {

// The quotes keep a typed "none" apart from an absent value, which is written without them.
std::string quoted(const std::optional<std::string>& text) {
  return text ? core::debug_quote(*text) : std::string("none");
}

}  // namespace

bool is_allowed_content_type(std::string_view content_type) {
  // "IMAGE/HEIC" passes. Parameters do no harm after image/, where the prefix decides, but
  // "application/pdf; x=1" is refused, as that type must match whole.
  const std::string t = core::ascii_lower(content_type);
  return t.starts_with("image/") || t == "application/pdf" || t == "application/octet-stream";
}

// For example "Mobile capture 12.50 EUR (travel)"; without an amount the currency is left out as
// well.
std::string subject(const Hints& hints) {
  std::string out = "Mobile capture";
  if (hints.amount) out += " " + *hints.amount + " " + hints.currency;
  if (hints.category) out += " (" + *hints.category + ")";
  return out;
}

std::string audit_details(const Hints& hints, std::size_t bytes) {
  return fmt::format("amount={} category={} bytes={}", quoted(hints.amount),
                     quoted(hints.category), bytes);
}

core::Result<CaptureAnswer> store(db::Pool& pool, std::string_view company_id,
                                  const std::optional<std::string>& user_id, const Hints& hints,
                                  const Photo& photo, core::Instant now) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The values follow the field order of QueuedMessage. Without a user the sender reads "mobile",
  // while insert_hints gets the absent user as it is.
  QueuedMessage message{std::string(company_id), static_cast<std::int64_t>(millis),
                        user_id.value_or("mobile"), subject(hints), core::sql_datetime_utc(now)};

  // One transaction: a reader of the queue never sees the message without its photo, and the
  // number chosen below stays free until the insert.
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  // If 1000 and 1001 are taken, the message gets 1002. A failed lookup ends the call instead of
  // counting as free.
  while (true) {
    KORVANTA_TRY(taken, uid_taken(*scope, company_id, message.imap_uid));
    if (!taken) break;
    ++message.imap_uid;
  }
  // Comes first because the attachment and the hints refer to the new id.
  KORVANTA_TRY(id, insert_message(*scope, message));
  KORVANTA_CHECK(insert_attachment(*scope, id, photo));
  KORVANTA_CHECK(insert_hints(*scope, id, company_id, hints, user_id));
  KORVANTA_CHECK(db::storage_status(scope.commit()));

  // Written after the commit and through the pool, so an entry names a message that is really
  // stored.
  audit::write_entry(pool, company_id, "mobile_capture", "mailbox_message", std::to_string(id),
                     audit_details(hints, photo.bytes.size()));
  return CaptureAnswer{"saved",      id,           hints.amount,
                       hints.currency, hints.category, photo.filename,
                       static_cast<std::int64_t>(photo.bytes.size())};
}

}  // namespace korvanta::mobile_capture
