#pragma once
// The body of POST /api/v1/coa-templates/apply, read within the common 2 MiB JSON limit.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::coa_templates {

struct ApplyBody {
  std::optional<std::string> company_id;
  std::string template_id;
  // None: every account of the template; a list, even an empty one: only those.
  std::optional<std::vector<std::string>> selected_account_ids;
};

}  // namespace korvanta::coa_templates

namespace korvanta {

template <>
inline constexpr auto json::schema<coa_templates::ApplyBody> = json::record(
    "ApplyBody", json::opt(&coa_templates::ApplyBody::company_id, "company_id"),
    json::req(&coa_templates::ApplyBody::template_id, "template_id"),
    json::opt_tail(&coa_templates::ApplyBody::selected_account_ids, "selected_account_ids"));

}  // namespace korvanta
