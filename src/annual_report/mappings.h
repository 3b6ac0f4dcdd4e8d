#pragma once
// The ledger accounts placed in sections. An account belongs to at most one section of its
// company: every save moves it out of the others in the transaction that places it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/config_rows.h"
#include "annual_report/structure_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::mappings {

// The mappings of one section of the company, "ORDER BY sort_order, account_id".
core::Result<std::vector<SectionAccount>> list_mappings(db::Executor& ex, std::string_view company,
                                                        std::int64_t section_id);
core::Status save_mapping(db::Executor& ex, std::string_view company,
                          const annual_report::AddSectionAccountBody& body);
// All or nothing; answers the number of items.
core::Result<std::int64_t> save_mappings_bulk(db::Executor& ex, std::string_view company,
                                              std::span<const annual_report::BulkMappingItem> items);
core::Status delete_mapping(db::Executor& ex, std::string_view company, std::int64_t section_id,
                            std::string_view account_id);

// Places the account in the section and in no other section of the company (within the
// caller's transaction): absent sub_label NULL, absent sort_order 0.
core::Status place_account(db::Executor& ex, std::string_view company, std::int64_t section_id,
                           std::string_view account_id, const std::optional<std::string>& sub_label,
                           std::int64_t sort_order);

}  // namespace korvanta::annual_report::mappings
