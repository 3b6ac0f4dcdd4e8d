#pragma once
// The bulk edit of a company's bookings: the preview of what a filter selects, and the apply of
// one action to the selection (move lines to another account, move the VAT lines of one code to
// another's accounts, attach one document to every selected booking, recompute the margin
// totals). Each action runs in one write transaction: its checks and its changes cannot be
// raced, and a refusal leaves nothing changed.

#include <optional>
#include <string_view>

#include "bulk_edit/bulk_records.h"
#include "bulk_edit/bulk_request_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::bulk_edit {

// The largest attachment, decoded.
inline constexpr std::size_t kMaxAttachmentBytes = 26214400;

core::Result<BulkPreview> preview(db::Executor& ex, std::string_view company_id,
                                  const BulkRequest& request);

// `user`: the caller, for the audit details and the documents' uploaded_by. Writes one audit
// entry after a successful action (also for "no_match").
core::Result<BulkApplyResult> apply(db::Pool& pool, std::string_view company_id,
                                    std::optional<std::string_view> user,
                                    const BulkRequest& request);

}  // namespace korvanta::bulk_edit
