#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::settings {

struct SettingKeyQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> key;
};

}  // namespace korvanta::settings

namespace korvanta {
template <>
inline constexpr auto json::schema<settings::SettingKeyQuery> =
    json::record("SettingKeyQuery", json::opt(&settings::SettingKeyQuery::company_id, "company_id"),
                 json::opt(&settings::SettingKeyQuery::key, "key"));
}  // namespace korvanta
