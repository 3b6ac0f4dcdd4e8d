#pragma once
// The request records of the mail routes (/api/v1/email). Every body is read within the common
// 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::email {

// POST /email/send-monthly-pl.
struct SendMonthlyPlBody {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::uint8_t month = 0;  // the route accepts 1 to 12
  // Recipient: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
};

// POST /email/send-weekly-summary.
struct SendWeeklySummaryBody {
  std::optional<std::string> company_id;
  // Recipient: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
};

}  // namespace korvanta::email

namespace korvanta {

template <>
inline constexpr auto json::schema<email::SendMonthlyPlBody> = json::record(
    "SendMonthlyPlBody", json::opt(&email::SendMonthlyPlBody::company_id, "company_id"),
    json::req(&email::SendMonthlyPlBody::year, "year"),
    json::req(&email::SendMonthlyPlBody::month, "month"),
    json::opt(&email::SendMonthlyPlBody::to, "to"));
template <>
inline constexpr auto json::schema<email::SendWeeklySummaryBody> = json::record(
    "SendWeeklySummaryBody", json::opt(&email::SendWeeklySummaryBody::company_id, "company_id"),
    json::opt(&email::SendWeeklySummaryBody::to, "to"));

}  // namespace korvanta
