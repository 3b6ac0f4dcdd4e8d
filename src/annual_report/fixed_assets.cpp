/*
 * Checks, reads and writes the fixed asset rows of one company, leaving the database statements to
 * the storage functions. The first failing check returns its error before a write is made. A
 * create fills in defaults for what the body omits, while an update loads the stored row, lays the
 * sent fields over it and writes the merged asset back. The functions run on the executor they are
 * given and open no transaction of their own, so the caller decides what is committed together.
 */
#include "annual_report/fixed_assets.h"

#include <fmt/format.h>

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "core/date.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "perf/perf.h"
#include "periods/period_of_date.h"

namespace korvanta::annual_report::fixed_assets {

namespace {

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

// Parses for the error alone and drops the date; code that needs the date itself parses again, as
// create does.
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

// The fallbacks "linear", 5 and "0" repeat those create stores, so the values checked are the
// values written; change both places together. The order decides which error a body with several
// bad fields gets.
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
  storage::AssetFilter filter;
  filter.category = category;
  if (year) {
    // The fiscal year's own first and last day, as the asset schedule of that year reads them.
    auto span = periods::storage::fiscal_year_span(ex, company, *year);
    // A Validation error is reworded to name the year; a failure of another kind passes through
    // unchanged, so it is not reported as bad input.
    if (!span && span.error().is<core::DomainError::Validation>())
      return core::fail(core::DomainError::validation(fmt::format("Invalid year: {}", *year)));
    if (!span) return core::fail(std::move(span.error()));
    filter.first_day = span->first.to_string();
    filter.last_day = span->last.to_string();
  }
  return storage::list_fixed_assets(ex, company, filter);
}

core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateFixedAssetBody& body) {
  // Run here too, so an insert does not depend on the caller having called check_create first.
  KORVANTA_CHECK(check_create(body));
  // check_create dropped the parsed date, so it is parsed again to store it in the date type's own
  // written form. The amounts and the disposal date go in as sent.
  KORVANTA_TRY(purchase, perf::parse_ymd(body.purchase_date));
  // Made before the insert, so the id can be answered without reading the row back.
  std::string id = core::new_uuid_v4();
  KORVANTA_CHECK(storage::insert_fixed_asset(
      ex, {.id = id,
           .company_id = std::string(company),
           .description = body.description,
           .category = body.category,
           .purchase_date = purchase.to_string(),
           .purchase_price = body.purchase_price,
           .depreciation_method = body.depreciation_method.value_or("linear"),
           .depreciation_years = body.depreciation_years.value_or(5),
           .asset_account_id = body.asset_account_id,
           .accumulated_depreciation_account_id = body.accumulated_depreciation_account_id,
           .expense_account_id = body.expense_account_id,
           .disposed_date = body.disposed_date,
           .residual_value = body.residual_value.value_or("0"),
           .notes = body.notes}));
  return id;
}

core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateFixedAssetBody& body) {
  KORVANTA_TRY(stored, storage::fixed_asset(ex, company, body.id));
  if (!stored) return core::fail(core::DomainError::not_found("FixedAsset", body.id));
  FixedAsset a = std::move(*stored);
  if (body.description) a.description = *body.description;
  // Looks at the merged text, so it also runs when the body has no description.
  KORVANTA_CHECK(check_description(a.description));
  // Absent keeps the stored value, while an empty text is a value and replaces it. The account ids
  // and the notes below follow the same rule.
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
  // A sent 0 is already assigned when it fails here, but a is a local copy and nothing has been
  // written yet.
  KORVANTA_CHECK(check_years(a.depreciation_years));
  if (body.asset_account_id) a.asset_account_id = body.asset_account_id;
  if (body.accumulated_depreciation_account_id)
    a.accumulated_depreciation_account_id = body.accumulated_depreciation_account_id;
  if (body.expense_account_id) a.expense_account_id = body.expense_account_id;
  // Three cases: absent keeps the stored date, an empty text clears it, and other text has to
  // parse as a date before it is taken.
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
  return storage::update_fixed_asset(ex, company, a);
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id) {
  // The number of deleted rows tells whether the asset existed, which saves a lookup first;
  // deleting the same id a second time answers NotFound.
  KORVANTA_TRY(changed, storage::delete_fixed_asset(ex, company, id));
  if (changed == 0)
    return core::fail(core::DomainError::not_found("FixedAsset", std::string(id)));
  return {};
}

}  // namespace korvanta::annual_report::fixed_assets
