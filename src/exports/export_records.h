#pragma once
// The request record of the accountant export mail (/api/v1/exports/accountant/email), read
// within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::exports {

struct EmailBundleBody {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // None or empty: accountant_email. The handler sends only to a valid address without CR/LF.
  std::optional<std::string> to;
  std::optional<std::string> message;
  bool include_attachments = true;
};

}  // namespace korvanta::exports

namespace korvanta {

template <>
inline constexpr auto json::schema<exports::EmailBundleBody> = json::record(
    "EmailBundleBody", json::opt(&exports::EmailBundleBody::company_id, "company_id"),
    json::req(&exports::EmailBundleBody::year, "year"),
    json::opt(&exports::EmailBundleBody::to, "to"),
    json::opt(&exports::EmailBundleBody::message, "message"),
    json::def(&exports::EmailBundleBody::include_attachments, "include_attachments", true));

}  // namespace korvanta
