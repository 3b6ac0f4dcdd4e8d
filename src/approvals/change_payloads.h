#pragma once
// The new state of an entity in a change held for approval is stored as JSON text in
// pending_changes.payload_json; the entity's own area declares its payload record and reads it
// back with read_payload when the change is approved.

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"

namespace korvanta::approvals {

// Reads a stored payload; the error is "payload: " and the fault with its position, the text a
// refused application records as its reason.
template <class P>
std::expected<P, std::string> read_payload(std::string_view stored) {
  auto p = json::read_whole<P>(stored);
  if (!p) return std::unexpected("payload: " + p.error().positioned());
  return std::move(*p);
}

}  // namespace korvanta::approvals
