#pragma once
// The changes of a company's relations, each through the approval gate in one write
// transaction with the change itself. The gate runs before the validation and the existence
// check of create and update (an invalid relation can be held), and after the existence check
// of delete.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ledger/change_answer.h"
#include "relations/relation.h"
#include "state/app_state.h"

namespace korvanta::relations {

using ledger::ChangeAnswer;

core::Result<ChangeAnswer> create_relation(const state::AppState& state, const Relation& relation,
                                           std::optional<std::string> requested_by);
core::Result<ChangeAnswer> change_relation(const state::AppState& state, const Relation& relation,
                                           std::optional<std::string> requested_by);
core::Result<ChangeAnswer> delete_relation(const state::AppState& state,
                                           std::string_view company_id, std::string_view id,
                                           std::optional<std::string> requested_by);

}  // namespace korvanta::relations
