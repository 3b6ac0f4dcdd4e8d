#pragma once
// The statements of the data the annual report adds to the ledger (note texts, stakeholders,
// profit shares, the fixed-asset register) and of what it reads of the books: the posted lines
// of the capital and stock figures, the year's depreciation booking, the journals its bookings
// go to and the company's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/config_rows.h"
#include "annual_report/data_records.h"
#include "annual_report/fixed_assets.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::annual_report::storage {

// ---- note texts -----------------------------------------------------------------------------

// Ordered by key.
core::Result<std::vector<ConfigText>> texts_by_key(db::Executor& ex, std::string_view company);
// In the order the database gives them.
core::Result<std::vector<ConfigText>> note_texts(db::Executor& ex, std::string_view company);
core::Status upsert_text(db::Executor& ex, std::string_view company, std::string_view key,
                         std::string_view value);

// ---- stakeholders ---------------------------------------------------------------------------

// Ordered by sort_order, then name.
core::Result<std::vector<Stakeholder>> list_stakeholders(db::Executor& ex,
                                                         std::string_view company);
core::Result<std::optional<Stakeholder>> stakeholder(db::Executor& ex, std::string_view company,
                                                     std::string_view id);
// The id of the company's stakeholder of that name, if any.
core::Result<std::optional<std::string>> stakeholder_by_name(db::Executor& ex,
                                                             std::string_view company,
                                                             std::string_view name);
// The row as given, under `company`.
core::Status insert_stakeholder(db::Executor& ex, std::string_view company,
                                const Stakeholder& stakeholder);
core::Status update_stakeholder(db::Executor& ex, std::string_view company,
                                const Stakeholder& stakeholder);
// Answers the number of rows deleted; its profit shares go with it.
core::Result<std::int64_t> delete_stakeholder(db::Executor& ex, std::string_view company,
                                              std::string_view id);
// Whether the stakeholder is one of the company's.
core::Result<bool> is_own_stakeholder(db::Executor& ex, std::string_view company,
                                      std::string_view id);

// ---- profit shares --------------------------------------------------------------------------

// One year's by stakeholder; all by year (newest first), then stakeholder.
core::Result<std::vector<ProfitShareItem>> list_profit_shares(
    db::Executor& ex, std::string_view company, std::optional<std::int32_t> fiscal_year);

// A year's share and fixed interest of a stakeholder, as stored.
struct ShareOverride {
  std::string stakeholder_id;
  std::string share_pct;
  std::string fixed_interest_amount;
};
core::Result<std::vector<ShareOverride>> year_shares(db::Executor& ex, std::string_view company,
                                                     std::int32_t fiscal_year);

struct NewShare {
  std::string_view stakeholder_id;
  std::int32_t fiscal_year = 0;
  std::string_view share_pct;
  std::string_view fixed_interest_amount;
  const std::optional<std::string>& notes;
};
// Inserts or replaces the row of (company, stakeholder, year); answers its id.
core::Result<std::int64_t> upsert_profit_share(db::Executor& ex, std::string_view company,
                                               const NewShare& share);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_profit_share(db::Executor& ex, std::string_view company,
                                               std::int64_t id);

// ---- the fixed-asset register ---------------------------------------------------------------

struct AssetFilter {
  std::optional<std::string> category;
  // In use between the two dates: bought by the last, not disposed of before the first.
  std::optional<std::string> first_day, last_day;
};
// Ordered by purchase date, then description.
core::Result<std::vector<fixed_assets::FixedAsset>> list_fixed_assets(db::Executor& ex,
                                                                      std::string_view company,
                                                                      const AssetFilter& filter);
core::Result<std::optional<fixed_assets::FixedAsset>> fixed_asset(db::Executor& ex,
                                                                  std::string_view company,
                                                                  std::string_view id);
// The row as given; with `keep_existing` an id already stored leaves the row unwritten.
core::Status insert_fixed_asset(db::Executor& ex, const fixed_assets::FixedAsset& asset,
                                bool keep_existing = false);
core::Status update_fixed_asset(db::Executor& ex, std::string_view company,
                                const fixed_assets::FixedAsset& asset);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_fixed_asset(db::Executor& ex, std::string_view company,
                                              std::string_view id);
// The company that holds the asset id, of any company.
core::Result<std::optional<std::string>> asset_holder(db::Executor& ex, std::string_view id);
// The id of the company's asset of that description and purchase date, if any.
core::Result<std::optional<std::string>> asset_by_purchase(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view description,
                                                           std::string_view purchase_date);

// One fixed_assets row as the depreciation weighs it: dates and amounts as stored.
struct DepreciationAsset {
  std::string id;
  std::string description;
  std::optional<std::string> category;
  std::string purchase_date;
  std::optional<std::string> purchase_price;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  std::optional<std::string> disposed_date;
  std::optional<std::string> residual_value;
  std::optional<std::string> expense_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
};
enum class AssetOrder {
  ByPurchase,        // purchase date, description
  ByCategory,        // category, purchase date, description
  ByPurchaseThenId,  // purchase date, id
};
core::Result<std::vector<DepreciationAsset>> depreciation_assets(db::Executor& ex,
                                                                 std::string_view company,
                                                                 AssetOrder order);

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

// ---- the books ------------------------------------------------------------------------------

// A posted line with what tells an opening line: its period and its journal's type.
struct BookedLine {
  std::string debit_credit;
  std::optional<std::string> amount;  // the base amount where there is one
  std::int64_t period_number = 0;
  std::optional<std::string> journal_type;
};
// The year's posted lines on the accounts (an id given twice counts once).
core::Result<std::vector<BookedLine>> account_lines(db::Executor& ex, std::string_view company,
                                                    std::int32_t fiscal_year,
                                                    const std::vector<std::string>& account_ids);
// The year's posted lines on profit-and-loss accounts outside the opening (period 0 or an
// "Opening" journal).
core::Result<std::vector<BookedLine>> result_lines(db::Executor& ex, std::string_view company,
                                                   std::int32_t fiscal_year);

// The first booking of the year in the journal whose description begins with `prefix`.
core::Result<std::optional<std::int64_t>> booking_by_prefix(db::Executor& ex,
                                                            std::string_view company,
                                                            std::int32_t fiscal_year,
                                                            std::string_view journal_id,
                                                            std::string_view prefix);

struct CompanyFacts {
  std::string name;
  std::optional<std::string> city;  // none when NULL or not a text
};
core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex, std::string_view company);

}  // namespace korvanta::annual_report::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<annual_report::storage::ShareOverride> =
    db::row(db::req(&annual_report::storage::ShareOverride::stakeholder_id, "stakeholder_id"),
            db::req(&annual_report::storage::ShareOverride::share_pct, "share_pct"),
            db::req(&annual_report::storage::ShareOverride::fixed_interest_amount,
                    "fixed_interest_amount"));
// Dates and amounts stay texts here: one that does not read leaves the asset out or counts 0.
template <>
inline constexpr auto db::row_schema<annual_report::storage::DepreciationAsset> = db::row(
    db::req(&annual_report::storage::DepreciationAsset::id, "id"),
    db::req(&annual_report::storage::DepreciationAsset::description, "description"),
    db::opt(&annual_report::storage::DepreciationAsset::category, "category"),
    db::req(&annual_report::storage::DepreciationAsset::purchase_date, "purchase_date"),
    db::opt(&annual_report::storage::DepreciationAsset::purchase_price, "purchase_price"),
    db::req(&annual_report::storage::DepreciationAsset::depreciation_method, "depreciation_method"),
    db::req(&annual_report::storage::DepreciationAsset::depreciation_years, "depreciation_years"),
    db::opt(&annual_report::storage::DepreciationAsset::disposed_date, "disposed_date"),
    db::opt(&annual_report::storage::DepreciationAsset::residual_value, "residual_value"),
    db::opt(&annual_report::storage::DepreciationAsset::expense_account_id, "expense_account_id"),
    db::opt(&annual_report::storage::DepreciationAsset::accumulated_depreciation_account_id,
            "accumulated_depreciation_account_id"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::RegisterAsset> =
    db::row(db::req(&annual_report::storage::RegisterAsset::id, "id"),
            db::req(&annual_report::storage::RegisterAsset::description, "description"),
            db::req(&annual_report::storage::RegisterAsset::purchase_date, "purchase_date"),
            db::opt(&annual_report::storage::RegisterAsset::purchase_price, "purchase_price"),
            db::tolerant(&annual_report::storage::RegisterAsset::disposed_date, "disposed_date"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::BookedLine> =
    db::row(db::req(&annual_report::storage::BookedLine::debit_credit, "debit_credit"),
            db::opt(&annual_report::storage::BookedLine::amount, "amount"),
            db::req(&annual_report::storage::BookedLine::period_number, "period_number"),
            db::opt(&annual_report::storage::BookedLine::journal_type, "journal_type"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::CompanyFacts> =
    db::row(db::req(&annual_report::storage::CompanyFacts::name, "name"),
            db::tolerant(&annual_report::storage::CompanyFacts::city, "city"));
}  // namespace korvanta
