/*
 * Holds the SQLite statements that store one checked row per call, and the query that reads a
 * company's approval rules. Each upsert relies on a unique key over its ON CONFLICT columns; on a
 * clash, excluded names the row the INSERT tried to add, so the new values replace the old ones.
 * Values bind by position, so the order in the braces must follow the numbered placeholders.
 */
#include "imports/import_repository.h"

#include "db/fetch.h"

namespace korvanta::imports::storage {

// Absent optional values are written too, so a later import can erase data: a file with just id
// and naam sets telephone and email to NULL, the street to empty text and both countries to NL.
core::Status upsert_relation(db::Executor& ex, const RelationRow& r) {
  return db::run(
      ex,
      "INSERT INTO relations (company_id, id, name, contact, telephone, email, website, "
      "commerce_nr, tax_registration_country, tax_ident, street_address_street, "
      "street_address_postal_code, street_address_city, street_address_country) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT (company_id, id) DO UPDATE SET name = excluded.name, "
      "contact = excluded.contact, telephone = excluded.telephone, fax = NULL, "
      "email = excluded.email, website = excluded.website, commerce_nr = excluded.commerce_nr, "
      "tax_registration_country = excluded.tax_registration_country, "
      "tax_ident = excluded.tax_ident, street_address_street = excluded.street_address_street, "
      "street_address_postal_code = excluded.street_address_postal_code, "
      "street_address_city = excluded.street_address_city, "
      "street_address_country = excluded.street_address_country, "
      "postal_address_street = NULL, postal_address_city = NULL, "
      "postal_address_postal_code = NULL, postal_address_country = NULL, "
      "created_at = datetime('now'), updated_at = datetime('now')",
      {r.company_id, r.id, r.name, r.contact, r.telephone, r.email, r.website, r.commerce_nr,
       r.tax_registration_country, r.tax_ident, r.street, r.postal_code, r.city, r.country});
}

// The rate is written as the text the import normalised, so 9,0 in a file arrives here as 9.0.
core::Status upsert_vat_code(db::Executor& ex, const VatCodeRow& v) {
  return db::run(ex,
                 "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
                 "to_claim_account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                 "ON CONFLICT (company_id, id) DO UPDATE SET description = excluded.description, "
                 "rate = excluded.rate, to_pay_account_id = excluded.to_pay_account_id, "
                 "to_claim_account_id = excluded.to_claim_account_id, "
                 "created_at = datetime('now')",
                 {v.company_id, v.id, v.description, v.rate, v.to_pay_account_id,
                  v.to_claim_account_id});
}

// No company takes part in the key, so a new rate holds for all of them. Codes are compared as
// given: usd and USD on one day are two rows.
core::Status upsert_exchange_rate(db::Executor& ex, const ExchangeRateRow& r) {
  return db::run(ex,
                 "INSERT INTO exchange_rates (date, from_currency, to_currency, rate) "
                 "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(from_currency, to_currency, date) "
                 "DO UPDATE SET rate = excluded.rate",
                 {r.date, r.from_currency, r.to_currency, r.rate});
}

core::Status upsert_currency(db::Executor& ex, const CurrencyRow& c) {
  return db::run(ex,
                 "INSERT INTO currencies (code, name, symbol, decimals, active) "
                 "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(code) DO UPDATE SET "
                 "name = excluded.name, symbol = excluded.symbol, decimals = excluded.decimals, "
                 "active = excluded.active",
                 {c.code, c.name, c.symbol, c.decimals, c.active});
}

// Soft rules are fetched as well, because hard_rule_covers must see unreadable triggers whatever
// their mode. The id settles the order of rules with equal sort_order.
core::Result<std::vector<StoredRule>> enabled_approval_rules(db::Executor& ex,
                                                             std::string_view company_id) {
  return db::fetch_records<StoredRule>(
      ex,
      "SELECT id, mode, trigger_json FROM approval_rules WHERE company_id = ?1 AND enabled = 1 "
      "ORDER BY sort_order, id",
      {company_id});
}

}  // namespace korvanta::imports::storage
