#pragma once
// The request records of the budget routes (/api/v1/budgets). Amounts and the copy multiplier
// are decimal texts that the routes parse. Every body is read within the common 2 MiB limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::budgets {

// POST /budgets: one account's budget for one month.
struct UpsertBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string account_id;
  std::uint8_t month = 0;  // the route accepts 1 to 12
  std::string amount;
  std::optional<std::string> note;
};

// One line of POST /budgets/bulk.
struct BulkItem {
  std::string account_id;
  std::uint8_t month = 0;  // the route passes over months outside 1 to 12
  std::string amount;      // blank: the line is removed
  std::optional<std::string> note;
};

struct BulkBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::vector<BulkItem> items;
};

// POST /budgets/copy-from.
struct CopyFromBody {
  std::optional<std::string> company_id;
  std::int32_t source_year = 0;
  std::int32_t target_year = 0;
  std::optional<std::string> multiplier;
  bool overwrite = false;
};

// POST /budgets/send-alerts.
struct AlertParams {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::uint8_t> through_month;
  // Recipient of the alert mail: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
  bool dry_run = false;
};

}  // namespace korvanta::budgets

namespace korvanta {

template <>
inline constexpr auto json::schema<budgets::UpsertBody> =
    json::record("UpsertBody", json::opt(&budgets::UpsertBody::company_id, "company_id"),
                 json::req(&budgets::UpsertBody::fiscal_year, "fiscal_year"),
                 json::req(&budgets::UpsertBody::account_id, "account_id"),
                 json::req(&budgets::UpsertBody::month, "month"),
                 json::req(&budgets::UpsertBody::amount, "amount"),
                 json::opt_tail(&budgets::UpsertBody::note, "note"));
template <>
inline constexpr auto json::schema<budgets::BulkItem> = json::record(
    "BulkItem", json::req(&budgets::BulkItem::account_id, "account_id"),
    json::req(&budgets::BulkItem::month, "month"), json::req(&budgets::BulkItem::amount, "amount"),
    json::opt_tail(&budgets::BulkItem::note, "note"));
template <>
inline constexpr auto json::schema<budgets::BulkBody> =
    json::record("BulkBody", json::opt(&budgets::BulkBody::company_id, "company_id"),
                 json::req(&budgets::BulkBody::fiscal_year, "fiscal_year"),
                 json::req(&budgets::BulkBody::items, "items"));
template <>
inline constexpr auto json::schema<budgets::CopyFromBody> =
    json::record("CopyFromBody", json::opt(&budgets::CopyFromBody::company_id, "company_id"),
                 json::req(&budgets::CopyFromBody::source_year, "source_year"),
                 json::req(&budgets::CopyFromBody::target_year, "target_year"),
                 json::opt_tail(&budgets::CopyFromBody::multiplier, "multiplier"),
                 json::def(&budgets::CopyFromBody::overwrite, "overwrite"));
template <>
inline constexpr auto json::schema<budgets::AlertParams> =
    json::record("AlertParams", json::opt(&budgets::AlertParams::company_id, "company_id"),
                 json::req(&budgets::AlertParams::year, "year"),
                 json::opt(&budgets::AlertParams::through_month, "through_month"),
                 json::opt(&budgets::AlertParams::to, "to"),
                 json::def(&budgets::AlertParams::dry_run, "dry_run"));

}  // namespace korvanta
