#pragma once
// Supplier rules: what a user booked a supplier's receipt on (account, VAT rate, relation),
// kept per company under the supplier's normal form and proposed for the next receipt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::ocr {

struct RuleItem {
  std::string supplier_pattern;
  std::string account_id;
  std::optional<std::int64_t> vat_rate;
  std::optional<std::string> relation_id;
  std::int64_t times_used = 0;
  std::string last_used_at;
};
struct RuleList {
  std::vector<RuleItem> items;
};

// An active rule as the extraction proposes it.
struct ActiveRule {
  std::string supplier_pattern;
  std::string account_id;
  std::optional<std::int64_t> vat_rate;
  std::optional<std::string> relation_id;
  std::optional<std::int64_t> times_used;
};

struct LearnedRule {
  std::string company_id;
  std::string pattern;
  std::string account_id;
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
};

// Inserts the rule, or counts one more use of the existing one with the new proposal.
core::Status learn_rule(db::Executor& ex, const LearnedRule& rule);
// Most used first, then most recently learned.
core::Result<std::vector<RuleItem>> list_rules(db::Executor& ex, std::string_view company_id);
core::Result<std::vector<ActiveRule>> active_rules(db::Executor& ex, std::string_view company_id);
// The number of rules changed (0 or 1).
core::Result<std::int64_t> dismiss_rule(db::Executor& ex, std::string_view company_id,
                                        std::string_view pattern, std::string_view at);
core::Result<std::int64_t> delete_rule(db::Executor& ex, std::string_view company_id,
                                       std::string_view pattern);

}  // namespace korvanta::ocr

namespace korvanta {
template <>
inline constexpr auto json::schema<ocr::RuleItem> = json::record(
    "RuleItem", json::req(&ocr::RuleItem::supplier_pattern, "supplier_pattern"),
    json::req(&ocr::RuleItem::account_id, "account_id"),
    json::opt(&ocr::RuleItem::vat_rate, "vat_rate"),
    json::opt(&ocr::RuleItem::relation_id, "relation_id"),
    json::req(&ocr::RuleItem::times_used, "times_used"),
    json::req(&ocr::RuleItem::last_used_at, "last_used_at"));
template <>
inline constexpr auto json::schema<ocr::RuleList> =
    json::record("RuleList", json::req(&ocr::RuleList::items, "items"));

template <>
inline constexpr auto db::row_schema<ocr::RuleItem> =
    db::row(db::req(&ocr::RuleItem::supplier_pattern, "supplier_pattern"),
            db::req(&ocr::RuleItem::account_id, "account_id"),
            db::tolerant(&ocr::RuleItem::vat_rate, "vat_rate"),
            db::tolerant(&ocr::RuleItem::relation_id, "relation_id"),
            db::req(&ocr::RuleItem::times_used, "times_used"),
            db::req(&ocr::RuleItem::last_used_at, "last_used_at"));
template <>
inline constexpr auto db::row_schema<ocr::ActiveRule> =
    db::row(db::req(&ocr::ActiveRule::supplier_pattern, "supplier_pattern"),
            db::req(&ocr::ActiveRule::account_id, "account_id"),
            db::tolerant(&ocr::ActiveRule::vat_rate, "vat_rate"),
            db::tolerant(&ocr::ActiveRule::relation_id, "relation_id"),
            db::tolerant(&ocr::ActiveRule::times_used, "times_used"));
}  // namespace korvanta
