#include "vat/vat_code_repository.h"

namespace korvanta::vat::storage {

core::Result<std::optional<db::records::VatCode>> get_vat_code(const db::Pool& pool,
                                                               std::string_view company_id,
                                                               std::string_view id) {
  KORVANTA_TRY(row,
               db::storage_result(pool.fetch_optional(
                   "SELECT * FROM vat_codes WHERE company_id = ?1 AND id = ?2", {company_id, id})));
  if (!row) return std::optional<db::records::VatCode>{};
  KORVANTA_TRY(code, db::records::row_to_vat_code(*row));
  return std::optional<db::records::VatCode>(std::move(code));
}

core::Result<std::vector<db::records::VatCode>> list_vat_codes(const db::Pool& pool,
                                                               std::string_view company_id) {
  KORVANTA_TRY(rows,
               db::storage_result(pool.fetch_all(
                   "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id", {company_id})));
  return db::records::map_rows<db::records::VatCode>(rows, db::records::row_to_vat_code);
}

core::Status insert_vat_code(const db::Pool& pool, const db::records::VatCode& c) {
  return db::storage_status(pool.execute(
      "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
      "to_claim_account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {c.company_id, c.id, c.description, c.rate, c.to_pay_account_id, c.to_claim_account_id}));
}

core::Status update_vat_code(const db::Pool& pool, const db::records::VatCode& c) {
  return db::storage_status(pool.execute(
      "UPDATE vat_codes SET description = ?3, rate = ?4, to_pay_account_id = ?5, "
      "to_claim_account_id = ?6 WHERE company_id = ?1 AND id = ?2",
      {c.company_id, c.id, c.description, c.rate, c.to_pay_account_id, c.to_claim_account_id}));
}

core::Status delete_vat_code(const db::Pool& pool, std::string_view company_id,
                             std::string_view id) {
  return db::storage_status(
      pool.execute("DELETE FROM vat_codes WHERE company_id = ?1 AND id = ?2", {company_id, id}));
}

}  // namespace korvanta::vat::storage
