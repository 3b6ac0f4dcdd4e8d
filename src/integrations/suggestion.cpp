/*
 * Writes a suggested booking as JSON text and reads it back, with a draft's links kept in the same
 * string. The links are spliced in after the suggestion is written, and each reader picks out its
 * own members. The refund check stands apart and works on amounts alone.
 */
#include "integrations/suggestion.h"

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace korvanta::integrations {

std::string suggestion_to_json(const SuggestedBooking& suggestion) {
  return json::to_text(suggestion);
}

std::string with_links(std::string text, const DraftLinks& links) {
  // Added before the closing brace, so the suggestion's own text stays as it was written.
  auto append = [&](std::string_view name, const std::string& value) {
    auto close = text.find_last_of('}');
    if (close == std::string::npos) return;
    text.insert(close, ",\"" + std::string(name) + "\":" + value);
  };
  if (links.made_with) append("made_with", *links.made_with);
  if (links.bank_line) append("bank_line", std::to_string(*links.bank_line));
  return text;
}

DraftLinks draft_links(std::string_view stored) {
  DraftLinks out;
  // Without exceptions, broken text parses to a discarded value, which is no object and so gives
  // no links.
  auto value = nlohmann::ordered_json::parse(stored, nullptr, false);
  if (!value.is_object()) return out;
  if (auto it = value.find("made_with"); it != value.end() && it->is_object())
    out.made_with = it->dump();
  if (auto it = value.find("bank_line"); it != value.end() && it->is_number_integer())
    out.bank_line = it->get<std::int64_t>();
  return out;
}

std::optional<SuggestedBooking> read_suggestion(std::string_view text) {
  auto read = json::read_whole<SuggestedBooking>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<std::string> refund_exceeds_issue(const core::Decimal& before,
                                                const core::Decimal& amount,
                                                const core::Decimal& paid) {
  const core::Decimal zero{0};
  if (amount <= zero || paid <= zero) return std::nullopt;
  const auto total = before.checked_add(amount);
  // 50 after 30 of 70 paid is over by 10; after 80 it would be 60, capped at 50.
  const auto over = total ? total->checked_sub(paid) : std::nullopt;
  if (over && *over <= zero) return std::nullopt;
  // Past what a decimal holds is past any payment: the refund alone is then over.
  const core::Decimal part = over && *over < amount ? *over : amount;
  const core::Decimal cents = part.round(2, core::Rounding::HalfAwayFromZero);
  return std::string(kRefundExceedsPayment) + ":" + cents.rescale(2).value_or(cents).to_string();
}

}  // namespace korvanta::integrations
