#include "journal/approval_gate.h"

#include <fmt/format.h>

#include "approvals/apply.h"
#include "approvals/change_payloads.h"
#include "approvals/gates.h"
#include "db/fetch.h"
#include "journal/journal_repository.h"
#include "journal/transaction_repository.h"
#include "periods/closed_check.h"

namespace korvanta::journal {

namespace {

approvals::BookingFacts facts_of(const Transaction& booking, std::int64_t id) {
  approvals::BookingFacts facts{id, booking.journal_id, booking.description, {}, {}};
  for (const auto& line : booking.lines) {
    auto& largest =
        line.debit_credit == DebitCredit::Debit ? facts.largest_debit : facts.largest_credit;
    if (line.amount > largest) largest = line.amount;
  }
  return facts;
}

// Holds the booking out of the books; an error when it is not there to hold.
core::Status hold(db::Executor& tx, std::string_view company_id, std::int64_t id) {
  auto n = storage::set_posted(tx, company_id, id, false);
  if (!n) {
    const auto* s = n.error().get_if<core::DomainError::Storage>();
    return core::fail(core::DomainError::storage(
        fmt::format("lock tx: {}", s ? s->text : n.error().text()), s ? s->code : 0));
  }
  // Requests for a booking that is not there would hold nothing.
  if (*n != 1)
    return core::fail(core::DomainError::storage(
        fmt::format("lock tx: booking {} of company {} not found", id, company_id)));
  return {};
}

}  // namespace

core::Result<CreateResult> approval_gate_booking(db::Executor& tx, std::string_view company_id,
                                                 std::int64_t id, const Transaction& booking,
                                                 std::optional<std::string_view> requested_by) {
  // Whatever goes wrong, the booking does not count until someone has looked at it: a caller
  // that commits anyway leaves it out of the books.
  auto held_with = [&](core::DomainError e) -> core::Result<CreateResult> {
    // Only for a caller that commits anyway; the error answered rolls the others back.
    (void)storage::set_posted(tx, company_id, id, false);
    return core::fail(std::move(e));
  };
  // The requests and the hold stand or fall together, under the gate's savepoint.
  auto gate = approvals::gate_booking(tx, company_id, facts_of(booking, id), requested_by,
                                      [&] { return hold(tx, company_id, id); });
  if (!gate) return held_with(std::move(gate.error()));
  return CreateResult{gate->count, gate->hard_locked, std::move(gate->notices)};
}

core::Result<CreateResult> approval_cancel_on_edit(db::Executor& tx, std::string_view company_id,
                                                   const Transaction& booking,
                                                   std::optional<std::string_view> requested_by) {
  KORVANTA_TRY(gate, approvals::regate_booking(tx, company_id, facts_of(booking, booking.id),
                                               requested_by));
  KORVANTA_CHECK(storage::set_posted(tx, company_id, booking.id, !gate.hard_locked));
  return CreateResult{gate.count, gate.hard_locked, std::move(gate.notices)};
}

core::Result<JournalGateResult> approval_gate_journal_create(
    db::Executor& tx, std::string_view company_id, std::string_view payload_json,
    std::optional<std::string_view> requested_by) {
  KORVANTA_TRY(gate, approvals::gate_entity_change(tx, company_id, "journal", "create",
                                                   std::nullopt, payload_json, requested_by));
  return JournalGateResult{gate.pending, gate.pending_change_id, std::move(gate.notices)};
}

core::Status post_released_booking(db::Executor& tx, std::string_view company_id,
                                   std::int64_t transaction_id) {
  // A release counts as posting the booking now: a period or year closed while it was held
  // refuses it, and the decision rolls back with it, so the request stays pending.
  KORVANTA_TRY(filed, storage::filed_under(tx, company_id, transaction_id));
  if (filed)
    KORVANTA_CHECK(periods::storage::require_open_period(
        tx, company_id, static_cast<std::int32_t>(filed->fiscal_year),
        static_cast<std::uint8_t>(filed->period_number)));
  KORVANTA_CHECK(storage::set_posted(tx, company_id, transaction_id, true));
  return {};
}

core::Status apply_journal_change(db::Executor& tx, std::string_view company_id,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json) {
  if (operation == "delete")
    return approvals::step_outcome("delete journal", storage::delete_journal(tx, company_id, id));
  auto p = approvals::read_payload<JournalPayload>(payload_json);
  if (!p) return std::unexpected(std::move(p.error()));
  if (operation == "create")
    return approvals::statement_outcome(
        "insert journal",
        storage::insert_journal_as_stored(tx, company_id, p->id, p->description, p->journal_type));
  return approvals::statement_outcome(
      "update journal",
      storage::update_journal_as_stored(tx, company_id, id, p->description, p->journal_type));
}

}  // namespace korvanta::journal
