#pragma once
// The routes of the bank module under /api/v1/bank.

#include "bank/bank_records.h"
#include "core/error.h"
#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::bank {

http::Router routes(const state::AppState& state);
// The company's match rules, under /api/v1/bank/match-rules.
http::Router rule_routes(const state::AppState& state);

// The tests a match rule must pass before it is stored, in this order: a name, a target
// account, a known direction and match mode, regular expressions that compile, and at least
// one condition. The first that fails gives its i18n key.
core::Status validate_rule(const RulePayload& rule);

}  // namespace korvanta::bank
