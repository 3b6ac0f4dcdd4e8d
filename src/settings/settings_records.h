#pragma once
// The request record of the settings routes (/api/v1/settings): one setting, read within the
// common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::settings {

// POST /settings.
struct SaveSettingBody {
  std::optional<std::string> company_id;
  std::string key;
  std::string value;  // settings values are texts
  std::optional<std::string> description;
};

}  // namespace korvanta::settings

namespace korvanta {

template <>
inline constexpr auto json::schema<settings::SaveSettingBody> =
    json::record("SaveSettingBody", json::opt(&settings::SaveSettingBody::company_id, "company_id"),
                 json::req(&settings::SaveSettingBody::key, "key"),
                 json::req(&settings::SaveSettingBody::value, "value"),
                 json::opt(&settings::SaveSettingBody::description, "description"));

}  // namespace korvanta
