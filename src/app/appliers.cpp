#include "app/appliers.h"

#include "approvals/apply.h"
#include "checks/checks.h"
#include "companies/approved_change.h"
#include "journal/approval_gate.h"
#include "journal/booking_warnings.h"
#include "journal/transaction_repository.h"
#include "ledger/changes.h"
#include "periods/generated_bookings.h"
#include "relations/changes.h"

namespace korvanta::app {

void register_change_appliers() {
  approvals::register_change_applier("ledger_account", ledger::apply_account_change);
  approvals::register_change_applier("relation", relations::apply_relation_change);
  approvals::register_change_applier("journal", journal::apply_journal_change);
  approvals::register_change_applier("company", companies::apply_company_change);
  approvals::register_booking_release(journal::post_released_booking);
  journal::register_booking_warnings(checks::booking_warnings);
}

namespace {

journal::Transaction booking_of(const periods::GeneratedBooking& b) {
  journal::Transaction t;
  t.company_id = b.company_id;
  t.journal_id = b.journal_id;
  t.description = b.description;
  t.fiscal_year = b.fiscal_year;
  t.period_number = b.period_number;
  t.date = b.date;
  for (const auto& l : b.lines) {
    journal::TransactionLine line;
    line.line_nr = static_cast<std::int64_t>(t.lines.size() + 1);
    line.account_id = l.account_id;
    line.debit_credit = l.debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
    line.amount = l.amount;
    line.description = l.description;
    line.effective_date = b.date;
    line.relation_id = l.relation_id;
    line.invoice_ref = l.invoice_ref;
    t.lines.push_back(std::move(line));
  }
  return t;
}

}  // namespace

void register_generated_bookings() {
  periods::register_booking_store(
      {.insert =
           [](db::Executor& tx, const periods::GeneratedBooking& b) {
             return journal::storage::insert_transaction(tx, booking_of(b));
           },
       .remove =
           [](db::Executor& tx, std::string_view company_id, std::int64_t id) {
             return journal::storage::delete_transaction(tx, company_id, id);
           }});
}

}  // namespace korvanta::app
