#pragma once
// The request and answer records of the template routes. (The apply body is declared here, as
// this area's request record, until the request records of all areas are gathered.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coa_templates/template_pack.h"
#include "json/record.h"

namespace korvanta::coa_templates {

// POST /apply: the company (blank or absent: default), the pack, and when given the only pack
// accounts to apply (journals are always all applied).
struct ApplyBody {
  std::optional<std::string> company_id;
  std::string template_id;
  std::optional<std::vector<std::string>> selected_account_ids;
};

// What one apply created and what it found already there.
struct ApplyResult {
  std::uint64_t accounts_created = 0;
  std::uint64_t accounts_skipped_existing = 0;
  std::uint64_t journals_created = 0;
  std::uint64_t journals_skipped_existing = 0;
  std::vector<std::string> default_widgets;  // the pack's, for the user interface
  bool operator==(const ApplyResult&) const = default;
};

struct ApplyAnswer {
  std::string status;  // "applied"
  std::string template_id;
  ApplyResult result;
};

// One line of the pack list.
struct TemplateSummary {
  std::string id;
  I18nString name;
  I18nString description;
  std::optional<std::string> icon;  // null when the pack has none
  std::string country;
  std::optional<std::int32_t> tax_year_min;
  std::vector<std::string> branches;
  std::uint64_t account_count = 0;
  std::uint64_t journal_count = 0;
};

struct TemplateList {
  std::vector<TemplateSummary> items;
};

}  // namespace korvanta::coa_templates

namespace korvanta {
template <>
inline constexpr auto json::schema<coa_templates::ApplyBody> = json::record(
    "ApplyBody", json::opt(&coa_templates::ApplyBody::company_id, "company_id"),
    json::req(&coa_templates::ApplyBody::template_id, "template_id"),
    json::opt(&coa_templates::ApplyBody::selected_account_ids, "selected_account_ids"));
template <>
inline constexpr auto json::schema<coa_templates::ApplyResult> = json::record(
    "ApplyResult", json::req(&coa_templates::ApplyResult::accounts_created, "accounts_created"),
    json::req(&coa_templates::ApplyResult::accounts_skipped_existing, "accounts_skipped_existing"),
    json::req(&coa_templates::ApplyResult::journals_created, "journals_created"),
    json::req(&coa_templates::ApplyResult::journals_skipped_existing, "journals_skipped_existing"),
    json::req(&coa_templates::ApplyResult::default_widgets, "default_widgets"));
template <>
inline constexpr auto json::schema<coa_templates::ApplyAnswer> = json::record(
    "ApplyAnswer", json::req(&coa_templates::ApplyAnswer::status, "status"),
    json::req(&coa_templates::ApplyAnswer::template_id, "template_id"),
    json::req(&coa_templates::ApplyAnswer::result, "result"));
template <>
inline constexpr auto json::schema<coa_templates::TemplateSummary> = json::record(
    "TemplateSummary", json::req(&coa_templates::TemplateSummary::id, "id"),
    json::req(&coa_templates::TemplateSummary::name, "name"),
    json::req(&coa_templates::TemplateSummary::description, "description"),
    json::opt(&coa_templates::TemplateSummary::icon, "icon"),
    json::req(&coa_templates::TemplateSummary::country, "country"),
    json::opt(&coa_templates::TemplateSummary::tax_year_min, "tax_year_min"),
    json::req(&coa_templates::TemplateSummary::branches, "branches"),
    json::req(&coa_templates::TemplateSummary::account_count, "account_count"),
    json::req(&coa_templates::TemplateSummary::journal_count, "journal_count"));
template <>
inline constexpr auto json::schema<coa_templates::TemplateList> =
    json::record("TemplateList", json::req(&coa_templates::TemplateList::items, "items"));
}  // namespace korvanta
