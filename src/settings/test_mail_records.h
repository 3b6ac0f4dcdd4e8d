#pragma once
// The records of POST /api/v1/settings/send-test-email.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::settings {

struct TestEmailBody {
  // Recipient of the test mail: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
};

struct TestMailAnswer {
  std::string status, message;
};

}  // namespace korvanta::settings

namespace korvanta {

template <>
inline constexpr auto json::schema<settings::TestEmailBody> =
    json::record("TestEmailBody", json::opt(&settings::TestEmailBody::to, "to"));
template <>
inline constexpr auto json::schema<settings::TestMailAnswer> =
    json::record("TestMailAnswer", json::req(&settings::TestMailAnswer::status, "status"),
                 json::req(&settings::TestMailAnswer::message, "message"));

}  // namespace korvanta
