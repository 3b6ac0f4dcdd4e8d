/*
 * Connects areas by handing functions of one to the registries of another. Approvals receives four
 * appliers, each under its own text key, and one booking release; journal receives the checks'
 * warnings and bank the payout matching. Nothing is applied, posted or matched while registering.
 */
#include "app/appliers.h"

#include "approvals/apply.h"
#include "bank/import.h"
#include "checks/checks.h"
#include "companies/approved_change.h"
#include "integrations/payments/payouts.h"
#include "journal/approval_gate.h"
#include "journal/booking_warnings.h"
#include "ledger/changes.h"
#include "relations/changes.h"

namespace korvanta::app {

void register_change_appliers() {
  approvals::register_change_applier("ledger_account", ledger::apply_account_change);
  approvals::register_change_applier("relation", relations::apply_relation_change);
  approvals::register_change_applier("journal", journal::apply_journal_change);
  approvals::register_change_applier("company", companies::apply_company_change);
  approvals::register_booking_release(journal::post_released_booking);
  journal::register_booking_warnings(checks::booking_warnings);
  bank::register_after_staging(integrations::payouts::match_staged_payouts);
}

}  // namespace korvanta::app
