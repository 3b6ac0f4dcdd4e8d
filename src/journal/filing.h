#pragma once
// Filing a booking by its date: the fiscal year and period it goes under are the company's own
// (its stored periods, from its own start month), never the calendar's, so that a company whose
// year starts in July books 1 November in period 5. Every writer that takes the period from the
// booking's date files through here; a booking whose body names its period keeps it.

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "journal/booking_service.h"
#include "journal/transaction.h"

namespace korvanta::journal {

// Sets the booking's fiscal year and period to the company's period of its date
// (periods::storage::period_of_date). Where no stored period holds the date, that fiscal year's
// periods are made first, in the caller's transaction when it holds one open.
core::Status file_by_date(db::Executor& ex, Transaction& tx);

// Files the booking by its date (file_by_date) and stores it (create_transaction) in one write
// transaction, or the caller's: a booking that is refused leaves no periods made for it behind.
// `tx` is filed in place, so that hooks holding it see the period it was stored under.
core::Result<std::int64_t> create_filed_transaction(
    db::Executor& ex, Transaction& tx, const InTransaction& before = {},
    const InTransaction& after = {}, std::vector<storage::AccountName>* accounts = nullptr,
    BaseAmounts base = BaseAmounts::Settle);

}  // namespace korvanta::journal
