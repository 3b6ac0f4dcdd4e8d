#pragma once
// Refunds of the payment providers, read from their own lists: one event per refund and status
// under the refund's own id; a refund that is done gets a draft dated its own day that reverses
// the sale of its payment for the refund's share.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/config_records.h"
#include "integrations/payments/events.h"
#include "integrations/payments/matching.h"
#include "integrations/provider.h"

namespace korvanta::integrations::refunds {

// The provider's one stored cursor holds both lists' cursors: the payments' as it always stood,
// then "|refunds:" and the refunds' once refunds have been read.
struct Cursors {
  std::optional<std::string> payments, refunds;
};
Cursors split_cursor(std::optional<std::string_view> stored);
std::optional<std::string> join_cursor(const std::optional<std::string>& payments,
                                       const std::optional<std::string>& refunds);

// A refund as a provider's list gives it.
struct Refund {
  std::string id;
  std::string payment_id;  // the payment (Mollie) or charge (Stripe) it pays back
  std::string status;
  std::string payload;
  std::string created;  // RFC 3339; its date is the draft's
  core::Decimal amount;
};

// The payment a refund pays back, read from the payment object stored with its event; the
// match is the one its draft was made with (matching it again would find its own booking).
// An amount in it past the one bound on amounts is a Provider error.
using SaleReader = std::function<std::expected<PaymentForBooking, IntegrationError>(
    const std::string& payment_payload)>;

struct RefundSource {
  std::string_view provider;
  // The event types under which a paid payment is stored ("payment.paid" …).
  std::vector<std::string_view> paid_events;
  // Whether a status is the refund's end: done, or failed for good.
  std::function<bool(std::string_view)> done, final;
  // The JSON path of a refund object's payment id ("$.paymentId"), and its amount as the sync
  // reads it: the refunds of one payment stored before are summed with it.
  std::string_view payment_path;
  std::function<core::Decimal(const nlohmann::ordered_json& refund)> amount_of;
};

// The refunds drafted in this run, per payment: refund id -> amount. Those of the run's pages are
// not stored yet when the next refund of the same payment is drafted.
using RefundTally = std::map<std::string, std::map<std::string, core::Decimal>>;


// The event of one refund, or none while its payment is not stored (it is read again at the next
// run). A refund that is done is drafted unless its payment's refunds were drafted in one draft
// before refunds were read on their own (event "payment.refunded"): it then carries the reason
// "match.reason.refund_drafted_with_payment" naming that draft. Refund drafts carry no
// confidence, so no automatic confirmation books them. A refund that takes the refunds of its
// payment (those stored done by earlier runs and those drafted in this run, `tally`) past what the
// payment paid carries kRefundExceedsPayment with the part of it that is over, and is refused at
// confirmation like any issue; a drafted refund is added to `tally`.
std::expected<std::optional<EventRow>, IntegrationError> refund_row(
    const SyncContext& ctx, const RefundSource& source, const Refund& refund,
    const MollieBookingConfig& booking, RefundTally& tally, const SaleReader& sale);

}  // namespace korvanta::integrations::refunds
