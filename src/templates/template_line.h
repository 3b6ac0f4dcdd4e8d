#pragma once
// One line of a booking template. A template's lines are stored as one JSON array of these in
// booking_templates.lines; the liquidity forecast and the bank matcher read the same text by
// member name, so the names and the text form of amount and side stay as they are.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace korvanta::templates {

struct TemplateLine {
  std::string account_id;
  std::string description;
  std::optional<std::string> amount;  // decimal text; parsed when the template is booked
  std::string debit_credit;           // "Debit" or "Credit", checked when booked
  std::optional<std::string> relation_id;
  bool operator==(const TemplateLine&) const = default;
};

// The stored text of a template's lines, and its reading back.
inline std::string lines_text(const std::vector<TemplateLine>& lines) {
  return json::to_text(lines);
}
inline std::expected<std::vector<TemplateLine>, json::Fault> read_lines(std::string_view stored) {
  return json::read_whole<std::vector<TemplateLine>>(stored);
}

}  // namespace korvanta::templates

namespace korvanta {
template <>
inline constexpr auto json::schema<templates::TemplateLine> =
    json::record("TemplateLine", json::req(&templates::TemplateLine::account_id, "account_id"),
                 json::req(&templates::TemplateLine::description, "description"),
                 json::opt(&templates::TemplateLine::amount, "amount"),
                 json::req(&templates::TemplateLine::debit_credit, "debit_credit"),
                 json::opt(&templates::TemplateLine::relation_id, "relation_id"));
}  // namespace korvanta
