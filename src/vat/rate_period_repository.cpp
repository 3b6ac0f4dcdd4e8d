/*
 * Reads and writes a company's dated VAT rates through the caller's executor. Values are bound as
 * parameters, and each statement names the company, so an id or code of another company matches
 * nothing. The two reads share one column list and one row schema, which turns each row into a
 * `RatePeriod`.
 */
#include "vat/rate_period_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<vat::RatePeriod> =
    db::row(db::req(&vat::RatePeriod::id, "id"),
            db::req(&vat::RatePeriod::company_id, "company_id"),
            db::req(&vat::RatePeriod::vat_code_id, "vat_code_id"),
            db::req(&vat::RatePeriod::rate, "rate"),
            db::req(&vat::RatePeriod::valid_from, "valid_from"),
            db::opt(&vat::RatePeriod::valid_to, "valid_to"),
            db::opt(&vat::RatePeriod::description, "description"));
}  // namespace korvanta

namespace korvanta::vat::storage {

namespace {
// These names must stay in step with the row schema above, since both reads select exactly this
// list to fill it.
constexpr std::string_view kColumns =
    "id, company_id, vat_code_id, rate, valid_from, valid_to, description";
}

core::Result<std::vector<RatePeriod>> list_rate_periods(db::Executor& ex,
                                                        std::string_view company_id,
                                                        const std::optional<std::string>& code) {
  // The flag in ?2 switches the filter: without a code it is 0 and all rows of the company pass,
  // and with a code it is 1 and ?3 decides. An empty code therefore still filters.
  static const std::string sql =
      std::string("SELECT ") + std::string(kColumns) +
      " FROM vat_rate_periods WHERE company_id = ?1 AND (?2 = 0 OR vat_code_id = ?3) "
      "ORDER BY vat_code_id, valid_from DESC";
  return db::fetch_records<RatePeriod>(ex, sql,
                                       {company_id, code.has_value(), code.value_or("")});
}

core::Status insert_rate_period(db::Executor& ex, std::string_view company_id,
                                const VatRatePeriod& p) {
  // A period without an end is stored as NULL, which `covering_rate_period` reads as still
  // running. The id and company_id inside the record are not written; the company comes from the
  // parameter.
  std::optional<std::string> valid_to;
  if (p.valid_to) valid_to = p.valid_to->to_string();
  return db::run(ex,
                 "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, "
                 "valid_to, description) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 {company_id, p.vat_code_id, p.rate, p.valid_from.to_string(), valid_to,
                  p.description});
}

core::Status delete_rate_period(db::Executor& ex, std::string_view company_id, std::int64_t id) {
  return db::run(ex, "DELETE FROM vat_rate_periods WHERE id = ?1 AND company_id = ?2",
                 {id, company_id});
}

core::Result<std::optional<RatePeriod>> covering_rate_period(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::string_view code,
                                                             std::string_view date) {
  // Periods may overlap, and the latest start wins. With one open period from 2019-01-01 and
  // another from 2024-01-01 to 2024-12-31, the date 2024-06-01 falls in both and gets the second,
  // while 2025-01-01 gets the first.
  static const std::string sql =
      std::string("SELECT ") + std::string(kColumns) +
      " FROM vat_rate_periods WHERE company_id = ?1 AND vat_code_id = ?2 AND valid_from <= ?3 "
      "AND (valid_to IS NULL OR valid_to >= ?3) ORDER BY valid_from DESC LIMIT 1";
  return db::fetch_record<RatePeriod>(ex, sql, {company_id, code, date});
}

}  // namespace korvanta::vat::storage
