#pragma once
// The request records of the company routes (/api/v1/companies). Every body is read within the
// common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::companies {

// POST /companies.
struct CreateCompanyBody {
  std::string id;
  std::string name;
};

// PUT /companies/:id: absent or null members leave the stored values.
struct UpdateCompanyBody {
  std::optional<std::string> name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;  // kept as the company's setting company_kvk
};

// PUT /companies/:id/workflow.
struct WorkflowBody {
  std::string status;  // the route accepts only the workflow statuses it knows
  std::optional<std::string> note;
};

}  // namespace korvanta::companies

namespace korvanta {

template <>
inline constexpr auto json::schema<companies::CreateCompanyBody> =
    json::record("CreateCompanyBody", json::req(&companies::CreateCompanyBody::id, "id"),
                 json::req(&companies::CreateCompanyBody::name, "name"));
template <>
inline constexpr auto json::schema<companies::UpdateCompanyBody> = json::record(
    "UpdateCompanyBody", json::opt(&companies::UpdateCompanyBody::name, "name"),
    json::opt(&companies::UpdateCompanyBody::tax_ident, "tax_ident"),
    json::opt(&companies::UpdateCompanyBody::tax_registration_country, "tax_registration_country"),
    json::opt(&companies::UpdateCompanyBody::street, "street"),
    json::opt(&companies::UpdateCompanyBody::city, "city"),
    json::opt(&companies::UpdateCompanyBody::postal_code, "postal_code"),
    json::opt(&companies::UpdateCompanyBody::country, "country"),
    json::opt(&companies::UpdateCompanyBody::kvk_number, "kvk_number"));
template <>
inline constexpr auto json::schema<companies::WorkflowBody> =
    json::record("WorkflowBody", json::req(&companies::WorkflowBody::status, "status"),
                 json::opt(&companies::WorkflowBody::note, "note"));

}  // namespace korvanta
