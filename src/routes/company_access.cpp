/*
 * Settles which company a request works in and whether its caller may use it, handing back the
 * company id or an error. Whether that company exists is a separate check against the database,
 * which the access check does not make itself.
 */
#include "routes/company_access.h"

#include "core/text.h"
#include "permissions/caller.h"

namespace korvanta::routes {

namespace {
core::DomainError company_denied() {
  return core::DomainError::access_denied("error.access_denied.company");
}
}  // namespace

core::Status require_existing_company(db::Executor& ex, std::string_view company_id) {
  auto found = ex.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {company_id});
  if (!found) return core::fail(db::to_storage_error(std::move(found.error())));
  if (!*found)
    return core::fail(
        db::constraint_error(db::Constraint::Company, std::string(db::kMissingCompanyText)));
  return {};
}

core::Result<std::string> require_company_access(const permissions::Caller& caller,
                                                 std::optional<std::string_view> company_id) {
  // Comes first, so an unidentified caller is refused whatever company is named.
  if (!caller.identified()) return core::fail(company_denied());
  // A company id of only blanks counts as none given.
  std::string requested = company_id ? core::trim(*company_id) : std::string();
  // A key works on its own company unless the request names one.
  std::string working = !requested.empty() ? std::move(requested)
                        : caller.is_api_key() ? caller.key_company
                                              : std::string("default");
  auto allowed = permissions::may_use_company(caller, working);
  if (!allowed) return core::fail(std::move(allowed.error()));
  if (!*allowed) return core::fail(company_denied());
  // Callers should go on with this id, since it is trimmed and has the default filled in.
  return working;
}

}  // namespace korvanta::routes
