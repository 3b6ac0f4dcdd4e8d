#pragma once
// The request records of the receipt OCR supplier rules (/api/v1/ocr). Every body is read
// within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::ocr {

// POST /ocr/learn: store or refresh the company's rule for one supplier.
struct LearnBody {
  std::string supplier;
  std::string account_id;
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
  std::optional<std::string> company_id;
};

// POST /ocr/rules/dismiss; the pattern is compared for equality.
struct DismissRuleBody {
  std::optional<std::string> company_id;
  std::string supplier_pattern;
};

}  // namespace korvanta::ocr

namespace korvanta {

template <>
inline constexpr auto json::schema<ocr::LearnBody> =
    json::record("LearnBody", json::req(&ocr::LearnBody::supplier, "supplier"),
                 json::req(&ocr::LearnBody::account_id, "account_id"),
                 json::opt_tail(&ocr::LearnBody::vat_rate, "vat_rate"),
                 json::opt_tail(&ocr::LearnBody::relation_id, "relation_id"),
                 json::opt_tail(&ocr::LearnBody::company_id, "company_id"));
template <>
inline constexpr auto json::schema<ocr::DismissRuleBody> =
    json::record("DismissRuleBody", json::opt(&ocr::DismissRuleBody::company_id, "company_id"),
                 json::req(&ocr::DismissRuleBody::supplier_pattern, "supplier_pattern"));

}  // namespace korvanta
