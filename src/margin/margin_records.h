/*
 * Three plain structs hold the decoded bodies, and below them one json::schema specialisation per
 * struct ties each member to its JSON key. A member marked req is a plain value and one marked opt
 * is a std::optional, so a handler can tell an absent field from a given one. The structs check
 * nothing beyond that; the meaning of the texts is left to the code that receives them.
 */
#pragma once
// The request records of the margin-scheme register (/api/v1/margin): buying, selling and
// writing off a good. Dates and prices are texts that the routes parse. Every body is read
// within the common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::margin {

// POST /margin/goods.
struct CreateGoodBody {
  std::optional<std::string> company_id;
  std::string description;
  std::string purchase_date;
  std::string purchase_price;
  std::optional<std::string> purchase_relation_id;
  std::optional<std::string> category;
  // Optional on top of bool gives three states: true, false and not given. Testing only the
  // optional would take an explicit false for a yes.
  std::optional<bool> auto_book;
  std::optional<std::string> payment_account;
  std::optional<std::string> journal_id;
};

// POST /margin/goods/sell.
struct SellGoodBody {
  std::optional<std::string> company_id;
  // The storage statements match a good on company and id together, so this id selects nothing
  // outside the caller's company.
  std::string good_id;
  std::string sale_date;
  std::string sale_price;
  std::optional<std::string> sale_relation_id;
  std::optional<std::string> payment_account;
  std::optional<std::string> journal_id;
};

// POST /margin/goods/write-off.
struct WriteOffBody {
  std::optional<std::string> company_id;
  std::string good_id;
  std::optional<std::string> reason;  // not stored
};

}  // namespace korvanta::margin

namespace korvanta {

// Specialised in korvanta because a specialisation must stand in a namespace that encloses json.
// Field order matters too: in the array form the fourth element, such as "100", is purchase_price.
template <>
inline constexpr auto json::schema<margin::CreateGoodBody> =
    json::record("CreateGoodBody", json::opt(&margin::CreateGoodBody::company_id, "company_id"),
                 json::req(&margin::CreateGoodBody::description, "description"),
                 json::req(&margin::CreateGoodBody::purchase_date, "purchase_date"),
                 json::req(&margin::CreateGoodBody::purchase_price, "purchase_price"),
                 json::opt(&margin::CreateGoodBody::purchase_relation_id, "purchase_relation_id"),
                 json::opt(&margin::CreateGoodBody::category, "category"),
                 json::opt(&margin::CreateGoodBody::auto_book, "auto_book"),
                 json::opt(&margin::CreateGoodBody::payment_account, "payment_account"),
                 json::opt(&margin::CreateGoodBody::journal_id, "journal_id"));
template <>
inline constexpr auto json::schema<margin::SellGoodBody> =
    json::record("SellGoodBody", json::opt(&margin::SellGoodBody::company_id, "company_id"),
                 json::req(&margin::SellGoodBody::good_id, "good_id"),
                 json::req(&margin::SellGoodBody::sale_date, "sale_date"),
                 json::req(&margin::SellGoodBody::sale_price, "sale_price"),
                 json::opt(&margin::SellGoodBody::sale_relation_id, "sale_relation_id"),
                 json::opt(&margin::SellGoodBody::payment_account, "payment_account"),
                 json::opt(&margin::SellGoodBody::journal_id, "journal_id"));
template <>
inline constexpr auto json::schema<margin::WriteOffBody> =
    json::record("WriteOffBody", json::opt(&margin::WriteOffBody::company_id, "company_id"),
                 json::req(&margin::WriteOffBody::good_id, "good_id"),
                 json::opt(&margin::WriteOffBody::reason, "reason"));

}  // namespace korvanta
