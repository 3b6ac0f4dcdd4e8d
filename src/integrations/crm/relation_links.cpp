// The relation upsert of the CRM providers: the link lookup, the relation update or insert and
// the link's own row, one write transaction per record.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/uuid.h"
#include "db/fetch.h"
#include "db/storage_text.h"
#include "integrations/crm/crm.h"
#include "integrations/crm/link_store.h"
#include "integrations/store.h"

namespace korvanta::integrations::crm {

namespace {

using Attempt = core::Result<Upserted>;

// Another run inserted the same link first.
bool lost_race(const core::DomainError& e) {
  const auto* s = e.get_if<core::DomainError::Storage>();
  return s && s->code == SQLITE_CONSTRAINT_UNIQUE;
}

std::string relation_id_from(std::string uuid) {
  std::string id = "rel_";
  for (char c : uuid)
    if (c != '-') id += c;
  return id;
}

Attempt attempt(const db::Pool& pool, std::string_view company_id, std::string_view integration_id,
                std::string_view source, const CrmRelation& r, const std::string& now) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(link, link_store::linked_relation(tx, company_id, source, r.external_id));
  Upserted done;
  if (link) {
    done.relation_id = std::move(*link);
    KORVANTA_TRY(changed, link_store::update_relation(tx, company_id, done.relation_id, r, now));
    KORVANTA_CHECK(link_store::touch_link(tx, company_id, source, r.external_id, now));
    done.outcome = changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::RelationMissing;
  } else {
    done.relation_id = relation_id_from(core::new_uuid_v4());
    KORVANTA_CHECK(link_store::insert_relation(tx, company_id, done.relation_id, r, now));
    KORVANTA_CHECK(link_store::insert_link(tx, core::new_uuid_v4(), company_id, done.relation_id,
                                           source, r.external_id, integration_id, now));
    done.outcome = UpsertOutcome::Created;
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return done;
}

}  // namespace

std::expected<Upserted, IntegrationError> upsert_relation(const db::Pool& pool,
                                                          std::string_view company_id,
                                                          std::string_view integration_id,
                                                          std::string_view source,
                                                          const CrmRelation& record) {
  const std::string now = integration_timestamp();
  auto done = attempt(pool, company_id, integration_id, source, record, now);
  // Another run linked the record between our lookup and our insert: ours rolled back whole
  // (no relation without its link), and the record is now an update of theirs.
  if (!done && lost_race(done.error()))
    done = attempt(pool, company_id, integration_id, source, record, now);
  if (!done) return std::unexpected(IntegrationError::storage(done.error()));
  return *done;
}

std::optional<std::string> first_array_value(const nlohmann::ordered_json& object,
                                             std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    auto v = entry.find("value");
    if (v != entry.end() && v->is_string() && !v->get_ref<const std::string&>().empty())
      return v->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace korvanta::integrations::crm
