#include "companies/new_company.h"

#include "companies/approved_change_repository.h"
#include "companies/company_repository.h"
#include "periods/start_month.h"
#include "permissions/catalogue.h"

namespace korvanta::companies {

core::Status set_up_new_company(db::Executor& tx, std::string_view id, std::string_view name,
                                std::string_view creator, std::optional<unsigned> start_month) {
  KORVANTA_CHECK(storage::insert_company_as_stored(tx, id, name));
  KORVANTA_CHECK(periods::storage::pin_start_month(tx, id, start_month));
  // Only the new company is seeded: the groups of the others keep the keys given to them.
  KORVANTA_CHECK(permissions::ensure_system_groups(tx, id));
  if (!creator.empty()) KORVANTA_CHECK(storage::grant_creator(tx, id, creator));
  return {};
}

}  // namespace korvanta::companies
