#pragma once
// The words of a failed statement for log lines and answers that show the access layer's own
// text: a Storage error's text without the "Storage error: " of its display text; any other
// error's display text.

#include <string>

#include "core/error.h"

namespace korvanta::db {

inline std::string storage_text(const core::DomainError& e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>()) return s->text;
  return e.text();
}

}  // namespace korvanta::db
