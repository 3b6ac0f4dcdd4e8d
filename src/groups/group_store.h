#pragma once
// The user groups of a company: reads, changes of groups, their keys and their members. Each
// function owns its transaction; the last administrator is never left without an Admin group.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "groups/answers.h"

namespace korvanta::groups {

core::Result<GroupList> list_groups(db::Executor& ex, std::string_view company);
core::Result<GroupDetail> get_group(db::Executor& ex, std::string_view company,
                                    std::string_view id);
// Answers the new group id. Keys outside the catalogue are skipped.
core::Result<std::string> create_group(db::Executor& ex, std::string_view company,
                                       std::string_view name, std::string_view description,
                                       const std::vector<std::string>& keys);
// The system group Admin keeps its name: the guards know administrators by it.
core::Status update_group(db::Executor& ex, std::string_view company, std::string_view id,
                          const std::optional<std::string>& name,
                          const std::optional<std::string>& description);
core::Status delete_group(db::Executor& ex, std::string_view company, std::string_view id);
core::Status set_permissions(db::Executor& ex, std::string_view company,
                             std::string_view group_id, const std::vector<std::string>& keys);
core::Status add_user(db::Executor& ex, std::string_view company, std::string_view group_id,
                      std::string_view user_id);
// Refuses to take the last administrator out of the last Admin group he belongs to.
core::Status remove_user(db::Executor& ex, std::string_view company,
                         std::string_view group_id, std::string_view user_id);

}  // namespace korvanta::groups
