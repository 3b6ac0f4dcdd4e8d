/*
 * Passes relation reads straight to the storage functions with their arguments unchanged, and puts
 * validation in front of the one write.
 */
#include "relations/service.h"

#include "relations/relation_repository.h"

namespace korvanta::relations {

core::Result<std::optional<Relation>> get_relation(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::string_view id) {
  return storage::get_relation(ex, company_id, id);
}

core::Result<db::PaginatedResult<Relation>> list_relations(db::Executor& ex,
                                                           std::string_view company_id,
                                                           const std::optional<std::string>& search,
                                                           const db::ListParams& params) {
  return storage::list_relations(ex, company_id, search, params);
}

core::Status update_relation(db::Executor& ex, const Relation& relation) {
  // Has to come before the storage call: a relation that fails validation returns its error from
  // here, and neither the relation nor its bank accounts are rewritten.
  KORVANTA_CHECK(relation.validate());
  return storage::update_relation(ex, relation);
}

}  // namespace korvanta::relations
