#pragma once
// The VAT codes of a company: one by id, all of them, insert, update and delete. Every
// operation runs on the executor it is given: the pool, or a caller's open transaction.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "vat/vat_code.h"

namespace korvanta::vat::storage {

// Absent when the company has no code with that id.
core::Result<std::optional<VatCode>> get_vat_code(db::Executor& ex, std::string_view company_id,
                                                  std::string_view id);
// All codes of the company in text order of their ids.
core::Result<std::vector<VatCode>> list_vat_codes(db::Executor& ex, std::string_view company_id);
// An id that exists in the company fails on the table's unique key.
core::Status insert_vat_code(db::Executor& ex, const VatCode& code);
// Overwrites every column; an id that does not exist changes nothing.
core::Status update_vat_code(db::Executor& ex, const VatCode& code);
// The code's rate periods go with it; an id that does not exist changes nothing.
core::Status delete_vat_code(db::Executor& ex, std::string_view company_id, std::string_view id);

}  // namespace korvanta::vat::storage
