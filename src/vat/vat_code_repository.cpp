/*
 * Runs one SQL statement per function on the caller's executor, and rows become records through
 * the row schema of VatCode. No function opens a transaction, so a caller that needs a check and a
 * write to hold together passes its own.
 */
#include "vat/vat_code_repository.h"

#include "db/fetch.h"

namespace korvanta::vat::storage {

core::Result<std::optional<VatCode>> get_vat_code(db::Executor& ex, std::string_view company_id,
                                                  std::string_view id) {
  return db::fetch_record<VatCode>(ex, "SELECT * FROM vat_codes WHERE company_id = ?1 AND id = ?2",
                                   {company_id, id});
}

core::Result<std::vector<VatCode>> list_vat_codes(db::Executor& ex, std::string_view company_id) {
  // The ids are text and sort by character, so "9" comes after "10" and "21".
  return db::fetch_records<VatCode>(ex, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id",
                                    {company_id});
}

core::Status insert_vat_code(db::Executor& ex, const VatCode& c) {
  return db::run(ex,
                 "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
                 "to_claim_account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 {c.company_id, c.id, c.description, c.rate, c.to_pay_account_id,
                  c.to_claim_account_id});
}

core::Status update_vat_code(db::Executor& ex, const VatCode& c) {
  // The placeholders keep the numbering of the insert, so both take the same argument list. ?1 and
  // ?2 only select the row: a code cannot be renamed here.
  return db::run(ex,
                 "UPDATE vat_codes SET description = ?3, rate = ?4, to_pay_account_id = ?5, "
                 "to_claim_account_id = ?6 WHERE company_id = ?1 AND id = ?2",
                 {c.company_id, c.id, c.description, c.rate, c.to_pay_account_id,
                  c.to_claim_account_id});
}

core::Status delete_vat_code(db::Executor& ex, std::string_view company_id, std::string_view id) {
  return db::run(ex, "DELETE FROM vat_codes WHERE company_id = ?1 AND id = ?2", {company_id, id});
}

}  // namespace korvanta::vat::storage
