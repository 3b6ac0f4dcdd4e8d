#pragma once
// Turning a draft (an integration event waiting in "pending_review") into a booking, by a
// person through the confirm route or by a sync run's auto-confirm.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "integrations/config_records.h"
#include "integrations/error.h"
#include "integrations/suggestion.h"
#include "journal/transaction.h"

namespace korvanta::integrations::confirm {

struct Confirmed {
  std::string draft_id;
  std::int64_t transaction_id = 0;
};

struct ConfirmRequest {
  std::string_view draft_id;
  std::string_view company_id;
  // Overrides the integration's sync journal; the route only.
  std::optional<std::string_view> journal_id;
  // Set by auto-confirm: the draft ends "auto_booked" instead of "confirmed".
  bool automatic = false;
  // The person the booking is made for (approval requests); none for auto-confirm.
  std::optional<std::string_view> requested_by;
};

// Books the draft's suggestion in one write transaction, from the draft's first read to its move
// out of "pending_review", with the approval gate: either all of it is stored or nothing. A
// draft no longer pending review (another confirmation took it) is Config "draft not in
// pending_review state" and books nothing. A webshop draft is brought to its sale in the same
// transaction (webshops::confirm_with_sale). Approvers are mailed once it has committed.
std::expected<Confirmed, IntegrationError> confirm_draft(db::Pool& pool,
                                                         const ConfirmRequest& request);

// Lines that name an account of the configuration a draft was made with (`made_with`, member ->
// account) take the account that member names in `current`; lines edited by hand to another
// account are kept.
void follow_configuration(SuggestedBooking& suggestion, std::string_view made_with,
                          std::string_view current);

// One booking line of a suggestion line; Config "zero-amount line" when neither side is above
// zero. A line with both sides above zero is a debit line.
std::expected<journal::TransactionLine, IntegrationError> to_booking_line(const SuggestedLine& line,
                                                                          std::int64_t position,
                                                                          core::Date date);

// The integration error of a booking the booking service refused.
IntegrationError map_journal_error(const core::DomainError& error);

// The integration's configured auto-confirm mode, read leniently: anything but exactly
// "green_only" or "always" is never.
AutoConfirmMode auto_confirm_mode_of(std::string_view config_json);

// Books the integration's pending drafts that its mode admits ("high" first, then "medium",
// then "low"); answers how many were booked. Never fails: a draft that cannot be booked is
// logged and stays pending.
std::uint64_t auto_confirm_pending(db::Pool& pool, std::string_view company_id,
                                   std::string_view integration_id);

}  // namespace korvanta::integrations::confirm
