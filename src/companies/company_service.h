#pragma once
// The companies themselves: creation, change, the list, the detail, the workflow status, the
// accountant dashboard and the purge. Each function owns its transaction.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "approvals/gates.h"
#include "companies/answers.h"
#include "companies/company_records.h"
#include "companies/query_records.h"
#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "permissions/caller.h"

namespace korvanta::companies {

// Why an id cannot name a new company: "system", a word the company routes use as a path
// segment, blanks, '/', '%' or control characters. None when it may.
std::optional<std::string> refused_company_id(std::string_view id);

// The change is made (its answer), or held for approval.
template <class T>
using Gated = std::variant<T, approvals::PendingApprovalAnswer>;

struct GateNotices {
  std::vector<approvals::Notice> notices;
};

// Creates the company with its own start month (default's at this moment), the periods of its
// fiscal year that holds `today`, its system groups and the creator as member of its Admin
// group, in one write transaction behind the approval gate.
core::Result<Gated<CreatedAnswer>> create_company(const db::Pool& pool,
                                                  const CreateCompanyBody& body,
                                                  std::string_view creator,
                                                  const core::Date& today, GateNotices& out);
core::Result<Gated<UpdatedAnswer>> update_company(const db::Pool& pool, std::string_view id,
                                                  const UpdateCompanyBody& body,
                                                  std::string_view requested_by,
                                                  GateNotices& out);

// Every company but system, real ones first, then by name: those the caller may use, or all
// without a caller (single-user mode).
core::Result<CompanyList> list_companies(db::Executor& ex,
                                         const permissions::Caller* caller);
core::Result<CompanyDetail> get_company(db::Executor& ex, std::string_view id);

core::Result<WorkflowAnswer> set_workflow_status(db::Pool& pool, std::string_view id,
                                                 const WorkflowBody& body,
                                                 std::optional<std::string_view> user_id);

// Days from the date to the next quarterly VAT deadline (30 Apr, 31 Jul, 31 Oct, 31 Jan).
std::optional<std::int64_t> days_to_vat_deadline(const core::Date& date);
core::Result<Dashboard> accountant_dashboard(db::Executor& ex,
                                             const permissions::Caller& caller,
                                             const core::Date& today);

// Counts the company's business rows, deletes every row of it and writes the audit entry.
// Refuses system and default (the installation's settings, groups and administrators).
core::Result<PurgeAnswer> purge_company(const db::Pool& pool, const ConfirmQuery& query);

}  // namespace korvanta::companies
