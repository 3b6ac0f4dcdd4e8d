#pragma once
// The body of POST /vat/return-status and the list of filed returns, apart from the other VAT
// records because their filed amounts are a free JSON value (the full JSON header comes with
// them). Read within the common 2 MiB JSON limit.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// One filed return period as the list answers it; rubrieken is null when none was stored or
// the stored text does not read as JSON.
struct FiledReturn {
  std::string period_type;
  std::int64_t period_number = 0;
  std::string filed_at;
  std::optional<std::string> filed_by;
  std::optional<std::string> reference;
  std::optional<nlohmann::ordered_json> rubrieken;
};
struct ReturnStatusList {
  std::int32_t fiscal_year = 0;
  std::vector<FiledReturn> filed;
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
template <>
inline constexpr auto json::schema<vat::FiledReturn> =
    json::record("FiledReturn", json::req(&vat::FiledReturn::period_type, "period_type"),
                 json::req(&vat::FiledReturn::period_number, "period_number"),
                 json::req(&vat::FiledReturn::filed_at, "filed_at"),
                 json::opt(&vat::FiledReturn::filed_by, "filed_by"),
                 json::opt(&vat::FiledReturn::reference, "reference"),
                 json::opt(&vat::FiledReturn::rubrieken, "rubrieken"));
template <>
inline constexpr auto json::schema<vat::ReturnStatusList> =
    json::record("ReturnStatusList", json::req(&vat::ReturnStatusList::fiscal_year, "fiscal_year"),
                 json::req(&vat::ReturnStatusList::filed, "filed"));

}  // namespace korvanta
