#include "mobile_capture/routes.h"

#include "routes/identity.h"
#include "core/text.h"
#include "http/multipart.h"
#include "http/rate_limiter.h"
#include "mobile_capture/capture.h"
#include "queries/query_records.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::mobile_capture {

namespace {

// Room for the hints and the form's framing around the photo.
constexpr std::size_t kHintRoom = 1024 * 1024;

core::DomainError too_large() { return core::DomainError::validation("error.mobile_capture.too_large"); }

core::DomainError reader_error(http::Request& request, std::string_view prefix) {
  if (http::body_too_large(request)) return too_large();
  return core::DomainError::import_error(std::string(prefix) + std::string(http::kMalformedText));
}

// Counted before anything else is checked, so that refused requests count too.
core::Status limit(const state::AppState& state, http::Request& request) {
  if (state.action_limiter->check_and_record(routes::rate_limit_subject(request), "mobile_capture"))
    return core::fail(core::DomainError::rate_limited("error.mobile_capture.rate_limited"));
  return {};
}

// A hint's text, trimmed; a field beyond the room for hints counts as empty.
std::optional<std::string> hint(std::string_view data) {
  if (data.size() > kHintRoom) return std::nullopt;
  std::string text = core::trim(core::utf8_lossy(data));
  if (text.empty()) return std::nullopt;
  return text;
}

core::Result<CaptureAnswer> upload(const routes::Call& call, const queries::CompanyQuery&) {
  const auto user = call.person();
  auto form = http::MultipartReader::open(call.request);
  if (!form)
    return core::fail(core::DomainError::import_error("upload error: " +
                                                      std::string(http::kMalformedText)));
  Hints hints;
  Photo photo;
  bool have_photo = false;
  auto take = [&](http::FormPart& part) -> core::Result<http::FormStep> {
    const std::string& name = part.field.name;
    if (name == "file" || name == "image" || name == "photo") {
      const std::string type = part.field.content_type.value_or("application/octet-stream");
      if (!is_allowed_content_type(type))
        return core::fail(core::DomainError::validation("error.mobile_capture.bad_content_type"));
      if (part.data.size() > kMaxFileBytes) return core::fail(too_large());
      if (part.data.empty()) return http::FormStep::Next;
      // One capture keeps one attachment: a second file would be lost silently.
      if (have_photo)
        return core::fail(core::DomainError::validation("error.mobile_capture.multiple_files"));
      have_photo = true;
      // Made valid UTF-8 before they are stored: the answer, the intake queue and its
      // attachment list show them.
      if (part.field.file_name) photo.filename = core::utf8_lossy(*part.field.file_name);
      photo.content_type = core::utf8_lossy(type);
      photo.bytes = part.data;  // a view into the request's body, which outlives it
      return http::FormStep::Next;
    }
    if (name == "amount") {
      if (auto v = hint(part.data)) hints.amount = std::move(v);
    } else if (name == "category") {
      if (auto v = hint(part.data)) hints.category = std::move(v);
    } else if (name == "receipt_date") {
      if (auto v = hint(part.data)) hints.receipt_date = std::move(v);
    } else if (name == "notes") {
      if (auto v = hint(part.data)) hints.notes = std::move(v);
    } else if (name == "currency") {
      if (auto v = hint(part.data)) hints.currency = core::to_upper(*v);
    }
    // Any other field is passed over.
    return http::FormStep::Next;
  };
  KORVANTA_CHECK(http::read_form(*form, take, [&](std::string) {
    return reader_error(call.request, "upload error: ");
  }));
  if (!have_photo) return core::fail(core::DomainError::validation("error.mobile_capture.no_file"));
  return store(call.state.pool, call.company, user, hints, photo, core::now());
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::form_route<queries::CompanyQuery>(
                     routes::post<queries::CompanyQuery>(
                         "/", routes::key_or("client.upload", "booking.create"),
                         upload, {.body_limit = kMaxFileBytes + kHintRoom}),
                     limit),
             });
}

}  // namespace korvanta::mobile_capture
