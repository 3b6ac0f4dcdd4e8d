/*
 * Declares the asset record, the functions that check, list and change it, and two name tables
 * that tie its members to JSON names and to database columns. One struct serves both sides, so a
 * new field has to be entered in both tables to be carried through. Failures come back inside
 * core::Status or core::Result, which the caller has to look at before using a value. The
 * functions get executor and company from their caller and keep no state between calls.
 */
#pragma once
// The register of a company's fixed assets: purchase, straight-line depreciation parameters,
// the accounts its bookings use and an optional disposal date. Decimal texts are checked and
// stored exactly as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/data_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::annual_report::fixed_assets {

// Dates and amounts are held as text; code that calculates with them has to parse them first, as
// the deduction in kia.cpp does.
struct FixedAsset {
  // A UUID v4 made by create; update finds the row by it and leaves it as it is.
  std::string id;
  std::string company_id;
  std::string description;
  std::optional<std::string> category;
  // A create writes the parsed date back as text, while an update stores the text that was sent
  // once it parses.
  std::string purchase_date;
  // Text and not a floating point number, so "1250.10" keeps its digits, the last zero included.
  std::string purchase_price;
  std::string depreciation_method;
  // At least 1 on create and update, also when the method is "none". The 5 equals what create
  // takes for an absent field.
  std::int64_t depreciation_years = 5;
  // The three account ids are independent of each other: an update can set one and leave the other
  // two unset.
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  // Unset while the asset is in use; an update that sends an empty text unsets it again.
  std::optional<std::string> disposed_date;
  // Not optional, unlike the body's field: create stores "0" when none is sent.
  std::string residual_value;
  std::optional<std::string> notes;
};

// Exactly "linear" or "none"; else Validation
// "Invalid depreciation_method '{}' (must be 'linear' or 'none')".
core::Status validate_method(std::string_view method);
// The checks of a create, run before any guard.
core::Status check_create(const annual_report::CreateFixedAssetBody& body);

// Ordered by purchase date, then description; with a year only the assets in use in it.
core::Result<std::vector<FixedAsset>> list(db::Executor& ex, std::string_view company,
                                           const std::optional<std::string>& category,
                                           std::optional<std::int32_t> year);
// Answers the new id.
core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateFixedAssetBody& body);
// NotFound "FixedAsset".
core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateFixedAssetBody& body);
// NotFound "FixedAsset" when the delete hits no row.
core::Status remove(db::Executor& ex, std::string_view company, std::string_view id);

}  // namespace korvanta::annual_report::fixed_assets

namespace korvanta {

// The std::optional members are the opt entries, the others req. The specialization stands in
// korvanta because C++ wants it in a namespace that encloses the template, and it has to be
// declared before the first use that would instantiate the schema.
template <>
inline constexpr auto json::schema<annual_report::fixed_assets::FixedAsset> = json::record(
    "FixedAsset", json::req(&annual_report::fixed_assets::FixedAsset::id, "id"),
    json::req(&annual_report::fixed_assets::FixedAsset::company_id, "company_id"),
    json::req(&annual_report::fixed_assets::FixedAsset::description, "description"),
    json::opt(&annual_report::fixed_assets::FixedAsset::category, "category"),
    json::req(&annual_report::fixed_assets::FixedAsset::purchase_date, "purchase_date"),
    json::req(&annual_report::fixed_assets::FixedAsset::purchase_price, "purchase_price"),
    json::req(&annual_report::fixed_assets::FixedAsset::depreciation_method, "depreciation_method"),
    json::req(&annual_report::fixed_assets::FixedAsset::depreciation_years, "depreciation_years"),
    json::opt(&annual_report::fixed_assets::FixedAsset::asset_account_id, "asset_account_id"),
    json::opt(&annual_report::fixed_assets::FixedAsset::accumulated_depreciation_account_id,
              "accumulated_depreciation_account_id"),
    json::opt(&annual_report::fixed_assets::FixedAsset::expense_account_id, "expense_account_id"),
    json::opt(&annual_report::fixed_assets::FixedAsset::disposed_date, "disposed_date"),
    json::req(&annual_report::fixed_assets::FixedAsset::residual_value, "residual_value"),
    json::opt(&annual_report::fixed_assets::FixedAsset::notes, "notes"));

// Lists the same members as the JSON table, under the same names. The two are separate, so a
// renamed column is changed here without changing what clients see.
template <>
inline constexpr auto db::row_schema<annual_report::fixed_assets::FixedAsset> = db::row(
    db::req(&annual_report::fixed_assets::FixedAsset::id, "id"),
    db::req(&annual_report::fixed_assets::FixedAsset::company_id, "company_id"),
    db::req(&annual_report::fixed_assets::FixedAsset::description, "description"),
    db::opt(&annual_report::fixed_assets::FixedAsset::category, "category"),
    db::req(&annual_report::fixed_assets::FixedAsset::purchase_date, "purchase_date"),
    db::req(&annual_report::fixed_assets::FixedAsset::purchase_price, "purchase_price"),
    db::req(&annual_report::fixed_assets::FixedAsset::depreciation_method, "depreciation_method"),
    db::req(&annual_report::fixed_assets::FixedAsset::depreciation_years, "depreciation_years"),
    db::opt(&annual_report::fixed_assets::FixedAsset::asset_account_id, "asset_account_id"),
    db::opt(&annual_report::fixed_assets::FixedAsset::accumulated_depreciation_account_id,
            "accumulated_depreciation_account_id"),
    db::opt(&annual_report::fixed_assets::FixedAsset::expense_account_id, "expense_account_id"),
    db::opt(&annual_report::fixed_assets::FixedAsset::disposed_date, "disposed_date"),
    db::req(&annual_report::fixed_assets::FixedAsset::residual_value, "residual_value"),
    db::opt(&annual_report::fixed_assets::FixedAsset::notes, "notes"));

}  // namespace korvanta
