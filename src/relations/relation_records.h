#pragma once
// The body of POST /relations and PUT /relations/update: the stored relation record with its
// addresses and bank accounts, read within the common 2 MiB JSON limit. Every member of the
// array form must be given; optional ones as null.

#include <string>

#include "relations/relation.h"
#include "json/record.h"

namespace korvanta::relations {

// The payload of a held delete: the relation's id alone.
struct IdPayload {
  std::string id;
};

}  // namespace korvanta::relations

namespace korvanta {

template <>
inline constexpr auto json::schema<relations::IdPayload> =
    json::record("IdPayload", json::req(&relations::IdPayload::id, "id"));

template <>
inline constexpr auto json::schema<relations::Address> =
    json::record("Address", json::req(&relations::Address::street, "street"),
                 json::req(&relations::Address::city, "city"),
                 json::req(&relations::Address::postal_code, "postal_code"),
                 json::req(&relations::Address::country, "country"));

template <>
inline constexpr auto json::schema<relations::BankAccount> =
    json::record("BankAccount", json::req(&relations::BankAccount::account_nr, "account_nr"),
                 json::opt(&relations::BankAccount::bank_id, "bank_id"));

template <>
inline constexpr auto json::schema<relations::Relation> = json::record(
    "Relation", json::req(&relations::Relation::company_id, "company_id"),
    json::req(&relations::Relation::id, "id"), json::req(&relations::Relation::name, "name"),
    json::opt(&relations::Relation::contact, "contact"),
    json::opt(&relations::Relation::telephone, "telephone"),
    json::opt(&relations::Relation::fax, "fax"),
    // Stored and shown only; a route that mails the relation checks the address first (a valid
    // address without CR or LF).
    json::opt(&relations::Relation::email, "email"),
    json::opt(&relations::Relation::website, "website"),
    json::opt(&relations::Relation::commerce_nr, "commerce_nr"),
    json::req(&relations::Relation::tax_registration_country, "tax_registration_country"),
    json::opt(&relations::Relation::tax_ident, "tax_ident"),
    json::req(&relations::Relation::street_address, "street_address"),
    json::opt(&relations::Relation::postal_address, "postal_address"),
    json::req(&relations::Relation::bank_accounts, "bank_accounts"));

}  // namespace korvanta
