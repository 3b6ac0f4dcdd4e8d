#include "companies/new_company.h"

#include "companies/approved_change_repository.h"
#include "companies/company_repository.h"
#include "permissions/catalogue.h"

namespace korvanta::companies {

core::Status set_up_new_company(db::Executor& tx, std::string_view id, std::string_view name,
                                std::string_view creator) {
  KORVANTA_CHECK(storage::insert_company_as_stored(tx, id, name));
  // Only the new company is seeded: the groups of the others keep the keys given to them.
  KORVANTA_CHECK(permissions::ensure_system_groups(tx, id));
  if (!creator.empty()) KORVANTA_CHECK(storage::grant_creator(tx, id, creator));
  return {};
}

}  // namespace korvanta::companies
