#pragma once
// The request records of the user-group routes (/api/v1/groups). Permission keys are read as
// any text; the routes check them. Every body is read within the common 2 MiB JSON limit.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::groups {

// POST /groups/create.
struct CreatePayload {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> permissions;
};

// POST /groups/update: absent or null members leave the stored values.
struct UpdatePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
};

// POST /groups/delete.
struct IdPayload {
  std::string id;
  std::optional<std::string> company_id;
};

// POST /groups/set-permissions: the group's whole key list.
struct SetPermissionsPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::vector<std::string> permissions;
};

// POST /groups/add-user and POST /groups/remove-user.
struct UserGroupPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::string user_id;
};

}  // namespace korvanta::groups

namespace korvanta {

template <>
inline constexpr auto json::schema<groups::CreatePayload> =
    json::record("CreatePayload", json::opt_tail(&groups::CreatePayload::company_id, "company_id"),
                 json::req(&groups::CreatePayload::name, "name"),
                 json::opt_tail(&groups::CreatePayload::description, "description"),
                 json::def(&groups::CreatePayload::permissions, "permissions"));
template <>
inline constexpr auto json::schema<groups::UpdatePayload> =
    json::record("UpdatePayload", json::req(&groups::UpdatePayload::id, "id"),
                 json::opt_tail(&groups::UpdatePayload::company_id, "company_id"),
                 json::opt_tail(&groups::UpdatePayload::name, "name"),
                 json::opt_tail(&groups::UpdatePayload::description, "description"));
template <>
inline constexpr auto json::schema<groups::IdPayload> =
    json::record("IdPayload", json::req(&groups::IdPayload::id, "id"),
                 json::opt_tail(&groups::IdPayload::company_id, "company_id"));
template <>
inline constexpr auto json::schema<groups::SetPermissionsPayload> =
    json::record("SetPermissionsPayload",
                 json::opt_tail(&groups::SetPermissionsPayload::company_id, "company_id"),
                 json::req(&groups::SetPermissionsPayload::group_id, "group_id"),
                 json::req(&groups::SetPermissionsPayload::permissions, "permissions"));
template <>
inline constexpr auto json::schema<groups::UserGroupPayload> = json::record(
    "UserGroupPayload", json::opt_tail(&groups::UserGroupPayload::company_id, "company_id"),
    json::req(&groups::UserGroupPayload::group_id, "group_id"),
    json::req(&groups::UserGroupPayload::user_id, "user_id"));

}  // namespace korvanta
