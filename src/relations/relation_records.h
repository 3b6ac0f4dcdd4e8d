#pragma once
// The body of POST /relations and PUT /relations/update: the stored relation record with its
// addresses and bank accounts, read within the common 2 MiB JSON limit. Every member of the
// array form must be given; optional ones as null.

#include "db/records.h"
#include "json/record.h"

namespace korvanta {

template <>
inline constexpr auto json::schema<db::records::Address> =
    json::record("Address", json::req(&db::records::Address::street, "street"),
                 json::req(&db::records::Address::city, "city"),
                 json::req(&db::records::Address::postal_code, "postal_code"),
                 json::req(&db::records::Address::country, "country"));

template <>
inline constexpr auto json::schema<db::records::BankAccount> =
    json::record("BankAccount", json::req(&db::records::BankAccount::account_nr, "account_nr"),
                 json::opt(&db::records::BankAccount::bank_id, "bank_id"));

template <>
inline constexpr auto json::schema<db::records::Relation> = json::record(
    "Relation", json::req(&db::records::Relation::company_id, "company_id"),
    json::req(&db::records::Relation::id, "id"), json::req(&db::records::Relation::name, "name"),
    json::opt(&db::records::Relation::contact, "contact"),
    json::opt(&db::records::Relation::telephone, "telephone"),
    json::opt(&db::records::Relation::fax, "fax"),
    // Stored and shown only; a route that mails the relation checks the address first (a valid
    // address without CR or LF).
    json::opt(&db::records::Relation::email, "email"),
    json::opt(&db::records::Relation::website, "website"),
    json::opt(&db::records::Relation::commerce_nr, "commerce_nr"),
    json::req(&db::records::Relation::tax_registration_country, "tax_registration_country"),
    json::opt(&db::records::Relation::tax_ident, "tax_ident"),
    json::req(&db::records::Relation::street_address, "street_address"),
    json::opt(&db::records::Relation::postal_address, "postal_address"),
    json::req(&db::records::Relation::bank_accounts, "bank_accounts"));

}  // namespace korvanta
