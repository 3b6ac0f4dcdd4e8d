#pragma once
// Turning a queued message into a receipt draft: all its attachments go to the OCR service in
// one batch call, and the service's own draft is passed on. That call, and the program probe
// when the service cannot be reached, is OCR work: it runs inside the share of the request
// workers that OCR work may hold (ocr/work_share.h). A message is processed by one call at a
// time.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "db/pool.h"
#include "ocr/work_share.h"

namespace korvanta::mailbox {

// Why a call was not let process the message; neither waits, and the message stays as it was.
enum class ProcessRefusal {
  BeingProcessed,  // another call processes it now
  OcrBusy,         // the share of OCR work, or the asker's part of it, is taken
};
// The answer's JSON text, or the refusal.
using ProcessOutcome = std::variant<std::string, ProcessRefusal>;

// The answer: status, id, items, succeeded, failed and draft (for a message without attachments
// only status, id, items and draft). `asker` takes a ticket of the OCR share before the service
// is called.
core::Result<ProcessOutcome> process_message(db::Executor& ex, std::string_view company_id,
                                             std::int64_t id, const ocr::OcrAsker& asker);

}  // namespace korvanta::mailbox
