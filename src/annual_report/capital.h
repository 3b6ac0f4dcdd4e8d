#pragma once
// The partners' capital mutations of a fiscal year: per stakeholder the opening balance of its
// capital and current accounts, the year's withdrawals and contributions, the fixed interest
// and its share of the year's result. Read only; nothing is booked here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace korvanta::profit_shares {

// The year's movements on a partner's accounts. Opening lines are those of period 0 or of a
// journal of type "Opening".
struct Movements {
  core::Decimal opening_balance;  // credits minus debits of the opening lines
  core::Decimal withdrawals;      // debits of the other lines
  core::Decimal contributions;    // credits of the other lines
};

// "?3" up to "?{end + 2}": end - start texts, none when end <= start.
std::vector<std::string> numbered_placeholders(std::int64_t start, std::int64_t end);

// Posted lines of the year on the given accounts (one or more; an id given twice counts once).
// Amounts that do not parse count as 0.
core::Result<Movements> account_movements(db::Executor& ex, std::string_view company,
                                          std::int32_t fiscal_year,
                                          const std::vector<std::string>& account_ids);

// The answer of GET /capital-mutations, written member by member.
core::Result<std::string> capital_mutations(db::Executor& ex, std::string_view company,
                                            std::int32_t fiscal_year);

}  // namespace korvanta::profit_shares

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::CapitalMutationsQuery> = json::record(
    "CapitalMutationsQuery",
    json::opt(&annual_report::CapitalMutationsQuery::company_id, "company_id"),
    json::req(&annual_report::CapitalMutationsQuery::fiscal_year, "fiscal_year"));
}  // namespace korvanta
