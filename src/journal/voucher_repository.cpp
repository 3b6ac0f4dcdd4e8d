#include "journal/voucher_repository.h"

namespace korvanta::journal {

core::Result<std::optional<std::string>> company_name(db::Executor& ex, std::string_view company_id) {
  auto row = ex.fetch_optional("SELECT name FROM companies WHERE id = ?1", {std::string(company_id)});
  if (!row) return std::unexpected(db::to_storage_error(std::move(row.error())));
  if (!*row) return std::optional<std::string>{};
  auto name = (*row)->text(0);
  if (!name) return std::unexpected(db::to_storage_error(std::move(name.error())));
  return std::optional<std::string>(std::move(*name));
}

}  // namespace korvanta::journal
