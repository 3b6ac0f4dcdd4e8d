#include "relations/changes.h"

#include <nlohmann/json.hpp>

#include "approvals/apply.h"
#include "relations/relation_records.h"
#include "relations/relation_repository.h"
#include "relations/service.h"

namespace korvanta::relations {

namespace {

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

core::Status insert_checked(db::Executor& ex, const Relation& relation) {
  KORVANTA_CHECK(relation.validate());
  KORVANTA_TRY(exists, storage::relation_exists(ex, relation.company_id, relation.id));
  if (exists) return core::fail(core::DomainError::already_exists("Relation", relation.id));
  return storage::insert_relation(ex, relation);
}

core::Result<std::optional<std::string>> id_payload(db::Executor& ex, std::string_view company_id,
                                                    std::string_view id) {
  KORVANTA_TRY(exists, storage::relation_exists(ex, company_id, id));
  if (!exists) return std::optional<std::string>{};
  return std::optional<std::string>(json::to_text(DeletePayload{std::string(id)}));
}

// A held relation is read as a plain JSON object: its "id" (required for a creation) and
// "name"; members of another kind count as absent.
std::expected<std::pair<std::optional<std::string>, std::string>, std::string> relation_fields(
    std::string_view payload_json) {
  auto v = nlohmann::json::parse(payload_json, nullptr, false);
  if (v.is_discarded()) return std::unexpected(std::string("payload: not valid JSON"));
  if (!v.is_object()) return std::unexpected(std::string("payload: not a JSON object"));
  std::optional<std::string> id;
  if (auto it = v.find("id"); it != v.end() && it->is_string()) id = it->get<std::string>();
  std::string name;
  if (auto it = v.find("name"); it != v.end() && it->is_string()) name = it->get<std::string>();
  return std::pair{std::move(id), std::move(name)};
}

}  // namespace

const approvals::MasterData<Relation> kRelations{
    .entity_type = "relation",
    .record_name = "Relation",
    .insert = insert_checked,
    .update = update_relation,
    .remove = storage::delete_relation,
    .deletion_payload = id_payload,
};

std::expected<void, std::string> apply_relation_change(db::Executor& tx,
                                                       std::string_view company_id,
                                                       std::string_view operation,
                                                       std::string_view id,
                                                       std::string_view payload_json) {
  if (operation == "delete")
    return approvals::step_outcome("delete relation",
                                   storage::delete_relation(tx, company_id, id));
  auto fields = relation_fields(payload_json);
  if (!fields) return std::unexpected(fields.error());
  auto& [new_id, name] = *fields;
  if (operation == "create") {
    if (!new_id) return std::unexpected(std::string("missing id in payload"));
    return approvals::statement_outcome(
        "insert relation", storage::insert_relation_as_stored(tx, company_id, *new_id, name));
  }
  return approvals::statement_outcome("update relation",
                                      storage::rename_relation(tx, company_id, id, name));
}

}  // namespace korvanta::relations
