#pragma once
// The bookings of a company that deserve a second look before the next VAT return is filed.
// Nothing is stored: the whole detection runs again on every call, over the booking lines of
// the last five fiscal years, and answers one item per open booking that still has findings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "anomalies/outliers.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::anomalies {

struct AnomalyItem {
  std::int64_t transaction_id = 0;
  std::string date;  // as stored
  std::string description;
  std::string journal_id;
  std::vector<nlohmann::ordered_json> anomalies;  // one object per finding not dismissed
};

using Names = std::unordered_map<std::string, std::string>;

// Newest first (date text, then id, both descending). A failed read is a Storage error.
core::Result<std::vector<AnomalyItem>> detect(db::Executor& ex, std::string_view company);

// "{id} — {description}", or the id alone when the account has no description.
std::vector<std::string> account_labels(const std::vector<std::string>& accounts,
                                        const Names& account_descriptions);
nlohmann::ordered_json finding_json(const anomaly::AnomalyFinding& finding,
                                    const Names& account_descriptions,
                                    const Names& relation_names);

// Whether the text is one of the four type names, exactly.
bool is_anomaly_type(std::string_view type);

// Records (or replaces) that the finding type of the booking was looked at; `user` is the
// person who did, none for an API key.
core::Status dismiss(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                     std::string_view type, const std::optional<std::string>& user);

}  // namespace korvanta::anomalies

namespace korvanta {

template <>
inline constexpr auto json::schema<anomalies::AnomalyItem> = json::record(
    "AnomalyItem", json::req(&anomalies::AnomalyItem::transaction_id, "transaction_id"),
    json::req(&anomalies::AnomalyItem::date, "date"),
    json::req(&anomalies::AnomalyItem::description, "description"),
    json::req(&anomalies::AnomalyItem::journal_id, "journal_id"),
    json::req(&anomalies::AnomalyItem::anomalies, "anomalies"));

}  // namespace korvanta
