#pragma once
// What the webshop providers share: when an order counts as paid, the suggested sales booking
// of a paid order, and the change cursor that makes a later run read orders changed since.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <vector>

#include "core/decimal.h"
#include "db/pool.h"
#include "integrations/error.h"
#include "integrations/config_records.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations::webshops {

// What an order holds at one VAT rate (percent): the amount before VAT and the VAT.
struct TaxPart {
  core::Decimal rate;
  core::Decimal net;
  core::Decimal tax;
  bool operator==(const TaxPart&) const = default;
};

// One refund an order's answer lists. `whole` where it paid back the whole order; `parts` per
// rate where the answer itemises what it paid back; neither where the answer does not say.
struct ShopRefund {
  std::string id;
  std::string date;  // may be empty: the order's change is its date then
  core::Decimal amount;
  bool whole = false;
  std::optional<std::vector<TaxPart>> parts;
};

// One order as a webshop provider read it from the shop's answer.
struct WebshopOrder {
  std::string external_id;
  std::string number;
  std::string created_at;
  std::string status;
  std::optional<std::string> customer;
  core::Decimal total;
  core::Decimal tax;
  // Per rate, highest first, where the shop's answer tells them apart; empty where it does not.
  std::vector<TaxPart> parts;
  // The order's lines the parts were read from (items, shipping, fees): each may have been
  // rounded by the shop, so the parts may miss the total by up to a cent per line.
  std::size_t line_count = 0;
  std::vector<ShopRefund> refunds;
  // The member of the order's total or tax that was missing or did not read exactly; a sync
  // stops at such an order rather than book it at 0.
  std::optional<std::string> unread_amount;
};

// Adds the amounts of a line to the part of its rate.
void add_to_part(std::vector<TaxPart>& parts, const core::Decimal& rate, const core::Decimal& net,
                 const core::Decimal& tax);

// "paid", "processing", "completed" or "fulfilled", ASCII letters in any case.
bool is_paid_status(std::string_view status);

// The issue of an order whose parts do not add up to its total; ":" and the total less the
// parts follow it.
inline constexpr std::string_view kOrderTotalMismatch =
    "integrations.draft.issue.order_total_mismatch";

// The sales booking of a paid order: the total on the webshop account, then per rate the
// revenue on the revenue account of that rate (`revenue_<rate>_account_id`, else the revenue
// account the company's VAT box mapping gives the rate, else `default_revenue_account_id`) and
// the VAT on the to-pay account of the company's VAT code of that rate. Parts that miss the
// total by at most a cent per line leave the difference on the largest revenue line; a larger
// difference is the issue kOrderTotalMismatch. An order without parts books its revenue on
// `default_revenue_account_id` (an order without tax on `revenue_0_account_id` where that is
// configured) and its VAT on `vat_account_id`. A rate whose VAT has no account keeps the other
// lines and names the VAT in `vat_not_booked`. A failed read of the company's accounts or codes
// is a Storage error, never another account.
std::expected<SuggestedBooking, IntegrationError> build_order_suggestion(
    db::Executor& ex, std::string_view company_id, const WebshopOrder& order,
    const WebshopBookingConfig& config);

// The booking of what a refund paid back, per rate, on the accounts the order's sale books them
// on: the revenue and VAT of each part debited, the webshop account credited with their sum.
std::expected<SuggestedBooking, IntegrationError> build_refund_suggestion(
    db::Executor& ex, std::string_view company_id, const std::vector<TaxPart>& refunded,
    std::string date, const std::string& number, const WebshopBookingConfig& config);

// The booking that undoes a booked sale: its lines with debit and credit swapped.
SuggestedBooking reverse_suggestion(const SuggestedBooking& sale, std::string date,
                                   std::string description);

// A member that is a text holding a decimal, else 0 (a JSON number included).
core::Decimal decimal_text(const nlohmann::ordered_json& object, const char* name);
// The order's total or tax from `name`, which must be a text that reads exactly: otherwise the
// order keeps the member's name in `unread_amount` and the amount reads 0.
core::Decimal order_amount(const nlohmann::ordered_json& object, const char* name,
                           WebshopOrder& order);

// The run's cursor "modified:<UTC time>": orders are read again from the latest modification
// seen minus a minute, so a status change made while a run read its pages is not missed.
inline constexpr std::string_view kCursorPrefix = "modified:";

// The UTC time of a stored cursor; none for no cursor or one of another form.
std::optional<std::string> cursor_time(std::optional<std::string_view> cursor);

// The latest modification time of one run, in seconds since the epoch.
class ChangeCursor {
 public:
  // Reads an ISO 8601 time ("2024-07-01T10:00:00", with "Z", an offset or none for UTC). A
  // time whose cursor would fall outside the years 0000 to 9999 is passed over: such a cursor
  // could not be read back.
  void see(std::string_view timestamp);
  // The new cursor; the run's previous one when no time was read.
  std::optional<std::string> result(std::optional<std::string_view> previous) const;

 private:
  std::optional<std::int64_t> latest_;
};

// Seconds since the epoch of an ISO 8601 time; a time without offset is UTC.
std::optional<std::int64_t> parse_utc_seconds(std::string_view timestamp);

}  // namespace korvanta::integrations::webshops
