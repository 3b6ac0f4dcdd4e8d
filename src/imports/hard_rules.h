#pragma once
// The check that every bulk write which goes past the approval gate makes first (the CSV
// imports, applying a chart-of-accounts pack): while an enabled rule in hard mode holds changes
// of an entity for approval, writing that entity in bulk would bypass the rule, so the write
// is refused instead. A stored trigger that cannot be read counts as a hard rule that covers
// everything: a rule must never drop out because its text is broken.

#include <initializer_list>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::imports {

// Whether an enabled hard rule of the company holds changes of one of the entity types (the
// entity types of the approval rules: "ledger_account", "relation", "journal", "company") for
// one of the operations ("create", "update"; a rule on "any" covers both).
core::Result<bool> hard_rule_covers(db::Executor& ex, std::string_view company_id,
                                    std::initializer_list<std::string_view> entity_types,
                                    std::initializer_list<std::string_view> operations);

// hard_rule_covers as a guard: Validation "error.approval.hard_rule_active|entity=<first entity
// type>" when a rule covers the write.
core::Status refuse_when_hard_rule_covers(db::Executor& ex, std::string_view company_id,
                                          std::initializer_list<std::string_view> entity_types,
                                          std::initializer_list<std::string_view> operations);

}  // namespace korvanta::imports
