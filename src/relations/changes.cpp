/*
 * Writes relations along two routes. The functions bundled in kRelations serve the gated
 * operations and work on a whole Relation, with its checks, while apply_relation_change replays an
 * approved change from the stored payload text and writes just an id and a name. On the second
 * route relation_fields reads the whole payload before a create or update touches the database, so
 * a malformed payload changes no row. Both routes write through the executor they are given and
 * open no transaction themselves, which leaves commit and rollback to the caller.
 */
#include "relations/changes.h"

#include "approvals/apply.h"
#include "json/json.h"
#include "relations/relation_records.h"
#include "relations/relation_repository.h"
#include "relations/service.h"

namespace korvanta::relations {

namespace {

// The relation's own checks run first, so an invalid relation is reported as such even when its id
// is taken. Looking the id up before inserting turns a duplicate into a named AlreadyExists error
// instead of a database constraint failure.
core::Status insert_checked(db::Executor& ex, const Relation& relation) {
  KORVANTA_CHECK(relation.validate());
  KORVANTA_TRY(exists, storage::relation_exists(ex, relation.company_id, relation.id));
  if (exists) return core::fail(core::DomainError::already_exists("Relation", relation.id));
  return storage::insert_relation(ex, relation);
}

// An empty optional is a success that means there is no such relation; an error means the lookup
// itself failed. Callers must keep the two apart.
core::Result<std::optional<std::string>> id_payload(db::Executor& ex, std::string_view company_id,
                                                    std::string_view id) {
  KORVANTA_TRY(exists, storage::relation_exists(ex, company_id, id));
  if (!exists) return std::optional<std::string>{};
  return std::optional<std::string>(json::to_text(IdPayload{std::string(id)}));
}

// A held relation is read as a plain JSON object: its "id" (required for a creation) and
// "name"; members of another kind count as absent, and of a member given twice the last counts.
core::Result<std::pair<std::optional<std::string>, std::string>> relation_fields(
    std::string_view payload_json) {
  json::Reader r(payload_json);
  // The kind is noted before anything is consumed, because a payload that is not an object is
  // still read through, so that bad JSON and a wrong kind get different errors.
  const bool object = r.peek() == '{';
  std::optional<std::string> id;
  // Stays empty when the payload has no text name. A create with "name":3 therefore stores an
  // empty name and is not refused, unlike one without a text id.
  std::string name;
  bool ok = object ? r.begin_object() : r.skip_value();
  for (bool first = true, has = true; ok && object;) {
    std::string_view key;
    // The loop ends here both at the closing brace and on a syntax error; failed() tells which of
    // the two it was.
    if (!r.next_key(first, has, key) || !has) {
      ok = !r.failed();
      break;
    }
    const bool is_id = key == "id", is_name = key == "name";
    // Leaves ok true, so refusing a bad colon rests on the failed() test after the loop.
    if (!r.read_colon()) break;
    if ((is_id || is_name) && r.peek() == '"') {
      std::string text;
      ok = r.read_text(text);
      if (is_id) id = std::move(text);
      else name = std::move(text);
    } else {
      // A later member of another kind wipes an earlier text value, which keeps the
      // last-one-counts rule: {"id":"R1","id":7} ends with no id at all. The value is still
      // skipped in full, nested objects included, to reach the next key.
      if (is_id) id.reset();
      if (is_name) name.clear();
      ok = r.skip_value();
    }
  }
  // A peek of zero or more means characters remain after the value, so {"id":"R1"} x is refused.
  // Syntax is judged before kind: an empty payload is "not valid JSON", while ["R1","a"] passes
  // this test and is refused by the next.
  if (!ok || r.failed() || r.peek() >= 0)
    return core::fail(approvals::change_refused("payload: not valid JSON"));
  if (!object) return core::fail(approvals::change_refused("payload: not a JSON object"));
  return std::pair{std::move(id), std::move(name)};
}

}  // namespace

// Designated initialisers must follow the order in which MasterData declares its members.
const approvals::MasterData<Relation> kRelations{
    .entity_type = "relation",
    .record_name = "Relation",
    .insert = insert_checked,
    .update = update_relation,
    .remove = storage::delete_relation,
    .deletion_payload = id_payload,
};

core::Status apply_relation_change(db::Executor& tx, std::string_view company_id,
                                   std::string_view operation, std::string_view id,
                                   std::string_view payload_json) {
  // Handled before the payload is parsed, so a delete goes by the id argument alone and works
  // whatever text was stored with it.
  if (operation == "delete")
    return approvals::step_outcome("delete relation",
                                   storage::delete_relation(tx, company_id, id));
  auto fields = relation_fields(payload_json);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto& [new_id, name] = *fields;
  if (operation == "create") {
    // A create takes its id from the payload and ignores the id argument, which may be empty.
    if (!new_id) return core::fail(approvals::change_refused("missing id in payload"));
    return approvals::statement_outcome(
        "insert relation", storage::insert_relation_as_stored(tx, company_id, *new_id, name));
  }
  // Every operation other than "delete" and "create" ends up here as an update. The row is chosen
  // by the id argument and an id in the payload is ignored: with id R1 and payload
  // {"id":"R9","name":"b"}, R1 is renamed to b and keeps its id.
  return approvals::statement_outcome("update relation",
                                      storage::rename_relation(tx, company_id, id, name));
}

}  // namespace korvanta::relations
