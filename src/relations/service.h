#pragma once
// The relation service between the routes and the repository. Creates, updates and deletes
// pass the approval gate inside the same write transaction as the change; the GDPR export and
// erase (gdpr.h) use get_relation and the plain update.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "ledger/entity_gate.h"
#include "relations/relation.h"

namespace korvanta::relations {

using ledger::ChangeAnswer;

core::Result<std::optional<Relation>> get_relation(const db::Pool& pool,
                                                   std::string_view company_id,
                                                   std::string_view id);
core::Result<db::PaginatedResult<Relation>> list_relations(const db::Pool& pool,
                                                           std::string_view company_id,
                                                           const std::optional<std::string>& search,
                                                           const db::ListParams& params);
// Validates (name, then id) and rewrites the relation and its bank accounts; no gate.
core::Status update_relation(db::Executor& ex, const Relation& relation);

// The gated changes. A held change stores nothing but the pending change; the gate runs before
// the validation and the existence check of create and update, and after the existence check of
// delete.
core::Result<ChangeAnswer> create_relation(const db::Pool& pool, const Relation& relation);
core::Result<ChangeAnswer> change_relation(const db::Pool& pool, const Relation& relation);
core::Result<ChangeAnswer> delete_relation(const db::Pool& pool, std::string_view company_id,
                                           std::string_view id);

}  // namespace korvanta::relations
