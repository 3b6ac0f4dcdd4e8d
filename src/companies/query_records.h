#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::companies {

struct ConfirmQuery {
  std::string company_id;
  std::optional<std::string> confirm;
};

}  // namespace korvanta::companies

namespace korvanta {
template <>
inline constexpr auto json::schema<companies::ConfirmQuery> =
    json::record("ConfirmQuery", json::req(&companies::ConfirmQuery::company_id, "company_id"),
                 json::opt(&companies::ConfirmQuery::confirm, "confirm"));
}  // namespace korvanta
