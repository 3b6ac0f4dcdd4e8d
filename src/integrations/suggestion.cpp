#include "integrations/suggestion.h"

#include "json/json.h"

namespace korvanta::integrations {

std::string suggestion_to_json(const SuggestedBooking& suggestion) {
  return json::to_text(suggestion);
}

std::optional<SuggestedBooking> read_suggestion(std::string_view text) {
  auto read = json::read_whole<SuggestedBooking>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace korvanta::integrations
