/*
 * Single-statement writes for approved company changes, run on the caller's executor so that they
 * share its transaction if one is open.
 */
#include "companies/approved_change_repository.h"

#include "db/fetch.h"

namespace korvanta::companies::storage {

// Has no OR IGNORE, unlike ensure_company: a clash with an existing row comes back as an error.
core::Status insert_company_as_stored(db::Executor& ex, std::string_view id,
                                      std::string_view name) {
  return db::run(ex, "INSERT INTO companies (id, name) VALUES (?1, ?2)", {id, name});
}

// Each clearable column takes a flag and a value, because COALESCE alone could never write NULL:
// flag true with NULL clears the street, flag false keeps it.
core::Status update_company_as_stored(db::Executor& ex, std::string_view id,
                                      const CompanyChange& c) {
  return db::run(
      ex,
      "UPDATE companies SET name = COALESCE(NULLIF(?1, ''), name), tax_ident = CASE WHEN ?2 "
      "THEN ?3 ELSE tax_ident END, street = CASE WHEN ?4 THEN ?5 ELSE street END, city = CASE "
      "WHEN ?6 THEN ?7 ELSE city END, postal_code = CASE WHEN ?8 THEN ?9 ELSE postal_code END, "
      "tax_registration_country = COALESCE(?10, tax_registration_country), country = "
      "COALESCE(?11, country) WHERE id = ?12",
      {c.name, c.tax_ident.given, c.tax_ident.value, c.street.given, c.street.value, c.city.given,
       c.city.value, c.postal_code.given, c.postal_code.value, c.tax_registration_country,
       c.country, id});
}

// On a key conflict OR REPLACE swaps the whole row, so an earlier description is lost too.
core::Status set_company_kvk(db::Executor& ex, std::string_view id, std::string_view kvk) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES "
                 "(?1, 'company_kvk', ?2, NULL)",
                 {id, kvk});
}

}  // namespace korvanta::companies::storage
