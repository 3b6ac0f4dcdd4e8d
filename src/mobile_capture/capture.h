#pragma once
// A receipt photographed on a phone: queued in the intake queue as a message of the folder
// "MOBILE" with the photo as its one attachment, the hints typed with it kept beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::mobile_capture {

inline constexpr std::size_t kMaxFileBytes = 10 * 1024 * 1024;

struct Hints {
  std::optional<std::string> amount;
  std::string currency = "EUR";
  std::optional<std::string> category;
  std::optional<std::string> receipt_date;
  std::optional<std::string> notes;
};

struct Photo {
  std::string filename = "bon.jpg";
  std::string content_type = "application/octet-stream";
  std::string_view bytes;
};

struct CaptureAnswer {
  std::string status;
  std::int64_t mailbox_message_id = 0;
  std::optional<std::string> amount;
  std::string currency;
  std::optional<std::string> category;
  std::string filename;
  std::int64_t bytes = 0;
};

// image/* (phones send HEIC as well as JPEG), a PDF or unnamed bytes; the type's ASCII letters
// compared lower-cased, parameters not stripped.
bool is_allowed_content_type(std::string_view content_type);

// "Mobile capture", followed by the amount with its currency and the category in parentheses
// when they are given.
std::string subject(const Hints& hints);

// The audit details: amount={} category={} bytes={}, a given text quoted and escaped, an
// absent one "none".
std::string audit_details(const Hints& hints, std::size_t bytes);

// Queues the capture: message, attachment and hints in one transaction. Two captures of the
// company in the same millisecond get consecutive message numbers.
core::Result<CaptureAnswer> store(db::Pool& pool, std::string_view company_id,
                                  const std::optional<std::string>& user_id, const Hints& hints,
                                  const Photo& photo, core::Instant now);

}  // namespace korvanta::mobile_capture

namespace korvanta {
template <>
inline constexpr auto json::schema<mobile_capture::CaptureAnswer> = json::record(
    "CaptureAnswer", json::req(&mobile_capture::CaptureAnswer::status, "status"),
    json::req(&mobile_capture::CaptureAnswer::mailbox_message_id, "mailbox_message_id"),
    json::opt(&mobile_capture::CaptureAnswer::amount, "amount"),
    json::req(&mobile_capture::CaptureAnswer::currency, "currency"),
    json::opt(&mobile_capture::CaptureAnswer::category, "category"),
    json::req(&mobile_capture::CaptureAnswer::filename, "filename"),
    json::req(&mobile_capture::CaptureAnswer::bytes, "bytes"));
}  // namespace korvanta
