#pragma once
// A customer or supplier as stored in relations, with its bank accounts from
// relation_bank_accounts.

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/row_schema.h"

namespace korvanta::relations {

struct Address {
  std::string street;
  std::string city;
  std::string postal_code;
  std::string country;
  bool operator==(const Address&) const = default;
};

struct BankAccount {
  std::string account_nr;
  std::optional<std::string> bank_id;
  bool operator==(const BankAccount&) const = default;
};

struct Relation {
  std::string company_id;
  std::string id;
  std::string name;
  std::optional<std::string> contact;
  std::optional<std::string> telephone;
  std::optional<std::string> fax;
  std::optional<std::string> email;
  std::optional<std::string> website;
  std::optional<std::string> commerce_nr;
  std::string tax_registration_country;
  std::optional<std::string> tax_ident;
  Address street_address;
  std::optional<Address> postal_address;
  std::vector<BankAccount> bank_accounts;

  // Whether the relation may be stored: a name and an id that are not blank.
  core::Status validate() const;
  bool operator==(const Relation&) const = default;
};

// The postal address exists as soon as its street column is set (an empty text included); its
// other parts then read NULL as an empty text, and are not looked at otherwise.
core::Status read_postal_address(const db::Row& row, Relation& r);
// The four street_address_ columns, all required.
core::Status read_street_address(const db::Row& row, Relation& r);

}  // namespace korvanta::relations

namespace korvanta {

template <>
inline constexpr auto db::row_schema<relations::Relation> = db::row(
    db::custom(&relations::read_postal_address),
    db::req(&relations::Relation::company_id, "company_id"),
    db::req(&relations::Relation::id, "id"), db::req(&relations::Relation::name, "name"),
    db::opt(&relations::Relation::contact, "contact"),
    db::opt(&relations::Relation::telephone, "telephone"),
    db::opt(&relations::Relation::fax, "fax"), db::opt(&relations::Relation::email, "email"),
    db::opt(&relations::Relation::website, "website"),
    db::opt(&relations::Relation::commerce_nr, "commerce_nr"),
    db::req(&relations::Relation::tax_registration_country, "tax_registration_country"),
    db::opt(&relations::Relation::tax_ident, "tax_ident"),
    db::custom(&relations::read_street_address));

template <>
inline constexpr auto db::row_schema<relations::BankAccount> =
    db::row(db::req(&relations::BankAccount::account_nr, "account_nr"),
            db::opt(&relations::BankAccount::bank_id, "bank_id"));

}  // namespace korvanta
