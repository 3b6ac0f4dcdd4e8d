#pragma once
// Carrying out an approved company change (held under company "default"; the company concerned
// is named by the change): registered with approvals at start-up for entity type "company".

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::companies {

// The stored state of a held company change as it is carried out; an update with an empty
// name keeps the old name.
struct CompanyPayload {
  std::string id;
  std::string name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;
  bool operator==(const CompanyPayload&) const = default;
};

// A creation inserts the payload's id and name; an update changes the members the payload
// gives (an empty name keeps the old one, a blank text clears) and the KvK number setting; a
// deletion removes the company with all its rows.
core::Status apply_company_change(db::Executor& tx, std::string_view company_id,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json);

}  // namespace korvanta::companies

namespace korvanta {
template <>
inline constexpr auto json::schema<companies::CompanyPayload> =
    json::record("CompanyPayload", json::req(&companies::CompanyPayload::id, "id"),
                 json::req(&companies::CompanyPayload::name, "name"),
                 json::opt_tail(&companies::CompanyPayload::tax_ident, "tax_ident"),
                 json::opt_tail(&companies::CompanyPayload::tax_registration_country,
                                "tax_registration_country"),
                 json::opt_tail(&companies::CompanyPayload::street, "street"),
                 json::opt_tail(&companies::CompanyPayload::city, "city"),
                 json::opt_tail(&companies::CompanyPayload::postal_code, "postal_code"),
                 json::opt_tail(&companies::CompanyPayload::country, "country"),
                 json::opt_tail(&companies::CompanyPayload::kvk_number, "kvk_number"));
}  // namespace korvanta
