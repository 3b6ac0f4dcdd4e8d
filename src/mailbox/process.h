#pragma once
// Turning a queued message into a receipt draft: all its attachments go to the OCR service in
// one batch call, and the service's own draft is passed on.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::mailbox {

// The answer's JSON text: status, id, items, succeeded, failed and draft (for a message
// without attachments only status, id, items and draft).
core::Result<std::string> process_message(db::Executor& ex, std::string_view company_id,
                                          std::int64_t id);

}  // namespace korvanta::mailbox
