#pragma once
// The RGS label table (the reference chart's code prefixes and the Dutch section labels they
// belong to) and the section label lookup of the automatic assignment.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annual_report/repository.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::annual_report::reclassify {

// The longest table prefix the code begins with (bytes, case-sensitive; the code as given) and
// its label; on equal length the earlier row. None when no row matches.
std::optional<std::pair<std::string_view, std::string_view>> rgs_label_for_code(
    std::string_view code);

// Lower-cased label (full Unicode lower-casing, not trimmed) to section id, from rows of
// sections; a later section with the same lower-cased label replaces the earlier one.
using SectionIds = std::unordered_map<std::string, std::int64_t>;
SectionIds collect_section_ids(const std::vector<storage::SectionLabel>& sections);

// Nine kinds of account recognised by Dutch keywords in the lower-cased description, in this
// order; each names the template label of its section.
struct KeywordRule {
  std::string_view label;
  std::span<const std::string_view> keywords;
};
extern const std::array<KeywordRule, 9> KEYWORD_RULES;

// The first rule with a keyword in the lower-cased description, and that rule's first keyword
// found; none when no rule matches.
std::optional<std::pair<const KeywordRule*, std::string_view>> match_keywords(
    std::string_view lowered_description);

// The label of an account's class, from the first character of its id (0 to 9); none for any
// other first character.
std::optional<std::string_view> label_for_account_class(std::string_view account_id);

// One proposal to move an account to the section its keywords name.
struct ReclassifySuggestion {
  std::string account_id, description, account_type;
  std::string net_balance, net_abs;
  std::optional<std::int64_t> current_section_id;
  std::optional<std::string> current_section_label;
  std::int64_t suggested_section_id = 0;
  std::string suggested_section_label, suggested_section_parent;
  std::string matched_keyword;
};
struct ReclassifyAnswer {
  std::int32_t fiscal_year = 0;
  std::int64_t count = 0;
  std::vector<ReclassifySuggestion> items;
};

// Proposals for every account whose keywords name an existing section it is not mapped to,
// with the account's net of the year (held bookings included), largest absolute net first.
core::Result<ReclassifyAnswer> suggest(db::Executor& ex, std::string_view company,
                                       std::int32_t fiscal_year);

struct AutoAssigned {
  std::int64_t added = 0;
  std::int64_t skipped_already_mapped = 0;
  std::int64_t skipped_no_match = 0;
};

// Maps every unmapped account of the company to the section its RGS code, the account rules,
// its keywords or its account class names (the first that names a label decides; a keyword's
// or class's label counts only when its section lies on the account's side of the report), in
// one write transaction that also reads the mapped accounts: an
// account mapped meanwhile by another request is not put into a second section. Refusal:
// Validation "error.annual_report.no_sections".
core::Result<AutoAssigned> auto_assign(db::Executor& ex, std::string_view company);

}  // namespace korvanta::annual_report::reclassify

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::reclassify::ReclassifySuggestion> = json::record(
    "ReclassifySuggestion",
    json::req(&annual_report::reclassify::ReclassifySuggestion::account_id, "account_id"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::description, "description"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::account_type, "account_type"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::net_balance, "net_balance"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::net_abs, "net_abs"),
    json::opt(&annual_report::reclassify::ReclassifySuggestion::current_section_id,
              "current_section_id"),
    json::opt(&annual_report::reclassify::ReclassifySuggestion::current_section_label,
              "current_section_label"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::suggested_section_id,
              "suggested_section_id"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::suggested_section_label,
              "suggested_section_label"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::suggested_section_parent,
              "suggested_section_parent"),
    json::req(&annual_report::reclassify::ReclassifySuggestion::matched_keyword,
              "matched_keyword"));
template <>
inline constexpr auto json::schema<annual_report::reclassify::ReclassifyAnswer> = json::record(
    "ReclassifyAnswer",
    json::req(&annual_report::reclassify::ReclassifyAnswer::fiscal_year, "fiscal_year"),
    json::req(&annual_report::reclassify::ReclassifyAnswer::count, "count"),
    json::req(&annual_report::reclassify::ReclassifyAnswer::items, "items"));
}  // namespace korvanta
