#include "annual_report/repository.h"

#include "db/fetch.h"

namespace korvanta::annual_report::storage {

core::Result<std::vector<RegisterAsset>> register_assets(db::Executor& ex,
                                                         std::string_view company) {
  return db::fetch_records<RegisterAsset>(
      ex,
      "SELECT id, description, purchase_date, purchase_price, disposed_date FROM fixed_assets "
      "WHERE company_id = ?1 ORDER BY purchase_date, description",
      {company});
}

}  // namespace korvanta::annual_report::storage
