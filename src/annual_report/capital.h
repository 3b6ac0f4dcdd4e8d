#pragma once
// The partners' capital mutations of a fiscal year: per stakeholder the opening balance of its
// capital and current accounts, the year's withdrawals and contributions, the fixed interest
// and its share of the year's result. Read only; nothing is booked here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/data_records.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::annual_report {

struct CapitalMutationsQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
};

}  // namespace korvanta::annual_report

namespace korvanta::annual_report::profit_shares {

// The year's movements on a partner's accounts. Opening lines are those of period 0 or of a
// journal of type "Opening".
struct Movements {
  core::Decimal opening_balance;  // credits minus debits of the opening lines
  core::Decimal withdrawals;      // debits of the other lines
  core::Decimal contributions;    // credits of the other lines
};

// Posted lines of the year on the given accounts (one or more; an id given twice counts once).
// Amounts that do not parse count as 0.
core::Result<Movements> account_movements(db::Executor& ex, std::string_view company,
                                          std::int32_t fiscal_year,
                                          const std::vector<std::string>& account_ids);

// The answer of GET /capital-mutations, written member by member.
core::Result<std::string> capital_mutations(db::Executor& ex, std::string_view company,
                                            std::int32_t fiscal_year);

struct BookingCaller {
  // Who asks for the booking (an API key's user too): the one its approval requests name, who
  // may not decide them.
  std::optional<std::string> requested_by;
};

// Sets a partner's opening balance of the year to the target: books the difference on 1 January
// in the opening journal between the target (or capital) account and the offset account. The
// answer, "no-op" or "booked", as JSON text. The booking passes the approval gate.
core::Result<std::string> book_capital_correction(db::Pool& pool, std::string_view company,
                                                  const annual_report::BookCorrectionBody& body,
                                                  const BookingCaller& caller);
// Books a stock mutation against cost of sales in the memorial journal: the amount given, or
// the difference between the target and the stock account's balance of the year.
core::Result<std::string> book_stock_mutation(db::Pool& pool, std::string_view company,
                                              const annual_report::BookVoorraadMutationBody& body,
                                              const BookingCaller& caller);

}  // namespace korvanta::annual_report::profit_shares

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::CapitalMutationsQuery> = json::record(
    "CapitalMutationsQuery",
    json::opt(&annual_report::CapitalMutationsQuery::company_id, "company_id"),
    json::req(&annual_report::CapitalMutationsQuery::fiscal_year, "fiscal_year"));
}  // namespace korvanta
