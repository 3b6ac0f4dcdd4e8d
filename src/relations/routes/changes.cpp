/*
 * Runs the create, update and delete of a relation through the approval gate. Each function opens
 * a write transaction and hands gated_change two things: a description of the change with its JSON
 * payload, and a body that carries the change out. The body works on the executor it receives, so
 * its checks and its writes belong together.
 */
#include "relations/routes/changes.h"

#include "json/json.h"
#include "ledger/routes/gated_change.h"
#include "relations/relation_records.h"
#include "relations/relation_repository.h"
#include "relations/service.h"

namespace korvanta::relations {

namespace {

constexpr std::string_view kEntity = "relation";

// The payload of a held delete: the relation's id alone.
struct DeletePayload {
  std::string id;
};

}  // namespace
}  // namespace korvanta::relations

namespace korvanta {
// A specialization must stand in a namespace enclosing json, which is why korvanta::relations is
// closed above and reopened below. It also has to precede the to_text call in delete_relation.
template <>
inline constexpr auto json::schema<relations::DeletePayload> =
    json::record("DeletePayload", json::req(&relations::DeletePayload::id, "id"));
}  // namespace korvanta

namespace korvanta::relations {

// The description has no entity id, as the relation does not exist yet; it can be found through
// the payload only.
core::Result<ChangeAnswer> create_relation(const state::AppState& state, const Relation& relation,
                                           std::optional<std::string> requested_by) {
  // An immediate transaction takes the write lock at its start, so no other writer can add the
  // same id between the existence check and the insert.
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  return ledger::gated_change(
      state, tx,
      {relation.company_id, kEntity, "create", std::nullopt, json::to_text(relation),
       std::move(requested_by)},
      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
        KORVANTA_CHECK(relation.validate());
        // Without this check a duplicate would surface as the database's UNIQUE constraint text
        // instead of an already-exists error.
        KORVANTA_TRY(exists, storage::relation_exists(ex, relation.company_id, relation.id));
        if (exists) return core::fail(core::DomainError::already_exists("Relation", relation.id));
        KORVANTA_CHECK(storage::insert_relation(ex, relation));
        return ChangeAnswer::created(relation.id);
      });
}

core::Result<ChangeAnswer> change_relation(const state::AppState& state, const Relation& relation,
                                           std::optional<std::string> requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  return ledger::gated_change(state, tx,
                              {relation.company_id, kEntity, "update", relation.id,
                               json::to_text(relation), std::move(requested_by)},
                              [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                                // This is the update_relation of korvanta::relations, not the one
                                // in storage::, which reports success for an unknown id without
                                // accounts.
                                KORVANTA_CHECK(update_relation(ex, relation));
                                return ChangeAnswer::updated();
                              });
}

core::Result<ChangeAnswer> delete_relation(const state::AppState& state,
                                           std::string_view company_id, std::string_view id,
                                           std::optional<std::string> requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  // Tested before the gate, so a delete of an unknown relation is answered with not found and
  // never held. It reads through tx, the same transaction the delete uses.
  KORVANTA_TRY(exists, storage::relation_exists(tx, company_id, id));
  if (!exists) return core::fail(core::DomainError::not_found("Relation", std::string(id)));
  return ledger::gated_change(state, tx,
                              {company_id, kEntity, "delete", id,
                               json::to_text(DeletePayload{std::string(id)}),
                               std::move(requested_by)},
                              [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                                // The use check is part of this call: a relation that booking
                                // lines still name is refused when the body runs, not before the
                                // gate.
                                KORVANTA_CHECK(storage::delete_relation(ex, company_id, id));
                                return ChangeAnswer::deleted();
                              });
}

}  // namespace korvanta::relations
