#pragma once
// What the annual report's calculations read of the books and the asset register.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::annual_report::storage {

// One fixed_assets row as the investment deduction weighs it; the texts as stored.
struct RegisterAsset {
  std::string id;
  std::string description;
  std::string purchase_date;
  std::optional<std::string> purchase_price;
  std::optional<std::string> disposed_date;  // none as well when it does not read as text
};

// The company's assets by purchase date, then description.
core::Result<std::vector<RegisterAsset>> register_assets(db::Executor& ex,
                                                         std::string_view company);

}  // namespace korvanta::annual_report::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<annual_report::storage::RegisterAsset> =
    db::row(db::req(&annual_report::storage::RegisterAsset::id, "id"),
            db::req(&annual_report::storage::RegisterAsset::description, "description"),
            db::req(&annual_report::storage::RegisterAsset::purchase_date, "purchase_date"),
            db::opt(&annual_report::storage::RegisterAsset::purchase_price, "purchase_price"),
            db::tolerant(&annual_report::storage::RegisterAsset::disposed_date, "disposed_date"));
}  // namespace korvanta
