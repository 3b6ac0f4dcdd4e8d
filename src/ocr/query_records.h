#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::ocr {

struct SupplierPatternQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> supplier_pattern;
};
struct SupplierQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> supplier;
};

}  // namespace korvanta::ocr

namespace korvanta {
template <>
inline constexpr auto json::schema<ocr::SupplierPatternQuery> = json::record(
    "SupplierPatternQuery", json::opt(&ocr::SupplierPatternQuery::company_id, "company_id"),
    json::opt(&ocr::SupplierPatternQuery::supplier_pattern, "supplier_pattern"));
template <>
inline constexpr auto json::schema<ocr::SupplierQuery> =
    json::record("SupplierQuery", json::opt(&ocr::SupplierQuery::company_id, "company_id"),
                 json::opt(&ocr::SupplierQuery::supplier, "supplier"));
}  // namespace korvanta
