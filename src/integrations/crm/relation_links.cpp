// The relation upsert of the CRM providers: the link lookup, the relation update or insert and
// the link's own row, one write transaction per record.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/uuid.h"
#include "integrations/crm/crm.h"
#include "integrations/store.h"

namespace korvanta::integrations::crm {

namespace {

using Attempt = std::expected<Upserted, db::DbError>;

std::string relation_id_from(std::string uuid) {
  std::string id = "rel_";
  for (char c : uuid)
    if (c != '-') id += c;
  return id;
}

Attempt attempt(const db::Pool& pool, std::string_view company_id, std::string_view integration_id,
                std::string_view source, const CrmRelation& r, const std::string& now) {
  auto tx = pool.begin_immediate();
  if (!tx) return std::unexpected(tx.error());
  auto link = tx->fetch_optional(
      "SELECT relation_id FROM relation_external_mappings WHERE company_id = ?1 AND source = ?2 "
      "AND external_id = ?3",
      {company_id, source, r.external_id});
  if (!link) return std::unexpected(link.error());
  Upserted done;
  if (*link) {
    done.relation_id = (*link)->text(0).value_or("");
    // A value the record lacks keeps the stored one; the name always follows the CRM.
    auto changed = tx->execute(
        "UPDATE relations SET name = ?3, email = COALESCE(?4, email), "
        "telephone = COALESCE(?5, telephone), website = COALESCE(?6, website), "
        "street_address_street = COALESCE(?7, street_address_street), "
        "street_address_city = COALESCE(?8, street_address_city), "
        "street_address_postal_code = COALESCE(?9, street_address_postal_code), "
        "street_address_country = COALESCE(?10, street_address_country), "
        "tax_ident = COALESCE(?11, tax_ident), updated_at = ?12 "
        "WHERE company_id = ?1 AND id = ?2",
        {company_id, done.relation_id, r.name, r.email, r.telephone, r.website, r.street, r.city,
         r.postal_code, r.country, r.tax_ident, now});
    if (!changed) return std::unexpected(changed.error());
    auto synced = tx->execute(
        "UPDATE relation_external_mappings SET last_synced_at = ?4 WHERE company_id = ?1 AND "
        "source = ?2 AND external_id = ?3",
        {company_id, source, r.external_id, now});
    if (!synced) return std::unexpected(synced.error());
    done.outcome = *changed > 0 ? UpsertOutcome::Updated : UpsertOutcome::RelationMissing;
  } else {
    done.relation_id = relation_id_from(core::new_uuid_v4());
    auto inserted = tx->execute(
        "INSERT INTO relations (company_id, id, name, email, telephone, website, "
        "street_address_street, street_address_city, street_address_postal_code, "
        "street_address_country, tax_ident, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
        {company_id, done.relation_id, r.name, r.email, r.telephone, r.website,
         r.street.value_or(""), r.city.value_or(""), r.postal_code.value_or(""),
         r.country.value_or("NL"), r.tax_ident, now});
    if (!inserted) return std::unexpected(inserted.error());
    auto linked = tx->execute(
        "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, "
        "external_id, integration_id, last_synced_at, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        {core::new_uuid_v4(), company_id, done.relation_id, source, r.external_id, integration_id,
         now});
    if (!linked) return std::unexpected(linked.error());
    done.outcome = UpsertOutcome::Created;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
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
  if (!done && done.error().code == SQLITE_CONSTRAINT_UNIQUE)
    done = attempt(pool, company_id, integration_id, source, record, now);
  if (!done) return std::unexpected(IntegrationError::storage(done.error().text()));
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
