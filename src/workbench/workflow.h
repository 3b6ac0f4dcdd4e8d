#pragma once
// Setting one workflow status on many companies at once: every company or none, with one audit
// entry in the same transaction.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "workbench/records.h"

namespace korvanta::workbench {

// Whether the text is one of the eight workflow statuses (exactly, case and all).
bool is_workflow_status(std::string_view status);

// Sets the status (and the note, or none) on each listed company that exists and is no scenario,
// stamped with `at` and `by`; the others are answered as failures. One write transaction with
// the audit entry: a failing statement leaves every company as it was.
core::Result<BulkWorkflowAnswer> apply_workflow(db::Pool& pool, const BulkWorkflowBody& body,
                                                const std::string& at,
                                                const std::optional<std::string>& by);

}  // namespace korvanta::workbench
