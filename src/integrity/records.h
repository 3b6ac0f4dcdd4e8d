#pragma once
// The answers of the integrity routes.

#include <string>

#include "integrity/integrity.h"
#include "json/record.h"

namespace korvanta::integrity {

struct CheckNowAnswer {
  std::string company_id;
  std::string off_amount;
  bool balanced = true;
};

}  // namespace korvanta::integrity

namespace korvanta {

template <>
inline constexpr auto json::schema<integrity::Status> =
    json::record("IntegrityStatus", json::req(&integrity::Status::company_id, "company_id"),
                 json::req(&integrity::Status::last_check, "last_check"),
                 json::req(&integrity::Status::off_amount, "off_amount"),
                 json::req(&integrity::Status::balanced, "balanced"));

template <>
inline constexpr auto json::schema<integrity::CheckNowAnswer> = json::record(
    "IntegrityCheckNow", json::req(&integrity::CheckNowAnswer::company_id, "company_id"),
    json::req(&integrity::CheckNowAnswer::off_amount, "off_amount"),
    json::req(&integrity::CheckNowAnswer::balanced, "balanced"));

}  // namespace korvanta
