#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::bank {

struct BankImportQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> format;
  std::optional<std::string> account_iban;
};
struct OpenItemsQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> kind;
  std::optional<std::string> amount;
  std::optional<std::string> min_open;
};

}  // namespace korvanta::bank

namespace korvanta::bank {
// The open items of the receivables or of the payables.
inline constexpr std::string_view kOpenItemKinds[] = {"debtor", "creditor"};
}  // namespace korvanta::bank

namespace korvanta {
template <>
inline constexpr auto json::schema<bank::BankImportQuery> =
    json::record("BankImportQuery", json::opt(&bank::BankImportQuery::company_id, "company_id"),
                 json::opt(&bank::BankImportQuery::format, "format"),
                 json::opt(&bank::BankImportQuery::account_iban, "account_iban"));
template <>
inline constexpr auto json::schema<bank::OpenItemsQuery> =
    json::record("OpenItemsQuery", json::opt(&bank::OpenItemsQuery::company_id, "company_id"),
                 json::opt(&bank::OpenItemsQuery::relation_id, "relation_id"),
                 json::opt(&bank::OpenItemsQuery::kind, "kind").values(bank::kOpenItemKinds),
                 json::opt(&bank::OpenItemsQuery::amount, "amount"),
                 json::opt(&bank::OpenItemsQuery::min_open, "min_open"));
}  // namespace korvanta
