#pragma once
// The relation service between the routes and the repository: reads, and the plain update that
// the GDPR erase uses. The changes that pass the approval gate are in changes.h.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "relations/relation.h"

namespace korvanta::relations {

core::Result<std::optional<Relation>> get_relation(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::string_view id);
core::Result<db::PaginatedResult<Relation>> list_relations(db::Executor& ex,
                                                           std::string_view company_id,
                                                           const std::optional<std::string>& search,
                                                           const db::ListParams& params);
// Validates (name, then id) and rewrites the relation and its bank accounts; no gate.
core::Status update_relation(db::Executor& ex, const Relation& relation);

}  // namespace korvanta::relations
