#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::auth {

struct OidcCallbackQuery {
  std::string code;
  std::optional<std::string> state;
};
struct OidcStartQuery {
  std::string provider;
  std::optional<std::string> redirect_uri;
};
struct TokenQuery {
  std::string token;
};

}  // namespace korvanta::auth

namespace korvanta {
template <>
inline constexpr auto json::schema<auth::OidcCallbackQuery> =
    json::record("OidcCallbackQuery", json::req(&auth::OidcCallbackQuery::code, "code"),
                 json::opt(&auth::OidcCallbackQuery::state, "state"));
template <>
inline constexpr auto json::schema<auth::OidcStartQuery> =
    json::record("OidcStartQuery", json::req(&auth::OidcStartQuery::provider, "provider"),
                 json::opt(&auth::OidcStartQuery::redirect_uri, "redirect_uri"));
template <>
inline constexpr auto json::schema<auth::TokenQuery> =
    json::record("TokenQuery", json::req(&auth::TokenQuery::token, "token"));
}  // namespace korvanta
