/*
 * Runs the SQL behind one CRM record's upsert on whatever executor the caller passes, so the
 * statements join the caller's transaction; none begins or commits one here. linked_relation
 * decides the path: a found link leads to update_relation and touch_link, no link to
 * insert_relation and then insert_link. Failures pass through db::storage_result, and the writes
 * report the number of rows they changed.
 */
#include "integrations/crm/link_store.h"

#include "db/fetch.h"

namespace korvanta::integrations::crm::link_store {
namespace {
struct LinkRow {
  // Optional because the column is read through db::tolerant; linked_relation turns a missing
  // value into the empty id.
  std::optional<std::string> relation_id;
};
}  // namespace
}  // namespace korvanta::integrations::crm::link_store

namespace korvanta {
// An explicit specialization has to be declared before read_row<LinkRow> would instantiate the
// template, and in a namespace that encloses db, so the inner namespace is closed and reopened
// around it.
template <>
inline constexpr auto db::row_schema<integrations::crm::link_store::LinkRow> =
    db::row(db::tolerant(&integrations::crm::link_store::LinkRow::relation_id, "relation_id"));
}  // namespace korvanta

namespace korvanta::integrations::crm::link_store {

core::Result<std::optional<std::string>> linked_relation(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view source,
                                                         std::string_view external_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT relation_id FROM relation_external_mappings WHERE company_id = "
                        "?1 AND source = ?2 AND external_id = ?3",
                        {company_id, source, external_id})));
  // No row is a success without a value and sends the upsert to its insert path.
  if (!row) return std::optional<std::string>();
  // A link whose relation id does not read names the empty id, which no relation has.
  auto link = db::read_row<LinkRow>(*row);
  // The empty id still counts as a link: update_relation then matches no row and the upsert
  // reports RelationMissing. Returning none would try to insert a second link for the same record.
  return std::optional<std::string>(link ? link->relation_id.value_or("") : std::string());
}

// An absent optional reaches COALESCE as NULL: a record with city "Utrecht" and no telephone
// changes the city and keeps the stored telephone. An empty string is not NULL and does overwrite.
// SQLite counts matched rows, so an update with identical values still gives 1.
core::Result<std::int64_t> update_relation(db::Executor& ex, std::string_view company_id,
                                           std::string_view relation_id, const CrmRelation& r,
                                           std::string_view now) {
  return db::storage_result(ex.execute(
      "UPDATE relations SET name = ?3, email = COALESCE(?4, email), "
      "telephone = COALESCE(?5, telephone), website = COALESCE(?6, website), "
      "street_address_street = COALESCE(?7, street_address_street), "
      "street_address_city = COALESCE(?8, street_address_city), "
      "street_address_postal_code = COALESCE(?9, street_address_postal_code), "
      "street_address_country = COALESCE(?10, street_address_country), "
      "tax_ident = COALESCE(?11, tax_ident), updated_at = ?12 "
      "WHERE company_id = ?1 AND id = ?2",
      {company_id, relation_id, r.name, r.email, r.telephone, r.website, r.street, r.city,
       r.postal_code, r.country, r.tax_ident, now}));
}

// The upsert calls this even when update_relation changed nothing, so the link's sync time
// advances for a missing relation too.
core::Result<std::int64_t> touch_link(db::Executor& ex, std::string_view company_id,
                                      std::string_view source, std::string_view external_id,
                                      std::string_view now) {
  return db::storage_result(ex.execute(
      "UPDATE relation_external_mappings SET last_synced_at = ?4 WHERE company_id = ?1 AND "
      "source = ?2 AND external_id = ?3",
      {company_id, source, external_id, now}));
}

// Missing address parts are stored as "" and a missing country as "NL", while email, telephone,
// website and tax_ident are passed on as they are. ?12 fills both created_at and updated_at.
core::Result<std::int64_t> insert_relation(db::Executor& ex, std::string_view company_id,
                                           std::string_view relation_id, const CrmRelation& r,
                                           std::string_view now) {
  return db::storage_result(ex.execute(
      "INSERT INTO relations (company_id, id, name, email, telephone, website, "
      "street_address_street, street_address_city, street_address_postal_code, "
      "street_address_country, tax_ident, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
      {company_id, relation_id, r.name, r.email, r.telephone, r.website, r.street.value_or(""),
       r.city.value_or(""), r.postal_code.value_or(""), r.country.value_or("NL"), r.tax_ident,
       now}));
}

// Runs after insert_relation in the same transaction; a unique violation here rolls that relation
// back as well.
core::Result<std::int64_t> insert_link(db::Executor& ex, std::string_view id,
                                       std::string_view company_id, std::string_view relation_id,
                                       std::string_view source, std::string_view external_id,
                                       std::string_view integration_id, std::string_view now) {
  return db::storage_result(ex.execute(
      "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, "
      "external_id, integration_id, last_synced_at, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      {id, company_id, relation_id, source, external_id, integration_id, now}));
}

}  // namespace korvanta::integrations::crm::link_store
