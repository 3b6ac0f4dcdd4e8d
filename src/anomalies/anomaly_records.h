#pragma once
// The request record of POST /api/v1/anomalies/dismiss, read within the common 2 MiB JSON
// limit. Another record named DismissBody belongs to the bank routes.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::anomalies {

struct DismissBody {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::string anomaly_type;  // as the anomaly list reports it
};

}  // namespace korvanta::anomalies

namespace korvanta {

template <>
inline constexpr auto json::schema<anomalies::DismissBody> =
    json::record("DismissBody", json::opt(&anomalies::DismissBody::company_id, "company_id"),
                 json::req(&anomalies::DismissBody::transaction_id, "transaction_id"),
                 json::req(&anomalies::DismissBody::anomaly_type, "anomaly_type"));

}  // namespace korvanta
