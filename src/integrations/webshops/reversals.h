#pragma once
// A webshop refund's draft follows the order's sale: it reverses what the sale booked, can be
// confirmed only once the sale is booked, and is rejected with the sale.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "db/pool.h"
#include "integrations/config_records.h"
#include "integrations/suggestion.h"
#include "integrations/webshops/orders.h"

namespace korvanta::integrations::webshops {

// The event of a refund an order lists (its external id is the refund's own).
inline constexpr std::string_view kRefundEvent = "order.refund";
// The event of the sale of an order first read as refunded in part or in whole; the refunds
// stay on their own events ("order.refunded", "order.refund").
inline constexpr std::string_view kSaleEvent = "order.sale";
// A refund's draft whose sale is not booked yet.
inline constexpr std::string_view kSaleNotBooked = "integrations.draft.issue.sale_not_booked";
// A refund whose answer does not say what it paid back.
inline constexpr std::string_view kRefundNotItemised = "integrations.draft.issue.refund_not_itemised";

// Whether a provider is a webshop, whose refunds' drafts follow their sale.
bool is_shop(std::string_view provider);
// Whether an order in this status was paid and then paid back in part or in whole: a sale all
// the same ("partially_refunded", "refunded").
bool is_refunded_status(std::string_view status);

// An order object of a shop's answer as its provider reads it; none for another provider or an
// order without a usable id.
std::optional<WebshopOrder> read_order(std::string_view provider, const nlohmann::ordered_json& item);

// The integrations an order is looked up in: this one and every other of the company with the
// same provider and account mark (one deleted and made again with the same keys, or kept beside
// it), where the sale check finds an order's sale.
struct ShopScope {
  std::string_view company_id, provider, integration_id;
  std::optional<std::string_view> mark;
};

// The draft of a refund of the order (its event type and the refund's id), dated the refund's day: the whole sale reversed (its
// booked lines, or the sale draft's while it waits), what the refund itemises per rate, or, where
// the answer does not say, only the webshop account credited with the issue kRefundNotItemised.
// A sale that waits adds kSaleNotBooked; refunds of the order that together pass its total add
// kRefundExceedsPayment. `drafted_sale` is the sale drafted in the same read, for an order that
// has no stored one; the sale may be one booked through another integration of the scope. None
// where the order has no sale (never read as paid, or rejected) and where the refund has a
// reversal, waiting or booked, through another integration of the scope. A failed read is a
// Storage error: the refund is not stored without its draft.
std::expected<std::optional<SuggestedBooking>, IntegrationError> reversal_draft(
    db::Executor& ex, const ShopScope& scope, std::string_view event_type,
    const WebshopOrder& order, const ShopRefund& refund, const WebshopBookingConfig& config,
    const std::optional<SuggestedBooking>& drafted_sale);

// Books a webshop draft as it stands: gets the draft's suggestion text (none when it has none)
// and answers the booking's number.
using BookDraft = std::function<std::expected<std::int64_t, IntegrationError>(
    const std::optional<std::string>& suggestion)>;

// The confirmation of a webshop draft, the one place where it is brought to its sale, inside
// the caller's write transaction: a refund's draft is first followed (built from the booked
// sale, carrying kSaleNotBooked while the sale waits, even after an edit) and booked as it then
// stands, or rejected when its sale was rejected (answered none: the caller commits the
// rejection and books nothing), and Config "refund already has a booked reversal" where another
// integration of the scope booked one; a sale's draft whose order has a booked sale already is
// Config "order already has a booked sale" and books nothing; once a sale is booked, its refunds'
// drafts waiting for review are built from the booked lines in the same transaction.
std::expected<std::optional<std::int64_t>, IntegrationError> confirm_with_sale(
    db::Executor& tx, std::string_view company_id, std::string_view draft_id,
    const BookDraft& book);

// An edit of a draft, inside the caller's write transaction, is stored with what its sale then
// makes of it, as confirming follows it; a draft of another provider is left as it is.
core::Status follow_sale_in(db::Executor& tx, std::string_view company_id,
                            std::string_view draft_id);

// Rejects a draft still pending review and, where it is a webshop sale that leaves its order no
// other sale booked or waiting, the drafts of the order's refunds pending review in every
// integration of its scope, in one transaction; answers the
// rows changed for the draft itself.
core::Result<std::int64_t> reject_with_reversals(db::Pool& pool, std::string_view draft_id,
                                                 std::string_view company_id);

}  // namespace korvanta::integrations::webshops
