#pragma once
// The request records of the VAT routes (/api/v1/vat) and the small-business scheme
// (/api/v1/kor). The KOR start date and threshold are texts that the route parses. Every body
// is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "vat/vat_code.h"
#include "json/record.h"

namespace korvanta::vat {

// One row of the suppletie worksheet; the amounts are texts, drawn as sent.
struct SuppletieRow {
  std::string rubriek;
  std::string label;
  std::string aangegeven;
  std::string correct;
  std::string verschil;
};

// POST /vat/suppletie/pdf.
struct SuppletiePdfBody {
  std::string company_name;
  std::optional<std::string> kvk;
  std::optional<std::string> btw_nr;
  std::int32_t fiscal_year = 0;
  std::vector<SuppletieRow> rows;
  std::string total_aangegeven;
  std::string total_correct;
  std::string total_verschil;
  std::string generated_on;
};

// POST /vat/rates.
struct VatRatePeriod {
  std::optional<std::int64_t> id;  // not used when a period is created
  std::string company_id;
  std::string vat_code_id;
  core::Decimal rate;
  core::Date valid_from;
  std::optional<core::Date> valid_to;
  std::optional<std::string> description;
};

// POST /vat/ob-mapping: the ledger accounts of one rubriek of the return.
struct SaveObMappingBody {
  std::optional<std::string> company_id;
  std::string rubriek;
  std::vector<std::string> account_ids;
  std::optional<std::string> description;
};

// POST /kor/enable; start date and threshold are texts the route parses.
struct EnableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> start_date;
  std::optional<std::string> threshold;
};

// POST /kor/disable.
struct DisableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> reason;
};

}  // namespace korvanta::vat

namespace korvanta {

// POST /vat/codes and PUT /vat/codes/update: the stored VAT-code record itself.
template <>
inline constexpr auto json::schema<vat::VatCode> =
    json::record("VatCode", json::req(&vat::VatCode::company_id, "company_id"),
                 json::req(&vat::VatCode::id, "id"),
                 json::req(&vat::VatCode::description, "description"),
                 json::req(&vat::VatCode::rate, "rate"),
                 json::opt(&vat::VatCode::to_pay_account_id, "to_pay_account_id"),
                 json::opt(&vat::VatCode::to_claim_account_id, "to_claim_account_id"));

template <>
inline constexpr auto json::schema<vat::SuppletieRow> =
    json::record("SuppletieRow", json::req(&vat::SuppletieRow::rubriek, "rubriek"),
                 json::req(&vat::SuppletieRow::label, "label"),
                 json::def(&vat::SuppletieRow::aangegeven, "aangegeven"),
                 json::def(&vat::SuppletieRow::correct, "correct"),
                 json::def(&vat::SuppletieRow::verschil, "verschil"));
// kvk and btw_nr may be left off in the array form as well: the first required element is
// then fiscal_year at position 3, whatever the array's length.
template <>
inline constexpr auto json::schema<vat::SuppletiePdfBody> = json::record(
    "SuppletiePdfBody", json::def(&vat::SuppletiePdfBody::company_name, "company_name"),
    json::opt_tail(&vat::SuppletiePdfBody::kvk, "kvk"),
    json::opt_tail(&vat::SuppletiePdfBody::btw_nr, "btw_nr"),
    json::req(&vat::SuppletiePdfBody::fiscal_year, "fiscal_year"),
    json::req(&vat::SuppletiePdfBody::rows, "rows"),
    json::def(&vat::SuppletiePdfBody::total_aangegeven, "total_aangegeven"),
    json::def(&vat::SuppletiePdfBody::total_correct, "total_correct"),
    json::def(&vat::SuppletiePdfBody::total_verschil, "total_verschil"),
    json::def(&vat::SuppletiePdfBody::generated_on, "generated_on"));
template <>
inline constexpr auto json::schema<vat::VatRatePeriod> =
    json::record("VatRatePeriod", json::opt(&vat::VatRatePeriod::id, "id"),
                 json::req(&vat::VatRatePeriod::company_id, "company_id"),
                 json::req(&vat::VatRatePeriod::vat_code_id, "vat_code_id"),
                 json::req(&vat::VatRatePeriod::rate, "rate"),
                 json::req(&vat::VatRatePeriod::valid_from, "valid_from"),
                 json::opt(&vat::VatRatePeriod::valid_to, "valid_to"),
                 json::opt(&vat::VatRatePeriod::description, "description"));
template <>
inline constexpr auto json::schema<vat::SaveObMappingBody> =
    json::record("SaveObMappingBody", json::opt(&vat::SaveObMappingBody::company_id, "company_id"),
                 json::req(&vat::SaveObMappingBody::rubriek, "rubriek"),
                 json::req(&vat::SaveObMappingBody::account_ids, "account_ids"),
                 json::opt(&vat::SaveObMappingBody::description, "description"));
template <>
inline constexpr auto json::schema<vat::EnableBody> =
    json::record("EnableBody", json::opt(&vat::EnableBody::company_id, "company_id"),
                 json::opt_tail(&vat::EnableBody::start_date, "start_date"),
                 json::opt_tail(&vat::EnableBody::threshold, "threshold"));
template <>
inline constexpr auto json::schema<vat::DisableBody> =
    json::record("DisableBody", json::opt(&vat::DisableBody::company_id, "company_id"),
                 json::opt_tail(&vat::DisableBody::reason, "reason"));
}  // namespace korvanta
