#include "relations/gdpr.h"

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "db/fetch.h"
#include "json/json.h"
#include "relations/relation_records.h"
#include "relations/relation_repository.h"
#include "relations/service.h"

namespace korvanta::relations {

namespace {

core::DomainError missing(std::string_view id) {
  return core::DomainError::not_found("Relation", std::string(id));
}

// The payload of a pending change that copies the relation, pseudonymised like the row. A
// payload that is not a whole relation (a held delete's {"id": …}, or one that does not read)
// is replaced by the id alone, which is all a delete needs and holds nothing personal.
std::string pseudonymised_payload(std::string_view stored, std::string_view company_id,
                                  std::string_view id) {
  auto copy = json::read_whole<Relation>(stored);
  if (copy && copy->id == id && copy->company_id == company_id)
    return json::to_text(pseudonymised(*copy));
  return json::to_text(IdPayload{std::string(id)});
}

}  // namespace

core::Result<GdprExport> gdpr_export(db::Pool& pool, std::string_view company_id,
                                     std::string_view id) {
  KORVANTA_TRY(relation, get_relation(pool, company_id, id));
  if (!relation) return core::fail(missing(id));
  KORVANTA_TRY(rows, storage::transactions_naming(pool, company_id, id));
  audit::write_entry(pool, company_id, "gdpr_export", "relation", id, std::nullopt);
  return GdprExport{std::move(*relation), std::move(rows), core::rfc3339_utc(core::now())};
}

Relation pseudonymised(const Relation& stored) {
  Relation r;
  r.company_id = stored.company_id;
  r.id = stored.id;
  r.name = fmt::format("[AVG-verwijderd {}]", stored.id);
  r.tax_registration_country = stored.tax_registration_country;
  r.street_address = Address{"", "", "", stored.street_address.country};
  return r;
}

core::Result<GdprErased> gdpr_erase(db::Pool& pool, std::string_view company_id,
                                    std::string_view id) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(stored, storage::get_relation(tx, company_id, id));
  if (!stored) return core::fail(missing(id));
  KORVANTA_CHECK(update_relation(tx, pseudonymised(*stored)));
  // The held changes of the relation keep no personal data either.
  KORVANTA_TRY(held, storage::held_changes_naming(tx, company_id, id));
  for (const auto& change : held)
    KORVANTA_CHECK(storage::set_held_payload(
        tx, company_id, change.id, pseudonymised_payload(change.payload_json, company_id, id)));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  audit::write_entry(pool, company_id, "gdpr_erase", "relation", id,
                     "persoonsgegevens gepseudonimiseerd; transactieregels behouden (bewaarplicht)");
  return GdprErased{"erased", std::string(id)};
}

}  // namespace korvanta::relations
