#pragma once
// The recap of changes: per user and company, what happened since the user last dismissed the
// recap. The mark (user_recap_state.last_seen_at) moves only when the user dismisses it.

#include <cstdint>
#include <string_view>

#include "audit/records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// The user id that callers without a session user share.
inline constexpr std::string_view kUnknownUser = "unknown";

// The first call of a user in a company sets the mark to now (a failure to store it is
// ignored, so the next call is again a first visit) and answers the empty first-visit recap.
// Later calls count bank lines imported and booked, mailbox messages, bookings outside bank
// journals and other audit entries stamped strictly after the mark; only counts above zero
// are listed. Reading the mark fails: a Storage error.
core::Result<Recap> get_recap(db::Executor& db, std::string_view company_id,
                              std::string_view user_id);

// The newest 100 audit entries after the mark that no counter of its own covers; empty when
// the user has no mark yet (and no mark is made).
core::Result<ChangeList> list_changes(db::Executor& db, std::string_view company_id,
                                      std::string_view user_id);

// Moves the mark to now, making it when there is none.
core::Status mark_seen(db::Executor& db, std::string_view company_id, std::string_view user_id);

}  // namespace korvanta::audit
