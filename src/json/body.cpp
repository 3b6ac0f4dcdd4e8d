/*
 * Decides whether a request body may be read as JSON and builds the refusals for when it may not.
 * The content type is checked by hand, character by character, with the parameters checked for
 * form only. Each refusal pairs a kind for the log with a status and text for the client, and
 * `log_rejection` passes it through on its way back to the caller.
 */
#include "json/body.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"

namespace korvanta::json {

BodyRejection BodyRejection::unsupported_content_type() {
  return {RejectionKind::UnsupportedContentType, 415,
          "Expected request with `Content-Type: application/json`"};
}

BodyRejection BodyRejection::too_large() {
  return {RejectionKind::BodyTooLarge, 413,
          "Failed to buffer the request body: length limit exceeded"};
}

BodyRejection BodyRejection::unreadable(std::string_view transport_error) {
  return {RejectionKind::BodyUnreadable, 400,
          "Failed to buffer the request body: " + std::string(transport_error)};
}

// Only text that is not JSON at all gets 400; every other fault class means the JSON did not fit
// the record and gets 422.
BodyRejection BodyRejection::from_fault(const Fault& fault) {
  if (fault.cls == FaultClass::Syntax)
    return {RejectionKind::MalformedJson, 400,
            "Failed to parse the request body as JSON: " + fault.text()};
  return {RejectionKind::InvalidRecord, 422,
          "Failed to deserialize the JSON body into the target type: " + fault.text()};
}

std::string_view kind_name(RejectionKind kind) {
  switch (kind) {
    case RejectionKind::UnsupportedContentType: return "UnsupportedContentType";
    case RejectionKind::BodyTooLarge: return "BodyTooLarge";
    case RejectionKind::BodyUnreadable: return "BodyUnreadable";
    case RejectionKind::MalformedJson: return "MalformedJson";
    case RejectionKind::InvalidRecord: return "InvalidRecord";
  }
  // Reached only for a value outside the enumerators. Without a default label the compiler can
  // warn when a new kind is not handled above.
  return "";
}

namespace {

bool is_token_char(unsigned char c) {
  // RFC 7230 tchar
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps upper case to lower, 'A' (0x41) to 'a' (0x61), so one range covers both.
  // Bytes from 0x80 up keep their high bit and stay outside it.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// What follows the subtype: any number of "; name=value" parameters (value a token or a quoted
// string), with optional spaces around them. Their meaning is not looked at.
bool parameters_well_formed(std::string_view v) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < v.size() && is_space(v[i])) ++i;
  };
  skip_space();
  while (i < v.size()) {
    if (v[i] != ';') return false;
    ++i;
    skip_space();
    // An empty parameter is accepted, so "application/json;" and a doubled semicolon pass.
    if (i == v.size() || v[i] == ';') continue;
    std::size_t name_start = i;
    while (i < v.size() && is_token_char(static_cast<unsigned char>(v[i]))) ++i;
    // No blank may stand before the "=": "charset =utf-8" is refused, as is a name without a
    // value.
    if (i == name_start || i == v.size() || v[i] != '=') return false;
    ++i;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        // Steps over the escaped character, so `\"` does not end the string. The bound keeps a
        // backslash at the very end from running past the text.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        ++i;
      }
      if (i == v.size()) return false;
      ++i;
    } else {
      std::size_t value_start = i;
      while (i < v.size() && is_token_char(static_cast<unsigned char>(v[i]))) ++i;
      if (i == value_start) return false;
    }
    // After a value the loop expects a semicolon or the end, so "a=b c=d" is refused.
    skip_space();
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view v = *content_type;
  // Runs over the whole value first, so control and non-ASCII characters are refused inside quoted
  // parameters too. The unsigned type makes bytes from 0x80 up compare as large, not negative.
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  // type "/" subtype, then optional ";" parameters, which are not looked at further
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  std::size_t type_start = i;
  while (i < v.size() && is_token_char(v[i])) ++i;
  std::string_view type = v.substr(type_start, i - type_start);
  if (type.empty() || i >= v.size() || v[i] != '/') return false;
  ++i;
  std::size_t sub_start = i;
  while (i < v.size() && is_token_char(v[i])) ++i;
  std::string_view subtype = v.substr(sub_start, i - sub_start);
  if (subtype.empty()) return false;
  if (!parameters_well_formed(v.substr(i))) return false;
  if (!core::iequals_ascii(type, "application")) return false;
  if (core::iequals_ascii(subtype, "json")) return true;
  // The last plus counts: "problem+json" passes, "json+xml" does not.
  auto plus = subtype.rfind('+');
  return plus != std::string_view::npos && core::iequals_ascii(subtype.substr(plus + 1), "json");
}

// Returns what it was given, so callers can log and return a refusal in one expression.
BodyRejection log_rejection(BodyRejection rejection) {
  auto logger = core::logger("korvanta::json");
  // The response text is not logged: a data fault quotes the value it refused, and a body may
  // carry passwords or tokens.
  logger->trace("rejecting request status={} kind={}", rejection.status,
                kind_name(rejection.kind));
  return rejection;
}

}  // namespace korvanta::json
