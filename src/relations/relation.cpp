/*
 * Checks that a relation may be stored and gathers its two addresses from flat columns;
 * row_schema<Relation> calls both readers for each row it reads.
 */
#include "relations/relation.h"

#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::relations {

// The trimmed copies serve the test only: an id " A1 " passes and keeps its spaces. When both are
// blank, the name is reported.
core::Status Relation::validate() const {
  if (core::trim(name).empty())
    return core::fail(core::DomainError::validation("Relation name cannot be empty"));
  if (core::trim(id).empty())
    return core::fail(core::DomainError::validation("Relation ID cannot be empty"));
  return {};
}

core::Status read_postal_address(const db::Row& row, Relation& r) {
  KORVANTA_TRY(street, db::storage_result(row.opt_text("postal_address_street")));
  if (!street) return {};
  KORVANTA_TRY(city, db::storage_result(row.opt_text("postal_address_city")));
  KORVANTA_TRY(postal_code, db::storage_result(row.opt_text("postal_address_postal_code")));
  KORVANTA_TRY(country, db::storage_result(row.opt_text("postal_address_country")));
  // An empty street with a NULL city still gives an Address, of empty texts, which differs from
  // having no postal address.
  r.postal_address = Address{std::move(*street), city.value_or(""), postal_code.value_or(""),
                             country.value_or("")};
  return {};
}

core::Status read_street_address(const db::Row& row, Relation& r) {
  KORVANTA_TRY(street, db::storage_result(row.text("street_address_street")));
  KORVANTA_TRY(city, db::storage_result(row.text("street_address_city")));
  KORVANTA_TRY(postal_code, db::storage_result(row.text("street_address_postal_code")));
  KORVANTA_TRY(country, db::storage_result(row.text("street_address_country")));
  // Assigned only after all four reads succeeded, so a failed one leaves `r` untouched.
  r.street_address =
      Address{std::move(street), std::move(city), std::move(postal_code), std::move(country)};
  return {};
}

}  // namespace korvanta::relations
