#pragma once
// The new state of an entity in a change held for approval is stored as JSON text in
// pending_changes.payload_json; the entity's own area declares its payload record and reads it
// back with read_payload when the change is approved.

#include <string>
#include <string_view>

#include "approvals/apply.h"
#include "core/error.h"
#include "json/json.h"

namespace korvanta::approvals {

// Reads a stored payload; the error is a refusal whose text is "payload: " and the fault with
// its position, the text a refused application records as its reason.
template <class P>
core::Result<P> read_payload(std::string_view stored) {
  auto p = json::read_whole<P>(stored);
  if (!p) return core::fail(change_refused("payload: " + p.error().positioned()));
  return std::move(*p);
}

}  // namespace korvanta::approvals
