#pragma once
// Provider payouts to the company's bank account (Mollie settlements, Stripe payouts): their
// booking is proposed once the bank line of the payout is in the bank inbox.

#include <cstdint>
#include <optional>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bank/inbox.h"
#include "core/decimal.h"
#include "db/pool.h"
#include "integrations/config_records.h"
#include "integrations/error.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations::mollie {

// Bank account debit, provider balance credit; an issue instead of lines for a missing account.
// The texts name the provider ("Mollie", "Stripe").
SuggestedBooking build_settlement_suggestion(std::string_view external_id, std::string_view label,
                                             const core::Decimal& amount, std::string_view date,
                                             const MollieSettlementConfig& config,
                                             std::string_view provider = "Mollie");

// A paid payout as its draft reads it from the provider's object: Mollie's settlement
// (`reference`, `/amount/value`, `settledAt` else `createdAt`) or Stripe's payout
// (`statement_descriptor`, `amount` in minor units of its `currency`, `arrival_date`). An
// amount past the one bound on amounts is a Provider error naming the payout.
struct PaidPayout {
  std::string reference;
  std::string label;  // the second half of the draft's description
  std::string date;   // may be empty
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

// The bank inbox line of a payout: the line of the company, unbooked or booked (the oldest first),
// that holds the reference in its description (taken literally, letter case aside) and the
// amount within half a cent. An empty reference finds nothing; a failed read is a Storage error,
// never "no line" (a payout drafted without its line would leave the line to be booked again).
using PayoutLine = bank::PayoutLine;
std::expected<std::optional<PayoutLine>, IntegrationError> find_settlement_staging_line(
    db::Executor& ex, std::string_view company_id, std::string_view reference,
    const core::Decimal& amount);

// The bank inbox line of the company with that id as it stands now; none when there is none.
std::expected<std::optional<PayoutLine>, IntegrationError> payout_line(db::Executor& ex,
                                                                       std::string_view company_id,
                                                                       std::int64_t id);

// The draft of a payout whose bank line is in: booked from the bank inbox already, the draft
// says so (and confirming it books nothing); else the line is proposed on the provider balance
// account, never on revenue. A failed proposal is a Storage error.
std::expected<SuggestedBooking, IntegrationError> payout_draft(
    db::Executor& ex, std::string_view company_id, const PayoutLine& line,
    SuggestedBooking suggestion, const MollieSettlementConfig& config);

// The reasons text of a settlement matched by its bank reference.
std::string settlement_reasons(std::string_view reference);

// Turns each waiting payout of the integration (Mollie's settlement.paid, Stripe's payout.paid)
// whose bank line has arrived into a draft made with the integration's configuration `config` as
// it is now (its accounts go into the draft's `made_with`, as a sync's drafts carry them);
// answers how many. Only rows still waiting are moved; one booked already through another
// integration of the same provider account is stored without a draft, as a sync stores it.
std::expected<std::uint64_t, IntegrationError> match_waiting_settlements(
    db::Executor& ex, std::string_view company_id, std::string_view integration_id,
    const nlohmann::ordered_json& config);

// The same for every payment integration of the company that waits for payout lines, run once a
// bank statement's lines are staged (bank::register_after_staging); a failure is logged and
// waits for the next sync.
void match_staged_payouts(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::integrations::mollie
