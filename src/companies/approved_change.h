#pragma once
// Carrying out an approved company change (held under company "default"; the company concerned
// is named by the change): registered with approvals at start-up for entity type "company".

#include <expected>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace korvanta::companies {

// A creation inserts the payload's id and name; an update changes the members the payload
// gives (an empty name keeps the old one, a blank text clears) and the KvK number setting; a
// deletion removes the company with all its rows.
std::expected<void, std::string> apply_company_change(db::Executor& tx,
                                                      std::string_view company_id,
                                                      std::string_view operation,
                                                      std::string_view id,
                                                      std::string_view payload_json);

}  // namespace korvanta::companies
