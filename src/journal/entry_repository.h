#pragma once
// The reads that quick-book, the entry import and the booking checks need besides the booking
// service.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::journal::storage {

// The VAT account of a code whose own rate, or a rate period valid on `date`, equals `rate`:
// the account payable for income, the account to claim for an expense. None: no such code.
core::Result<std::optional<std::string>> vat_account_for_rate(db::Executor& ex,
                                                              std::string_view company_id,
                                                              bool income, std::string_view date,
                                                              std::uint8_t rate);

// Which of `ids` are ledger accounts of the company (one statement, one parameter per id).
core::Result<std::unordered_set<std::string>> existing_accounts(db::Executor& ex,
                                                                std::string_view company_id,
                                                                const std::vector<std::string>& ids);
// The company's ledger accounts among `ids` (one bound value per id, repeats included) with
// their descriptions, in the order the database answers them. A column that does not read as
// text is none.
struct AccountName {
  std::optional<std::string> id;
  std::optional<std::string> description;
};
core::Result<std::vector<AccountName>> account_names(db::Executor& ex, std::string_view company_id,
                                                     const std::vector<std::string>& ids);
// Which of `ids` are relations of the company, likewise.
core::Result<std::unordered_set<std::string>> existing_relations(db::Executor& ex,
                                                                 std::string_view company_id,
                                                                 const std::vector<std::string>& ids);

// Whether the company has a row.
core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::journal::storage
