#pragma once
// The demo data set: a small sample administration (accounts, journals, relations, nine
// bookings over the current year and one monthly template) to try the system out with.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::companies {

struct SeedAnswer {
  std::string status = "seeded";
  std::string company_id;
  std::int64_t accounts = 0, journals = 0, relations = 0, transactions = 0, templates = 0;
};

// Master data where missing, then the nine bookings through the booking service (validated and
// numbered as any booking), then the company's own template where it has none. `wipe_existing`
// first removes the company's bookings, templates, relations, journals and accounts. `today`
// (UTC) gives the year of the bookings and the template's first run.
core::Result<SeedAnswer> load_demo(const db::Pool& pool, std::string_view company,
                                   bool wipe_existing, const core::Date& today);

}  // namespace korvanta::companies

namespace korvanta {
template <>
inline constexpr auto json::schema<companies::SeedAnswer> = json::record(
    "SeedAnswer", json::req(&companies::SeedAnswer::status, "status"),
    json::req(&companies::SeedAnswer::company_id, "company_id"),
    json::req(&companies::SeedAnswer::accounts, "accounts"),
    json::req(&companies::SeedAnswer::journals, "journals"),
    json::req(&companies::SeedAnswer::relations, "relations"),
    json::req(&companies::SeedAnswer::transactions, "transactions"),
    json::req(&companies::SeedAnswer::templates, "templates"));
}  // namespace korvanta
