#pragma once
// What a company is given when it comes into being, whether through the company routes or
// through an audit-file import into a company that does not exist yet: its row, its system
// groups and its creator as its administrator, so that it can be used and assigned at once.

#include <optional>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::companies {

// Inside the caller's write transaction: inserts the company (a company of that id is a
// Storage error) with its own fiscal_year_start_month (`start_month` where given, else the one
// company default holds now, so that a later save in default changes only companies made after
// it), creates its system groups with their default keys and, when a user creates it (`creator`
// not empty), makes that user a member of its Admin group with access to it.
core::Status set_up_new_company(db::Executor& tx, std::string_view id, std::string_view name,
                                std::string_view creator,
                                std::optional<unsigned> start_month = std::nullopt);

}  // namespace korvanta::companies
