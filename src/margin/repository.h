#pragma once
// The stored goods of the margin scheme (margin_goods) and its monthly totals
// (margin_period_totals). Every statement names the company.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "margin/margin.h"

namespace korvanta::margin::storage {

// Goods of the company with the filters given, latest purchase date first.
core::Result<std::vector<MarginGood>> list_goods(db::Executor& ex, std::string_view company_id,
                                                 const GoodsListQuery& q);
core::Result<std::optional<MarginGood>> get_good(db::Executor& ex, std::string_view company_id,
                                                 std::string_view id);
// Sold goods with a sale date in [from, to], earliest sale first.
core::Result<std::vector<MarginGood>> sold_between(db::Executor& ex, std::string_view company_id,
                                                   std::string_view from, std::string_view to);
core::Result<std::int64_t> count_in_stock(db::Executor& ex, std::string_view company_id);

struct NewGood {
  std::string id, description, purchase_date, purchase_price;
  std::optional<std::string> purchase_relation_id;
  std::string category;
};
core::Status insert_good(db::Executor& ex, std::string_view company_id, const NewGood& good);
core::Status link_purchase(db::Executor& ex, std::string_view company_id, std::string_view id,
                           std::int64_t transaction_id);
// Changes the status of a good still in stock; answers whether it did.
core::Result<bool> write_off_in_stock(db::Executor& ex, std::string_view company_id,
                                      std::string_view id);
core::Result<bool> mark_sold(db::Executor& ex, std::string_view company_id, std::string_view id,
                             std::string_view sale_date, std::string_view sale_price,
                             const std::optional<std::string>& sale_relation_id);
core::Status link_sale(db::Executor& ex, std::string_view company_id, std::string_view id,
                       std::int64_t transaction_id);

// Purchase prices of goods bought in [from, to], whatever their status; sale prices of goods
// sold in [from, to].
core::Result<std::vector<std::string>> purchase_prices(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view from, std::string_view to);
core::Result<std::vector<std::string>> sale_prices(db::Executor& ex, std::string_view company_id,
                                                   std::string_view from, std::string_view to);
core::Status store_period_totals(db::Executor& ex, std::string_view company_id,
                                 const PeriodTotalRow& row);
core::Result<std::vector<PeriodTotalRow>> list_period_totals(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::int32_t fiscal_year);


}  // namespace korvanta::margin::storage
