#pragma once
// The company-access guard that every route working on a company passes first.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::permissions {
class Caller;
}

namespace korvanta::routes {

// The company to work on: the requested id trimmed, "default" when absent or blank, and for an
// API-key caller its key's company when none is requested. Who may use it is
// permissions::may_use_company for the caller the authentication middleware kept on the request.
// Refusal: AccessDenied "error.access_denied.company"; a failed read of the assignments is a
// Storage error.
core::Result<std::string> require_company_access(const permissions::Caller& caller,
                                                 std::optional<std::string_view> company_id);

// Refuses a company that has no row, with the refusal of the schema's company triggers
// (answered as 400 error.invalid_company_id): what a route stores for a company is refused for
// a company that does not exist before anything of its body is judged against the company's
// data. A failed read is a Storage error.
core::Status require_existing_company(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::routes
