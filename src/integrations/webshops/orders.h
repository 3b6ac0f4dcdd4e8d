#pragma once
// What the webshop providers share: when an order counts as paid, the suggested sales booking
// of a paid order, and the change cursor that makes a later run read orders changed since.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/config_records.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations::webshops {

// One order as a webshop provider read it from the shop's answer.
struct WebshopOrder {
  std::string external_id;
  std::string number;
  std::string created_at;
  std::string status;
  std::optional<std::string> customer;
  core::Decimal total;
  core::Decimal tax;
};

// "paid", "processing", "completed" or "fulfilled", ASCII letters in any case.
bool is_paid_status(std::string_view status);

// The sales booking of a paid order: the total on the webshop account, revenue and VAT.
SuggestedBooking build_order_suggestion(const WebshopOrder& order,
                                        const WebshopBookingConfig& config);

// A member that is a text holding a decimal, else 0 (a JSON number included).
core::Decimal decimal_text(const nlohmann::ordered_json& object, const char* name);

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
