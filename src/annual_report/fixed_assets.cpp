#include "annual_report/fixed_assets.h"

#include <fmt/format.h>

#include "annual_report/decimal_field.h"
#include "core/date.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::fixed_assets {

namespace {

constexpr std::string_view kColumns =
    "SELECT id, company_id, description, category, purchase_date, purchase_price, "
    "depreciation_method, depreciation_years, asset_account_id, "
    "accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
    "notes FROM fixed_assets ";

core::Status check_description(std::string_view description) {
  if (core::trim(description).empty())
    return core::fail(core::DomainError::validation("description is required"));
  return {};
}

core::Status check_years(std::int64_t years) {
  if (years < 1)
    return core::fail(core::DomainError::validation("depreciation_years must be >= 1"));
  return {};
}

core::Status check_date(std::string_view text) {
  KORVANTA_CHECK(perf::parse_ymd(text));
  return {};
}

}  // namespace

core::Status validate_method(std::string_view method) {
  if (method == "linear" || method == "none") return {};
  return core::fail(core::DomainError::validation(fmt::format(
      "Invalid depreciation_method '{}' (must be 'linear' or 'none')", method)));
}

core::Status check_create(const annual_report::CreateFixedAssetBody& body) {
  KORVANTA_CHECK(check_description(body.description));
  KORVANTA_CHECK(check_date(body.purchase_date));
  KORVANTA_CHECK(annual_report::parse_decimal_field(body.purchase_price, "purchase_price"));
  KORVANTA_CHECK(validate_method(body.depreciation_method.value_or("linear")));
  KORVANTA_CHECK(check_years(body.depreciation_years.value_or(5)));
  KORVANTA_CHECK(
      annual_report::parse_decimal_field(body.residual_value.value_or("0"), "residual_value"));
  if (body.disposed_date) KORVANTA_CHECK(check_date(*body.disposed_date));
  return {};
}

core::Result<std::vector<FixedAsset>> list(db::Executor& ex, std::string_view company,
                                           const std::optional<std::string>& category,
                                           std::optional<std::int32_t> year) {
  std::string sql = std::string(kColumns) + "WHERE company_id = ?1";
  std::vector<db::Param> params{std::string(company)};
  int next = 2;
  if (category) {
    sql += fmt::format(" AND category = ?{}", next++);
    params.emplace_back(*category);
  }
  if (year) {
    auto first = core::Date::from_ymd(*year, 1, 1);
    auto last = core::Date::from_ymd(*year, 12, 31);
    if (!first || !last)
      return core::fail(core::DomainError::validation(fmt::format("Invalid year: {}", *year)));
    // In use in the year: bought by its end and not disposed of before its start.
    sql += fmt::format(" AND purchase_date <= ?{} AND (disposed_date IS NULL OR disposed_date >= ?{})",
                       next, next + 1);
    params.emplace_back(last->to_string());
    params.emplace_back(first->to_string());
  }
  sql += " ORDER BY purchase_date, description";
  return db::fetch_records<FixedAsset>(ex, sql, params);
}

core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateFixedAssetBody& body) {
  KORVANTA_CHECK(check_create(body));
  KORVANTA_TRY(purchase, perf::parse_ymd(body.purchase_date));
  std::string id = core::new_uuid_v4();
  KORVANTA_CHECK(db::run(
      ex,
      "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
      "purchase_price, depreciation_method, depreciation_years, asset_account_id, "
      "accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
      "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      {id, company, body.description, body.category, purchase.to_string(), body.purchase_price,
       body.depreciation_method.value_or("linear"), body.depreciation_years.value_or(5),
       body.asset_account_id, body.accumulated_depreciation_account_id, body.expense_account_id,
       body.disposed_date, body.residual_value.value_or("0"), body.notes}));
  return id;
}

core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateFixedAssetBody& body) {
  KORVANTA_TRY(stored, db::fetch_record<FixedAsset>(
                           ex, std::string(kColumns) + "WHERE id = ?1 AND company_id = ?2",
                           {body.id, company}));
  if (!stored) return core::fail(core::DomainError::not_found("FixedAsset", body.id));
  FixedAsset a = std::move(*stored);
  if (body.description) a.description = *body.description;
  KORVANTA_CHECK(check_description(a.description));
  if (body.category) a.category = body.category;
  if (body.purchase_date) {
    KORVANTA_CHECK(check_date(*body.purchase_date));
    a.purchase_date = *body.purchase_date;
  }
  if (body.purchase_price) {
    KORVANTA_CHECK(annual_report::parse_decimal_field(*body.purchase_price, "purchase_price"));
    a.purchase_price = *body.purchase_price;
  }
  if (body.depreciation_method) {
    KORVANTA_CHECK(validate_method(*body.depreciation_method));
    a.depreciation_method = *body.depreciation_method;
  }
  if (body.depreciation_years) a.depreciation_years = *body.depreciation_years;
  KORVANTA_CHECK(check_years(a.depreciation_years));
  if (body.asset_account_id) a.asset_account_id = body.asset_account_id;
  if (body.accumulated_depreciation_account_id)
    a.accumulated_depreciation_account_id = body.accumulated_depreciation_account_id;
  if (body.expense_account_id) a.expense_account_id = body.expense_account_id;
  if (body.disposed_date) {
    if (body.disposed_date->empty()) {
      a.disposed_date.reset();  // back in use
    } else {
      KORVANTA_CHECK(check_date(*body.disposed_date));
      a.disposed_date = body.disposed_date;
    }
  }
  if (body.residual_value) {
    KORVANTA_CHECK(annual_report::parse_decimal_field(*body.residual_value, "residual_value"));
    a.residual_value = *body.residual_value;
  }
  if (body.notes) a.notes = body.notes;
  return db::run(ex,
                 "UPDATE fixed_assets SET description = ?1, category = ?2, purchase_date = ?3, "
                 "purchase_price = ?4, depreciation_method = ?5, depreciation_years = ?6, "
                 "asset_account_id = ?7, accumulated_depreciation_account_id = ?8, "
                 "expense_account_id = ?9, disposed_date = ?10, residual_value = ?11, notes = "
                 "?12 WHERE id = ?13 AND company_id = ?14",
                 {a.description, a.category, a.purchase_date, a.purchase_price,
                  a.depreciation_method, a.depreciation_years, a.asset_account_id,
                  a.accumulated_depreciation_account_id, a.expense_account_id, a.disposed_date,
                  a.residual_value, a.notes, body.id, company});
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id) {
  KORVANTA_TRY(changed,
               db::storage_result(ex.execute(
                   "DELETE FROM fixed_assets WHERE id = ?1 AND company_id = ?2", {id, company})));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("FixedAsset", std::string(id)));
  return {};
}

}  // namespace korvanta::fixed_assets
