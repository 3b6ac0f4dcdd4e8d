#pragma once
// The proposed booking of an integration draft, stored as JSON text in
// integration_events.suggested_lines_json and read from the draft update body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "json/record.h"

namespace korvanta::integrations {

struct SuggestedLine {
  std::string account_id;
  core::Decimal debit;
  core::Decimal credit;  // used when debit is not above zero
  std::string description;
  std::optional<std::string> relation_id;
  std::optional<std::string> matched_transaction_id;
  // The open item the line settles, as the invoice booked it; without it a line that names a
  // matched transaction books that transaction's id as its invoice reference.
  std::optional<std::string> invoice_ref;
  bool operator==(const SuggestedLine&) const = default;
};

// VAT a draft could not book for want of the sales VAT code (or VAT account) of its rate: the
// amount and, where known, the rate, so that whoever mends the draft sees what is left to book.
struct VatNotBooked {
  std::optional<core::Decimal> rate;
  core::Decimal amount;
  bool operator==(const VatNotBooked&) const = default;
};

struct SuggestedBooking {
  std::string date;  // "%Y-%m-%d", read as a date only when the draft is confirmed
  std::string description;
  std::vector<SuggestedLine> lines;
  std::vector<std::string> issues;  // i18n keys of what stops confirmation
  std::optional<std::vector<VatNotBooked>> vat_not_booked = std::nullopt;
  bool operator==(const SuggestedBooking&) const = default;
};

// What a stored draft carries beside its suggestion, as members the suggestion's reader passes
// over: the accounts of the configuration it was made with ("made_with", member -> account, a
// JSON object text) and the bank inbox line a payout draft books ("bank_line").
struct DraftLinks {
  std::optional<std::string> made_with;
  std::optional<std::int64_t> bank_line;
};
// The stored text with the links added.
std::string with_links(std::string suggestion_json, const DraftLinks& links);
// The links of a stored text; none where it has none.
DraftLinks draft_links(std::string_view stored);

// The compact JSON text stored in suggested_lines_json.
std::string suggestion_to_json(const SuggestedBooking& suggestion);
// A stored text read back; none when it is not a readable suggestion.
std::optional<SuggestedBooking> read_suggestion(std::string_view text);

// A refund that, with the refunds of its payment or order before it, pays back more than was
// paid (a wrong or forged answer) carries this issue, ":" and the part of it that is over, so no
// confirmation books it until someone puts it right.
inline constexpr std::string_view kRefundExceedsPayment =
    "integrations.draft.issue.refund_exceeds_payment";
// The issue of a refund of `amount` after `before` was paid back of `paid`; none within it.
std::optional<std::string> refund_exceeds_issue(const core::Decimal& before,
                                                const core::Decimal& amount,
                                                const core::Decimal& paid);

}  // namespace korvanta::integrations

namespace korvanta {
template <>
inline constexpr auto json::schema<integrations::SuggestedLine> = json::record(
    "SuggestedLine", json::req(&integrations::SuggestedLine::account_id, "account_id"),
    json::req(&integrations::SuggestedLine::debit, "debit"),
    json::req(&integrations::SuggestedLine::credit, "credit"),
    json::req(&integrations::SuggestedLine::description, "description"),
    json::opt(&integrations::SuggestedLine::relation_id, "relation_id").omit(),
    json::opt(&integrations::SuggestedLine::matched_transaction_id, "matched_transaction_id")
        .omit(),
    json::opt_tail(&integrations::SuggestedLine::invoice_ref, "invoice_ref").omit());
template <>
inline constexpr auto json::schema<integrations::VatNotBooked> = json::record(
    "VatNotBooked", json::opt(&integrations::VatNotBooked::rate, "rate").omit(),
    json::req(&integrations::VatNotBooked::amount, "amount"));
template <>
inline constexpr auto json::schema<integrations::SuggestedBooking> =
    json::record("SuggestedBooking", json::req(&integrations::SuggestedBooking::date, "date"),
                 json::req(&integrations::SuggestedBooking::description, "description"),
                 json::req(&integrations::SuggestedBooking::lines, "lines"),
                 json::req(&integrations::SuggestedBooking::issues, "issues"),
                 json::opt_tail(&integrations::SuggestedBooking::vat_not_booked, "vat_not_booked")
                     .omit());
}  // namespace korvanta
