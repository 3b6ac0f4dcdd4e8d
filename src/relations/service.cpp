#include "relations/service.h"

#include "db/fetch.h"
#include "json/json.h"
#include "relations/relation_records.h"
#include "relations/relation_repository.h"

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
template <>
inline constexpr auto json::schema<relations::DeletePayload> =
    json::record("DeletePayload", json::req(&relations::DeletePayload::id, "id"));
}  // namespace korvanta

namespace korvanta::relations {

namespace {

// The gate and, unless it holds the change, the change itself, in the one open transaction.
template <class Change>
core::Result<ChangeAnswer> gated(db::Transaction& tx, std::string_view company,
                                 std::string_view operation, std::optional<std::string_view> id,
                                 const std::string& payload, Change&& change) {
  KORVANTA_TRY(gate, ledger::gate_entity_change(tx, company, kEntity, operation, id, payload,
                                                std::nullopt));
  if (gate.pending) {
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return ChangeAnswer::pending(std::move(gate.pending_change_id));
  }
  KORVANTA_TRY(answer, change(static_cast<db::Executor&>(tx)));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return answer;
}

}  // namespace

core::Result<std::optional<Relation>> get_relation(const db::Pool& pool,
                                                   std::string_view company_id,
                                                   std::string_view id) {
  db::Pool ex = pool;
  return storage::get_relation(ex, company_id, id);
}

core::Result<db::PaginatedResult<Relation>> list_relations(const db::Pool& pool,
                                                           std::string_view company_id,
                                                           const std::optional<std::string>& search,
                                                           const db::ListParams& params) {
  db::Pool ex = pool;
  return storage::list_relations(ex, company_id, search, params);
}

core::Status update_relation(db::Executor& ex, const Relation& relation) {
  KORVANTA_CHECK(relation.validate());
  return storage::update_relation(ex, relation);
}

core::Result<ChangeAnswer> create_relation(const db::Pool& pool, const Relation& relation) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  return gated(tx, relation.company_id, "create", std::nullopt, json::to_text(relation),
               [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                 KORVANTA_CHECK(relation.validate());
                 KORVANTA_TRY(exists,
                              storage::relation_exists(ex, relation.company_id, relation.id));
                 if (exists)
                   return core::fail(core::DomainError::already_exists("Relation", relation.id));
                 KORVANTA_CHECK(storage::insert_relation(ex, relation));
                 return ChangeAnswer::created(relation.id);
               });
}

core::Result<ChangeAnswer> change_relation(const db::Pool& pool, const Relation& relation) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  return gated(tx, relation.company_id, "update", relation.id, json::to_text(relation),
               [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                 KORVANTA_CHECK(update_relation(ex, relation));
                 return ChangeAnswer::updated();
               });
}

core::Result<ChangeAnswer> delete_relation(const db::Pool& pool, std::string_view company_id,
                                           std::string_view id) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(exists, storage::relation_exists(tx, company_id, id));
  if (!exists) return core::fail(core::DomainError::not_found("Relation", std::string(id)));
  return gated(tx, company_id, "delete", id, json::to_text(DeletePayload{std::string(id)}),
               [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                 KORVANTA_CHECK(storage::delete_relation(ex, company_id, id));
                 return ChangeAnswer::deleted();
               });
}

}  // namespace korvanta::relations
