#pragma once
// Provider payouts to the company's bank account (Mollie settlements, Stripe payouts): their
// booking is proposed once the bank line of the payout is in the bank inbox, one line per payout.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bank/inbox.h"
#include "core/decimal.h"
#include "db/pool.h"
#include "integrations/config_records.h"
#include "integrations/error.h"
#include "integrations/payments/events.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations::payouts {

// A payout without a reference is matched on its amount alone to the one open credit line dated
// this many days or fewer from its date: a bank books a transfer within a few working days.
inline constexpr int kNoReferenceDays = 3;

// Bank account debit, provider balance credit; an issue instead of lines for a missing account.
// The texts name the provider ("Mollie", "Stripe").
SuggestedBooking payout_suggestion(std::string_view external_id, std::string_view label,
                                   const core::Decimal& amount, std::string_view date,
                                   const MollieSettlementConfig& config,
                                   std::string_view provider = "Mollie");

// A paid payout as its draft reads it from the provider's object: Mollie's settlement
// (`reference`, `/amount/value`, `settledAt` else `createdAt`) or Stripe's payout
// (`statement_descriptor`, `amount` in minor units of its `currency`, `arrival_date`). An
// amount that does not read (no text for Mollie, no integer for Stripe) is a Provider error
// naming the payout, reason "does_not_read"; one past the bound on amounts, "past_bound".
struct PaidPayout {
  std::string reference;  // empty when the payout has none
  std::string label;      // the second half of the draft's description
  std::string date;       // may be empty
  core::Decimal amount;
};
std::expected<PaidPayout, IntegrationError> read_paid_payout(std::string_view provider,
                                                             std::string_view external_id,
                                                             const nlohmann::ordered_json& payload);

// The event type under which a provider stores a paid payout: "settlement.paid" (Mollie),
// "payout.paid" (Stripe).
std::string_view paid_payout_event(std::string_view provider);

// The payout configuration of an integration of that provider, as the Mollie record.
MollieSettlementConfig payout_config(std::string_view provider, std::string_view integration_id,
                                     const nlohmann::ordered_json& config);

// The payout that looks for its line: a line its own drafts claim (through any integration) is
// no other payout's.
struct PayoutKey {
  std::string_view provider, external_id;
};

// The bank inbox line of a payout; a line brings one payout. The candidates are the company's
// credit lines of the payout's amount whose description holds its reference: first the unbooked
// ones that no pending draft of another payout claims (nor `claimed_in_run`, the lines of drafts
// not stored yet), the one dated nearest the payout's date; else a booked one whose booking is
// no payout draft's (booked from the bank inbox first; the draft then takes that booking). A
// payout without a reference takes the one unbooked, unclaimed credit line of its amount dated
// within kNoReferenceDays of its date, and none where several fit. `current`, the line the
// payout's draft books now, is kept while it is a candidate. A failed read is a Storage error,
// never "no line" (a payout drafted without its line would leave the line to be booked again).
using PayoutLine = bank::PayoutLine;
std::expected<std::optional<PayoutLine>, IntegrationError> find_line(
    db::Executor& ex, std::string_view company_id, const PayoutKey& payout,
    const PaidPayout& paid, const std::set<std::int64_t>& claimed_in_run = {},
    std::optional<std::int64_t> current = std::nullopt);

// The bank inbox line of the company with that id as it stands now; none when there is none.
std::expected<std::optional<PayoutLine>, IntegrationError> payout_line(db::Executor& ex,
                                                                       std::string_view company_id,
                                                                       std::int64_t id);

// Whether a booking is that of a draft of another payout than the draft `draft_id`'s: a line it
// booked is that payout's, and the draft must be matched again.
std::expected<bool, IntegrationError> booked_for_other_payout(db::Executor& ex,
                                                              std::string_view company_id,
                                                              std::int64_t transaction_id,
                                                              std::string_view draft_id);

// The draft of a payout whose bank line is in: booked from the bank inbox already, the draft
// says so (and confirming it books nothing); else the line is proposed on the provider balance
// account, never on revenue. A failed proposal is a Storage error.
std::expected<SuggestedBooking, IntegrationError> payout_draft(
    db::Executor& ex, std::string_view company_id, const PayoutLine& line,
    SuggestedBooking suggestion, const MollieSettlementConfig& config);

// The reasons text of a payout matched by its bank reference, or by its amount and date alone.
std::string payout_reasons(std::string_view reference);

// The row of a paid payout read in a sync (`row.external_id` its id): its draft, when its bank
// line is in, with the line added to `claimed_in_run`; else it waits for the line
// ("settlement_pending_bank").
std::expected<void, IntegrationError> draft_paid_payout(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::string_view provider,
                                                        const PaidPayout& paid,
                                                        const MollieSettlementConfig& config,
                                                        std::set<std::int64_t>& claimed_in_run,
                                                        EventRow& row);

// Matches the payouts of the integration (Mollie's settlement.paid, Stripe's payout.paid) to
// their lines again and answers how many waiting ones got a draft. First each pending draft,
// oldest first, has its line worked out anew in place (`bank_line`); one left without a line
// waits again. Then each waiting payout whose line has arrived gets a draft made with the
// integration's configuration `config` as it is now (its accounts go into the draft's
// `made_with`, as a sync's drafts carry them). One booked already through another integration of
// the same provider account is stored without a draft, as a sync stores it.
std::expected<std::uint64_t, IntegrationError> match_waiting_payouts(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    const nlohmann::ordered_json& config);

// The same for every payment integration of the company, run once a bank statement's lines are
// staged (bank::register_after_staging); a failure is logged and waits for the next sync.
void match_staged_payouts(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::integrations::payouts
