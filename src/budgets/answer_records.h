/*
 * Defines the JSON answers of the budget routes as plain records, each paired with a schema that
 * binds its members to their JSON names. A record whose status has one possible text carries it as
 * a default; where there are two, whoever fills the record sets it. A new member is written only
 * once the schema names it too.
 */
#pragma once
// The answers of the budget routes, members in the order they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budgets/variance.h"
#include "core/decimal.h"
#include "json/record.h"

namespace korvanta::budgets {

// "saved" or "deleted".
struct StatusAnswer {
  std::string status;
};
struct SavedCount {
  std::string status = "saved";
  std::int64_t count = 0;
};
// The last three members correspond to what copy_from collects in its outcome: the cells found in
// the source year, the changes made and the multiplier applied, which is 1 when the request gave
// none.
struct CopyAnswer {
  std::string status = "copied";
  std::int32_t source_year = 0;
  std::int32_t target_year = 0;
  std::int64_t source_count = 0;
  std::int64_t copied = 0;
  core::Decimal multiplier;
};
// A dry run: the rows an alert would carry.
struct AlertPreview {
  std::string status = "preview";
  // Nothing in the record ties this to the length of items, so both have to be set.
  std::uint64_t count = 0;
  std::vector<BudgetAlertRow> items;
};
// "sent" with its recipient, or "nothing_to_alert" with null.
struct AlertSent {
  std::string status;
  std::uint64_t count = 0;
  std::optional<std::string> to;
  std::vector<BudgetAlertRow> items;
};

}  // namespace korvanta::budgets

namespace korvanta {

// The specializations stand outside the budgets namespace because C++ wants them in a namespace
// that encloses the template, here korvanta::json.
template <>
inline constexpr auto json::schema<budgets::StatusAnswer> =
    json::record("StatusAnswer", json::req(&budgets::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<budgets::SavedCount> =
    json::record("SavedCount", json::req(&budgets::SavedCount::status, "status"),
                 json::req(&budgets::SavedCount::count, "count"));
template <>
inline constexpr auto json::schema<budgets::CopyAnswer> = json::record(
    "CopyAnswer", json::req(&budgets::CopyAnswer::status, "status"),
    json::req(&budgets::CopyAnswer::source_year, "source_year"),
    json::req(&budgets::CopyAnswer::target_year, "target_year"),
    json::req(&budgets::CopyAnswer::source_count, "source_count"),
    json::req(&budgets::CopyAnswer::copied, "copied"),
    json::req(&budgets::CopyAnswer::multiplier, "multiplier"));
template <>
inline constexpr auto json::schema<budgets::AlertPreview> =
    json::record("AlertPreview", json::req(&budgets::AlertPreview::status, "status"),
                 json::req(&budgets::AlertPreview::count, "count"),
                 json::req(&budgets::AlertPreview::items, "items"));
// The recipient uses opt without the omit() that some bank entry members have, so "to" stays in
// the answer as null when nothing was sent.
template <>
inline constexpr auto json::schema<budgets::AlertSent> =
    json::record("AlertSent", json::req(&budgets::AlertSent::status, "status"),
                 json::req(&budgets::AlertSent::count, "count"),
                 json::opt(&budgets::AlertSent::to, "to"),
                 json::req(&budgets::AlertSent::items, "items"));

}  // namespace korvanta
