#pragma once
// Carrying out a held master-data change once all of its approval requests are approved.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"

namespace korvanta::approvals {

// Writes the change from its stored payload, in the decision's own write transaction `tx`, so
// that an approval and its change are committed together. Works under a savepoint: a change
// that fails leaves nothing half written. Ledger accounts, journals (description and type) and
// relations (name) of `company_id`; companies by the payload's id (create) or the entity id.
// Deletions run the same use checks as the direct delete routes. The error is the failed
// step's text ("unknown entity/operation: {}/{}", "missing entity_id", "payload: {}",
// "missing id in payload", "insert ledger: {}", "delete relation: {}", ...).
std::expected<void, std::string> apply_change(db::Executor& tx, std::string_view company_id,
                                              std::string_view entity_type,
                                              std::string_view operation,
                                              std::optional<std::string_view> entity_id,
                                              std::string_view payload_json);

}  // namespace korvanta::approvals
