/*
 * Pairs a plain value record with the row schema through which a stored row is read into it.
 */
#pragma once
// A VAT code of a company as stored in vat_codes.

#include <optional>
#include <string>

#include "core/decimal.h"
#include "db/row_schema.h"

namespace korvanta::vat {

struct VatCode {
  std::string company_id;
  std::string id;
  std::string description;
  core::Decimal rate;
  std::optional<std::string> to_pay_account_id;
  std::optional<std::string> to_claim_account_id;
  bool operator==(const VatCode&) const = default;
};

}  // namespace korvanta::vat

namespace korvanta {

// Columns are read in this order, so a row with both an unreadable rate and a NULL id fails with
// "Invalid rate: ..."; moving the rate down would change which error the caller sees.
template <>
inline constexpr auto db::row_schema<vat::VatCode> =
    db::row(db::req(&vat::VatCode::rate, "rate").invalid("Invalid rate: {}"),
            db::req(&vat::VatCode::company_id, "company_id"), db::req(&vat::VatCode::id, "id"),
            db::req(&vat::VatCode::description, "description"),
            db::opt(&vat::VatCode::to_pay_account_id, "to_pay_account_id"),
            db::opt(&vat::VatCode::to_claim_account_id, "to_claim_account_id"));

}  // namespace korvanta
