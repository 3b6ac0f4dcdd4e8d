#pragma once
// The request records that shape the annual report's section tree (/api/v1/annual-report):
// sections, account mappings, the order of sections and the automatic assignment. Every body
// is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::annual_report {

// POST /annual-report/sections.
struct CreateSectionBody {
  std::optional<std::string> company_id;
  std::string parent;  // one of the seven fixed groups; the route checks it
  std::string label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  // A user formula over group totals: parsed by our own evaluator, never put into SQL.
  std::optional<std::string> calculated_formula;
};

// PUT /annual-report/sections/update: absent or null members leave the stored values.
struct UpdateSectionBody {
  std::int64_t id = 0;
  std::optional<std::string> company_id;
  std::optional<std::string> parent;
  std::optional<std::string> label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  // A user formula over group totals: parsed by our own evaluator, never put into SQL.
  std::optional<std::string> calculated_formula;
};

// POST /annual-report/sections/accounts.
struct AddSectionAccountBody {
  std::optional<std::string> company_id;
  std::int64_t section_id = 0;
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::int64_t> sort_order;  // none: 0
};

// One mapping of POST /annual-report/sections/accounts/bulk; the members of
// AddSectionAccountBody in another order.
struct BulkMappingItem {
  std::int64_t section_id = 0;
  std::optional<std::string> company_id;  // given and not empty: must be the request's company
  std::string account_id;
  std::optional<std::string> sub_label;
  std::optional<std::int64_t> sort_order;
};

struct BulkMappingBody {
  std::optional<std::string> company_id;
  std::vector<BulkMappingItem> mappings;
};

// One section of POST /annual-report/sections/reorder.
struct ReorderItem {
  std::int64_t id = 0;
  std::int64_t sort_order = 0;
};

struct ReorderBody {
  std::optional<std::string> company_id;
  std::vector<ReorderItem> items;
};

// POST /annual-report/auto-assign-mappings.
struct AutoAssignBody {
  std::optional<std::string> company_id;
};

}  // namespace korvanta::annual_report

namespace korvanta {

template <>
inline constexpr auto json::schema<annual_report::CreateSectionBody> = json::record(
    "CreateSectionBody", json::opt(&annual_report::CreateSectionBody::company_id, "company_id"),
    json::req(&annual_report::CreateSectionBody::parent, "parent"),
    json::req(&annual_report::CreateSectionBody::label, "label"),
    json::opt(&annual_report::CreateSectionBody::sort_order, "sort_order"),
    json::opt(&annual_report::CreateSectionBody::show_detail, "show_detail"),
    json::opt(&annual_report::CreateSectionBody::calculated, "calculated"),
    json::opt(&annual_report::CreateSectionBody::calculated_formula, "calculated_formula"));
template <>
inline constexpr auto json::schema<annual_report::UpdateSectionBody> = json::record(
    "UpdateSectionBody", json::req(&annual_report::UpdateSectionBody::id, "id"),
    json::opt(&annual_report::UpdateSectionBody::company_id, "company_id"),
    json::opt(&annual_report::UpdateSectionBody::parent, "parent"),
    json::opt(&annual_report::UpdateSectionBody::label, "label"),
    json::opt(&annual_report::UpdateSectionBody::sort_order, "sort_order"),
    json::opt(&annual_report::UpdateSectionBody::show_detail, "show_detail"),
    json::opt(&annual_report::UpdateSectionBody::calculated, "calculated"),
    json::opt(&annual_report::UpdateSectionBody::calculated_formula, "calculated_formula"));
template <>
inline constexpr auto json::schema<annual_report::AddSectionAccountBody> =
    json::record("AddSectionAccountBody",
                 json::opt(&annual_report::AddSectionAccountBody::company_id, "company_id"),
                 json::req(&annual_report::AddSectionAccountBody::section_id, "section_id"),
                 json::req(&annual_report::AddSectionAccountBody::account_id, "account_id"),
                 json::opt(&annual_report::AddSectionAccountBody::sub_label, "sub_label"),
                 json::opt(&annual_report::AddSectionAccountBody::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<annual_report::BulkMappingItem> = json::record(
    "BulkMappingItem", json::req(&annual_report::BulkMappingItem::section_id, "section_id"),
    json::opt(&annual_report::BulkMappingItem::company_id, "company_id"),
    json::req(&annual_report::BulkMappingItem::account_id, "account_id"),
    json::opt(&annual_report::BulkMappingItem::sub_label, "sub_label"),
    json::opt(&annual_report::BulkMappingItem::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<annual_report::BulkMappingBody> = json::record(
    "BulkMappingBody", json::opt(&annual_report::BulkMappingBody::company_id, "company_id"),
    json::req(&annual_report::BulkMappingBody::mappings, "mappings"));
template <>
inline constexpr auto json::schema<annual_report::ReorderItem> =
    json::record("ReorderItem", json::req(&annual_report::ReorderItem::id, "id"),
                 json::req(&annual_report::ReorderItem::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<annual_report::ReorderBody> =
    json::record("ReorderBody", json::opt(&annual_report::ReorderBody::company_id, "company_id"),
                 json::req(&annual_report::ReorderBody::items, "items"));
template <>
inline constexpr auto json::schema<annual_report::AutoAssignBody> = json::record(
    "AutoAssignBody", json::opt(&annual_report::AutoAssignBody::company_id, "company_id"));

}  // namespace korvanta
