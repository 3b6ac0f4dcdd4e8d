#pragma once
// The records of POST /api/v1/settings/send-test-email.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::smtp {

struct TestEmailBody {
  // Recipient of the test mail: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
};

struct TestMailAnswer {
  std::string status, message;
};

}  // namespace korvanta::smtp

namespace korvanta {

template <>
inline constexpr auto json::schema<smtp::TestEmailBody> =
    json::record("TestEmailBody", json::opt(&smtp::TestEmailBody::to, "to"));
template <>
inline constexpr auto json::schema<smtp::TestMailAnswer> =
    json::record("TestMailAnswer", json::req(&smtp::TestMailAnswer::status, "status"),
                 json::req(&smtp::TestMailAnswer::message, "message"));

}  // namespace korvanta
