#pragma once
// The request and answer records of the demo data set (/api/v1/demo/seed). The body is read
// within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::demo {

// POST /demo/seed.
struct SeedBody {
  std::optional<std::string> company_id;
  bool wipe_existing = false;
};

struct SeedAnswer {
  std::string status = "seeded";
  std::string company_id;
  std::int64_t accounts = 0, journals = 0, relations = 0, transactions = 0, templates = 0;
};

}  // namespace korvanta::demo

namespace korvanta {

template <>
inline constexpr auto json::schema<demo::SeedBody> =
    json::record("SeedBody", json::opt(&demo::SeedBody::company_id, "company_id"),
                 json::def(&demo::SeedBody::wipe_existing, "wipe_existing"));
template <>
inline constexpr auto json::schema<demo::SeedAnswer> = json::record(
    "SeedAnswer", json::req(&demo::SeedAnswer::status, "status"),
    json::req(&demo::SeedAnswer::company_id, "company_id"),
    json::req(&demo::SeedAnswer::accounts, "accounts"),
    json::req(&demo::SeedAnswer::journals, "journals"),
    json::req(&demo::SeedAnswer::relations, "relations"),
    json::req(&demo::SeedAnswer::transactions, "transactions"),
    json::req(&demo::SeedAnswer::templates, "templates"));

}  // namespace korvanta
