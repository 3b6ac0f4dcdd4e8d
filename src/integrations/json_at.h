#pragma once
// A member of a provider's JSON document by its pointer ("/amount/value"), null where the
// document has none there. Never throws, whatever shape the document has: nlohmann's value()
// with a pointer throws where an array meets a member name ({"amount": [1]}).

#include <nlohmann/json.hpp>

namespace korvanta::integrations {

inline nlohmann::ordered_json json_at(const nlohmann::ordered_json& document, const char* pointer) {
  const nlohmann::ordered_json::json_pointer p(pointer);
  return document.contains(p) ? document.at(p) : nlohmann::ordered_json();
}

}  // namespace korvanta::integrations
