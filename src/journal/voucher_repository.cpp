#include "journal/voucher_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::journal {
namespace {
struct VoucherCompanyRow {
  std::string name;
};
}  // namespace
}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto db::row_schema<journal::VoucherCompanyRow> =
    db::row(db::req(&journal::VoucherCompanyRow::name, "name"));
}  // namespace korvanta

namespace korvanta::journal {

core::Result<std::optional<std::string>> company_name(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::fetch_record<VoucherCompanyRow>(
                        ex, "SELECT name FROM companies WHERE id = ?1", {std::string(company_id)}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->name));
}

}  // namespace korvanta::journal
