#pragma once
// The handlers of the settings router beyond the key-value operations, each in its own file.

#include "http/http.h"
#include "routes/route.h"
#include "settings/answer_records.h"
#include "settings/query_records.h"

namespace korvanta::settings {

core::Result<RestartAnswer> restart_app(const routes::Call& call);
core::Result<VersionAnswer> version(const routes::Call& call);
core::Result<http::Response> version_check(const routes::Call& call);
core::Result<CountryProfileAnswer> country_profile(const routes::Call& call,
                                                   const SettingKeyQuery& q);

}  // namespace korvanta::settings
