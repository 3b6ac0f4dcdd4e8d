#pragma once
// The body of POST /vat/return-status, apart from the other VAT records because its filed
// amounts are a free JSON value (the full JSON header comes with it). Read within the common
// 2 MiB JSON limit.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::vat {

struct MarkFiledBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string period_type;  // "month", "quarter" or "year"; the stored status checks it
  std::int64_t period_number = 0;
  std::optional<std::string> reference;
  std::optional<nlohmann::ordered_json> rubrieken;  // kept as its JSON text
};

}  // namespace korvanta::vat

namespace korvanta {

template <>
inline constexpr auto json::schema<vat::MarkFiledBody> =
    json::record("MarkFiledBody", json::opt(&vat::MarkFiledBody::company_id, "company_id"),
                 json::req(&vat::MarkFiledBody::fiscal_year, "fiscal_year"),
                 json::req(&vat::MarkFiledBody::period_type, "period_type"),
                 json::req(&vat::MarkFiledBody::period_number, "period_number"),
                 json::opt_tail(&vat::MarkFiledBody::reference, "reference"),
                 json::opt_tail(&vat::MarkFiledBody::rubrieken, "rubrieken"));

}  // namespace korvanta
