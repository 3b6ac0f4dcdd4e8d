/*
 * Declares the JSON bodies that the provider routes read and answer, each as a plain struct with a
 * schema that binds its members to their JSON names. The save request has optional fields whose
 * defaults are chosen by the service, while the answers list every field as required. The schemas
 * stand in the outer namespace because a template can be specialised only in a namespace that
 * encloses it.
 */
#pragma once
// The records of the provider routes. The sign-in queries (OidcStartQuery, OidcCallbackQuery)
// are declared with the authentication area's query records, and IdQuery with the shared ones.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::oauth {

// The secret may be the literal "__KEEP__", which makes save_provider reuse the stored one; a
// provider that has no row yet must bring a real secret.
struct SaveProviderBody {
  std::string id, name;
  bool enabled = false;
  std::string issuer_url, client_id, client_secret;
  // When absent, save_provider stores "openid email profile".
  std::optional<std::string> scopes;
  // When absent, stored as false: an unknown account is then refused at sign-in and no user is
  // created.
  std::optional<bool> auto_create_users;
  // The role given to users created at their first sign-in; "Boekhouder" when absent.
  std::optional<std::string> default_role;
};

// A provider as the sign-in page lists it; never its secret.
struct ProviderItem {
  std::string id, name;
  bool enabled = false;
  std::string issuer_url, client_id, scopes;
  bool auto_create_users = false;
  std::string default_role;
};
struct ProviderList {
  std::vector<ProviderItem> items;
};

// The answer to a save: status "saved" and the id from the request.
struct SavedProvider {
  std::string status, id;
};
struct StatusAnswer {
  std::string status;
};

}  // namespace korvanta::oauth

namespace korvanta {
// The order here is the order of the array form, in which "sso","SSO",true fills id, name and
// enabled. Moving a line changes that form and the golden rows.
template <>
inline constexpr auto json::schema<oauth::SaveProviderBody> = json::record(
    "SaveProviderBody", json::req(&oauth::SaveProviderBody::id, "id"),
    json::req(&oauth::SaveProviderBody::name, "name"),
    json::req(&oauth::SaveProviderBody::enabled, "enabled"),
    json::req(&oauth::SaveProviderBody::issuer_url, "issuer_url"),
    json::req(&oauth::SaveProviderBody::client_id, "client_id"),
    json::req(&oauth::SaveProviderBody::client_secret, "client_secret"),
    json::opt(&oauth::SaveProviderBody::scopes, "scopes"),
    json::opt(&oauth::SaveProviderBody::auto_create_users, "auto_create_users"),
    json::opt(&oauth::SaveProviderBody::default_role, "default_role"));
template <>
inline constexpr auto json::schema<oauth::ProviderItem> = json::record(
    "ProviderItem", json::req(&oauth::ProviderItem::id, "id"),
    json::req(&oauth::ProviderItem::name, "name"),
    json::req(&oauth::ProviderItem::enabled, "enabled"),
    json::req(&oauth::ProviderItem::issuer_url, "issuer_url"),
    json::req(&oauth::ProviderItem::client_id, "client_id"),
    json::req(&oauth::ProviderItem::scopes, "scopes"),
    json::req(&oauth::ProviderItem::auto_create_users, "auto_create_users"),
    json::req(&oauth::ProviderItem::default_role, "default_role"));
template <>
inline constexpr auto json::schema<oauth::ProviderList> =
    json::record("ProviderList", json::req(&oauth::ProviderList::items, "items"));
template <>
inline constexpr auto json::schema<oauth::SavedProvider> =
    json::record("SavedProvider", json::req(&oauth::SavedProvider::status, "status"),
                 json::req(&oauth::SavedProvider::id, "id"));
template <>
inline constexpr auto json::schema<oauth::StatusAnswer> =
    json::record("StatusAnswer", json::req(&oauth::StatusAnswer::status, "status"));
}  // namespace korvanta
