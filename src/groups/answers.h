/*
 * Holds the answers of the user-group routes as plain structs, each paired with a schema that
 * names its JSON members. The store fills the group structs from database rows, and the schemas
 * further down tie each field to its key. A new field therefore needs two changes, one in the
 * struct and one in its schema.
 */
#pragma once
// The answer records of the user-group routes (/api/v1/groups).

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::groups {

// One row of the group list, with counts where GroupDetail has the permissions and members
// themselves.
struct GroupSummary {
  std::string id, name, description;
  bool is_system = false;
  std::string created_at;
  std::int64_t member_count = 0, permission_count = 0;
};
// The list is wrapped in a record, so the answer is an object with an `items` member and not a
// bare array.
struct GroupList {
  std::vector<GroupSummary> items;
};
// get_group fills this by position, and the three fields are all strings: reordering them would
// still compile but mix up the values.
struct Member {
  std::string id, username, display_name;
};
// description and created_at are plain strings, so a missing database value shows up as empty text
// and not as null.
struct GroupDetail {
  std::string id, name, description;
  bool is_system = false;
  std::string created_at;
  std::vector<std::string> permissions;
  std::vector<Member> members;
};
// name_space is spelled this way because `namespace` is a C++ keyword; the JSON key is
// `namespace`.
struct CatalogueItem {
  std::string key, name_space, description;
};
struct CatalogueList {
  std::vector<CatalogueItem> items;
};
struct MyPermissions {
  std::vector<std::string> permissions;
  std::string user_id;
};
// Carries a flag where MyPermissions has a user id.
struct SingleUserPermissions {
  std::vector<std::string> permissions;
  bool single_user = true;
};
// status has a default, so setting the id is enough.
struct CreatedAnswer {
  std::string id;
  std::string status = "created";
};
struct StatusAnswer {
  std::string status;
};
// status comes first, so a count given by position needs the status before it.
struct CountAnswer {
  std::string status = "updated";
  std::int64_t count = 0;
};

}  // namespace korvanta::groups

namespace korvanta {
// The specialisations stand in korvanta because a template can only be specialised from a
// namespace that encloses it. `inline` lets the header be included in several source files.
template <>
inline constexpr auto json::schema<groups::GroupSummary> = json::record(
    "GroupSummary", json::req(&groups::GroupSummary::id, "id"),
    json::req(&groups::GroupSummary::name, "name"),
    json::req(&groups::GroupSummary::description, "description"),
    json::req(&groups::GroupSummary::is_system, "is_system"),
    json::req(&groups::GroupSummary::created_at, "created_at"),
    json::req(&groups::GroupSummary::member_count, "member_count"),
    json::req(&groups::GroupSummary::permission_count, "permission_count"));
template <>
inline constexpr auto json::schema<groups::GroupList> =
    json::record("GroupList", json::req(&groups::GroupList::items, "items"));
template <>
inline constexpr auto json::schema<groups::Member> = json::record(
    "Member", json::req(&groups::Member::id, "id"), json::req(&groups::Member::username, "username"),
    json::req(&groups::Member::display_name, "display_name"));
// permissions is a list of plain texts, while members is a list of records and relies on the
// Member schema above.
template <>
inline constexpr auto json::schema<groups::GroupDetail> = json::record(
    "GroupDetail", json::req(&groups::GroupDetail::id, "id"),
    json::req(&groups::GroupDetail::name, "name"),
    json::req(&groups::GroupDetail::description, "description"),
    json::req(&groups::GroupDetail::is_system, "is_system"),
    json::req(&groups::GroupDetail::created_at, "created_at"),
    json::req(&groups::GroupDetail::permissions, "permissions"),
    json::req(&groups::GroupDetail::members, "members"));
template <>
inline constexpr auto json::schema<groups::CatalogueItem> = json::record(
    "CatalogueItem", json::req(&groups::CatalogueItem::key, "key"),
    json::req(&groups::CatalogueItem::name_space, "namespace"),
    json::req(&groups::CatalogueItem::description, "description"));
template <>
inline constexpr auto json::schema<groups::CatalogueList> =
    json::record("CatalogueList", json::req(&groups::CatalogueList::items, "items"));
template <>
inline constexpr auto json::schema<groups::MyPermissions> =
    json::record("MyPermissions", json::req(&groups::MyPermissions::permissions, "permissions"),
                 json::req(&groups::MyPermissions::user_id, "user_id"));
template <>
inline constexpr auto json::schema<groups::SingleUserPermissions> = json::record(
    "SingleUserPermissions", json::req(&groups::SingleUserPermissions::permissions, "permissions"),
    json::req(&groups::SingleUserPermissions::single_user, "single_user"));
template <>
inline constexpr auto json::schema<groups::CreatedAnswer> =
    json::record("CreatedAnswer", json::req(&groups::CreatedAnswer::id, "id"),
                 json::req(&groups::CreatedAnswer::status, "status"));
template <>
inline constexpr auto json::schema<groups::StatusAnswer> =
    json::record("StatusAnswer", json::req(&groups::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<groups::CountAnswer> =
    json::record("CountAnswer", json::req(&groups::CountAnswer::status, "status"),
                 json::req(&groups::CountAnswer::count, "count"));
}  // namespace korvanta
