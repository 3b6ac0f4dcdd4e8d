/*
 * Checks a workflow status against a fixed list and sets it on the listed companies through one
 * audited write. apply_workflow does not test the status itself, so bulk_workflow calls
 * is_workflow_status first. A company that is not found or is a scenario goes into the answer's
 * failures and the loop carries on, while an error from a repository call ends the callback.
 */
#include "workbench/workflow.h"

#include <array>

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "db/fetch.h"
#include "workbench/companies_repository.h"

namespace korvanta::workbench {

namespace {

constexpr std::array<std::string_view, 8> kStatuses{
    "active",           "intake",   "awaiting_data", "in_progress",
    "ready_for_review", "approved", "submitted",     "closed"};

}  // namespace

bool is_workflow_status(std::string_view status) {
  for (auto s : kStatuses)
    if (s == status) return true;
  return false;
}

core::Result<BulkWorkflowAnswer> apply_workflow(db::Pool& pool, const BulkWorkflowBody& body,
                                                const std::string& at,
                                                const std::optional<std::string>& by) {
  BulkWorkflowAnswer answer;
  answer.new_status = body.status;
  KORVANTA_CHECK(audit::write_with_entry(pool, [&](db::Executor& tx) -> core::Result<audit::AuditEntry> {
    // The answer lives outside the callback, so each run of it starts from zero and an empty list.
    answer.updated = 0;
    answer.failed.clear();
    for (const auto& id : body.company_ids) {
      KORVANTA_TRY(scenario, scenario_mark(tx, id));
      if (!scenario) {
        answer.failed.push_back({id, "error.company.not_found"});
        continue;
      }
      if (*scenario != 0) {
        answer.failed.push_back({id, "error.workbench.scenario_excluded"});
        continue;
      }
      KORVANTA_TRY(changed, set_workflow_status(tx, id, body.status, at, by, body.note));
      // Adds what the update reports; an id listed twice is updated twice and both results count.
      answer.updated += changed;
    }
    return audit::AuditEntry{"system",
                             std::nullopt,
                             "bulk_workflow_status",
                             "company",
                             std::to_string(answer.updated),
                             fmt::format("status={} count={} failed={}", body.status,
                                         answer.updated, answer.failed.size())};
  }));
  return answer;
}

}  // namespace korvanta::workbench
