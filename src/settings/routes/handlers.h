#pragma once
// The handlers of the settings router beyond the key-value operations, each in its own file.

#include "http/http.h"
#include "routes/route.h"
#include "settings/query_records.h"
#include "settings/secret_settings.h"
#include "settings/settings_records.h"

namespace korvanta::settings {

core::Result<http::Response> restart_app(const routes::Call& call);
core::Result<http::Response> version(const routes::Call& call);
core::Result<http::Response> version_check(const routes::Call& call);
core::Result<http::Response> country_profile(const routes::Call& call, const SettingKeyQuery& q);

// The check-failed answer of the update check.
http::Response failed_check_answer(std::string_view current, std::string_view url,
                                   std::string_view reason);

}  // namespace korvanta::settings
