#pragma once
// The margin scheme for second-hand goods: the goods register with each good's margin and the
// VAT contained in it, registering a good with its optional purchase booking, the sale with its
// booking, the monthly totals and the report of a quarter or year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "margin/margin_records.h"
#include "margin/query_records.h"

namespace korvanta::margin {

// One good as answered; margin and vat_on_margin are computed, not stored.
struct MarginGood {
  std::string id, company_id, description, purchase_date, purchase_price;
  std::optional<std::string> purchase_relation_id;
  std::optional<std::int64_t> purchase_transaction_id;
  std::optional<std::string> sale_date, sale_price, sale_relation_id;
  std::optional<std::int64_t> sale_transaction_id;
  std::string status, category, created_at;
  std::optional<std::string> margin, vat_on_margin;
};

struct GoodCreated {
  std::string status = "created";
  std::string id;
  std::optional<std::int64_t> transaction_id;
};
struct GoodSold {
  std::string status = "sold";
  std::string id;
  std::int64_t transaction_id = 0;
  std::string margin, vat_on_margin;
};
struct GoodWrittenOff {
  std::string status = "written_off";
  std::string id;
};
struct PeriodTotalRow {
  std::int32_t fiscal_year = 0, period_number = 0;
  std::string total_purchases, total_sales, margin, vat_on_margin;
};
struct MarginReportResponse {
  std::string period, method;
  std::string total_purchases, total_sales, total_margin, total_vat;
  std::int64_t goods_in_stock = 0, goods_sold = 0;
  std::vector<MarginGood> items;
};

// "%Y-%m-%d", or Validation "error.margin.invalid_date".
core::Result<core::Date> parse_date(std::string_view text);
// (margin, VAT on margin): margin = sale - purchase; VAT 0 for a margin of zero or less, else
// margin - round2(margin / 1.21), both roundings half to even. A result outside the decimal
// range is refused.
core::Result<std::pair<core::Decimal, core::Decimal>> margin_and_vat(
    const core::Decimal& purchase, const core::Decimal& sale);
// The computed members of a stored good: null while it has no sale price.
core::Status with_margin(MarginGood& good);

core::Result<std::vector<MarginGood>> list_goods(db::Executor& ex, std::string_view company_id,
                                                 const GoodsListQuery& q);
core::Result<MarginGood> get_good(db::Executor& ex, std::string_view company_id,
                                  std::string_view id);
core::Result<GoodWrittenOff> write_off(db::Executor& ex, std::string_view company_id,
                                       const WriteOffBody& body);
// With auto_book the good and its purchase booking are stored together, or neither.
core::Result<GoodCreated> create_good(db::Executor& ex, std::string_view company_id,
                                      const CreateGoodBody& body);
// The test, the marking, the account check, the booking, the link and the month's totals in
// one write transaction: any refusal leaves the good in stock and uses no booking number.
core::Result<GoodSold> sell_good(db::Executor& ex, std::string_view company_id,
                                 const SellGoodBody& body);
// Recomputes and stores the totals of one calendar month.
core::Status recompute_period_totals(db::Executor& ex, std::string_view company_id,
                                     std::int32_t year, std::int32_t month);
core::Result<std::vector<PeriodTotalRow>> period_totals(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year);
core::Result<MarginReportResponse> report(db::Executor& ex, std::string_view company_id,
                                          const MarginReportQuery& q);

}  // namespace korvanta::margin

namespace korvanta {
template <>
inline constexpr auto json::schema<margin::MarginGood> = json::record(
    "MarginGood", json::req(&margin::MarginGood::id, "id"),
    json::req(&margin::MarginGood::company_id, "company_id"),
    json::req(&margin::MarginGood::description, "description"),
    json::req(&margin::MarginGood::purchase_date, "purchase_date"),
    json::req(&margin::MarginGood::purchase_price, "purchase_price"),
    json::opt(&margin::MarginGood::purchase_relation_id, "purchase_relation_id"),
    json::opt(&margin::MarginGood::purchase_transaction_id, "purchase_transaction_id"),
    json::opt(&margin::MarginGood::sale_date, "sale_date"),
    json::opt(&margin::MarginGood::sale_price, "sale_price"),
    json::opt(&margin::MarginGood::sale_relation_id, "sale_relation_id"),
    json::opt(&margin::MarginGood::sale_transaction_id, "sale_transaction_id"),
    json::req(&margin::MarginGood::status, "status"),
    json::req(&margin::MarginGood::category, "category"),
    json::req(&margin::MarginGood::created_at, "created_at"),
    json::opt(&margin::MarginGood::margin, "margin"),
    json::opt(&margin::MarginGood::vat_on_margin, "vat_on_margin"));
template <>
inline constexpr auto json::schema<margin::GoodCreated> =
    json::record("GoodCreated", json::req(&margin::GoodCreated::status, "status"),
                 json::req(&margin::GoodCreated::id, "id"),
                 json::opt(&margin::GoodCreated::transaction_id, "transaction_id"));
template <>
inline constexpr auto json::schema<margin::GoodSold> =
    json::record("GoodSold", json::req(&margin::GoodSold::status, "status"),
                 json::req(&margin::GoodSold::id, "id"),
                 json::req(&margin::GoodSold::transaction_id, "transaction_id"),
                 json::req(&margin::GoodSold::margin, "margin"),
                 json::req(&margin::GoodSold::vat_on_margin, "vat_on_margin"));
template <>
inline constexpr auto json::schema<margin::GoodWrittenOff> =
    json::record("GoodWrittenOff", json::req(&margin::GoodWrittenOff::status, "status"),
                 json::req(&margin::GoodWrittenOff::id, "id"));
template <>
inline constexpr auto json::schema<margin::PeriodTotalRow> = json::record(
    "PeriodTotalRow", json::req(&margin::PeriodTotalRow::fiscal_year, "fiscal_year"),
    json::req(&margin::PeriodTotalRow::period_number, "period_number"),
    json::req(&margin::PeriodTotalRow::total_purchases, "total_purchases"),
    json::req(&margin::PeriodTotalRow::total_sales, "total_sales"),
    json::req(&margin::PeriodTotalRow::margin, "margin"),
    json::req(&margin::PeriodTotalRow::vat_on_margin, "vat_on_margin"));
template <>
inline constexpr auto json::schema<margin::MarginReportResponse> = json::record(
    "MarginReportResponse", json::req(&margin::MarginReportResponse::period, "period"),
    json::req(&margin::MarginReportResponse::method, "method"),
    json::req(&margin::MarginReportResponse::total_purchases, "total_purchases"),
    json::req(&margin::MarginReportResponse::total_sales, "total_sales"),
    json::req(&margin::MarginReportResponse::total_margin, "total_margin"),
    json::req(&margin::MarginReportResponse::total_vat, "total_vat"),
    json::req(&margin::MarginReportResponse::goods_in_stock, "goods_in_stock"),
    json::req(&margin::MarginReportResponse::goods_sold, "goods_sold"),
    json::req(&margin::MarginReportResponse::items, "items"));
}  // namespace korvanta
