#pragma once
// The statements of a phone capture on the intake queue and on `mobile_captures`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::mobile_capture {

struct Hints;
struct Photo;

struct QueuedMessage {
  std::string company_id;
  std::int64_t imap_uid = 0;
  std::string sender;
  std::string subject;
  std::string received_at;
};

// Whether the company's MOBILE folder already holds a message with that number.
core::Result<bool> uid_taken(db::Executor& ex, std::string_view company_id, std::int64_t uid);
// The new message's id.
core::Result<std::int64_t> insert_message(db::Executor& ex, const QueuedMessage& message);
core::Status insert_attachment(db::Executor& ex, std::int64_t message_id, const Photo& photo);
core::Status insert_hints(db::Executor& ex, std::int64_t message_id, std::string_view company_id,
                          const Hints& hints, const std::optional<std::string>& user_id);

}  // namespace korvanta::mobile_capture
