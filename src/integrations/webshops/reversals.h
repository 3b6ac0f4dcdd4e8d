#pragma once
// A webshop refund's draft follows the order's sale: it reverses what the sale booked, can be
// confirmed only once the sale is booked, and is rejected with the sale.

#include <cstdint>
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
// A refund's draft whose sale is not booked yet.
inline constexpr std::string_view kSaleNotBooked = "integrations.draft.issue.sale_not_booked";
// A refund whose answer does not say what it paid back.
inline constexpr std::string_view kRefundNotItemised = "integrations.draft.issue.refund_not_itemised";

// Whether a provider is a webshop, whose refunds' drafts follow their sale.
bool is_shop(std::string_view provider);

// An order object of a shop's answer as its provider reads it; none for another provider or an
// order without a usable id.
std::optional<WebshopOrder> read_order(std::string_view provider, const nlohmann::ordered_json& item);

// The draft of a refund of the order, dated the refund's day: the whole sale reversed (its
// booked lines, or the sale draft's while it waits), what the refund itemises per rate, or, where
// the answer does not say, only the webshop account credited with the issue kRefundNotItemised.
// A sale that waits adds kSaleNotBooked. None where the order has no sale: never read as paid,
// or rejected. A failed read is a Storage error: the refund is not stored without its draft.
std::expected<std::optional<SuggestedBooking>, IntegrationError> reversal_draft(
    db::Executor& ex, std::string_view integration_id, std::string_view company_id,
    const WebshopOrder& order, const ShopRefund& refund, const WebshopBookingConfig& config);

// Before a draft is confirmed, and after: a refund's draft whose sale is booked since is built
// again from the booked sale (edits by hand are kept once the sale is booked and the draft
// carries no kSaleNotBooked); one whose sale still waits carries kSaleNotBooked again, even
// after an edit; one whose sale was rejected is rejected. For a sale's draft, each of its
// refunds' drafts waiting for review is followed so. Anything else is left as it is.
core::Status follow_sale(db::Pool& pool, std::string_view company_id, std::string_view draft_id);
// The same inside the caller's write transaction (an edit of the draft is stored with what its
// sale then makes of it); a draft of another provider is left as it is.
core::Status follow_sale_in(db::Executor& tx, std::string_view company_id,
                            std::string_view draft_id);

// Rejects a draft still pending review and, where it is a webshop sale that leaves its order no
// other sale, the drafts of the order's refunds pending review, in one transaction; answers the
// rows changed for the draft itself.
core::Result<std::int64_t> reject_with_reversals(db::Pool& pool, std::string_view draft_id,
                                                 std::string_view company_id);

}  // namespace korvanta::integrations::webshops
