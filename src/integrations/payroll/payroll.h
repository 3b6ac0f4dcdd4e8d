#pragma once
// What the payroll providers share: the totals of one payroll month, the month to fetch next,
// the reading of amounts, the wage journal built from the totals and the storing of the month
// as one draft event. Each provider adds its own requests and answer reading.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/config_records.h"
#include "integrations/provider.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations::payroll {

struct PayrollTotals {
  core::Decimal gross_wages;
  core::Decimal employer_social_charges;
  core::Decimal employer_pension;
  core::Decimal holiday_allowance_accrual;
  core::Decimal wage_tax;
  core::Decimal pension_total;
  core::Decimal net_wages;
  std::int32_t year = 0;
  std::uint32_t employee_count = 0;
  std::uint8_t month = 1;
  // The first amount the answer holds but that does not read (kept at 0 above): the month is
  // not stored at 0, its sync stops naming it.
  std::optional<std::string> unread_amount;
};

// A payroll month; its cursor text is "2024-05".
struct Period {
  std::int32_t year = 0;
  std::uint32_t month = 1;
  std::string text() const;
  bool operator==(const Period&) const = default;
};

inline constexpr std::string_view kPeriodNotAvailable = "integrations.payroll.period_not_available";

PayrollBookingConfig default_account_codes();
// The accounts of the configuration; every default code when it cannot be read at all.
PayrollBookingConfig read_booking_config(const SyncContext& ctx);

// The month after the cursor when it reads as year-month, else the month before `today`'s.
Period next_period(std::optional<std::string_view> cursor, std::int32_t today_year,
                   std::uint32_t today_month);
// The same against today's local date.
Period next_period(std::optional<std::string_view> cursor);

// Last day of the month; 28 for a month outside 1 to 12.
unsigned last_day(std::int32_t year, unsigned month);

// An amount member: a text holding a decimal alone, or a JSON number (exact integers, the
// shortest round-trip text of a double); 0 for anything else.
core::Decimal read_decimal(const nlohmann::ordered_json& object, std::string_view member);
// Whether the member is absent (or null), or present and read whole by read_decimal.
bool amount_reads(const nlohmann::ordered_json& object, std::string_view member);
// A member that is a JSON integer of 0 or more fitting 32 bits; 0 otherwise.
std::uint32_t read_count(const nlohmann::ordered_json& object, std::string_view member);

// Adds the line unless both amounts are zero.
void push_line(std::vector<SuggestedLine>& lines, const std::string& account,
               const core::Decimal& debit, const core::Decimal& credit, std::string text);

SuggestedBooking build_wage_journal(const PayrollTotals& totals, const PayrollBookingConfig& accounts,
                                    std::string_view provider);

// Stores the month as one "payroll.monthly" draft (once per administration and month) and
// answers the outcome that moves the cursor to the month.
std::expected<SyncResult, IntegrationError> store_month_event(
    const SyncContext& ctx, std::string_view provider, std::string_view administration,
    const Period& period, const PayrollTotals& totals, const PayrollBookingConfig& accounts,
    std::string payload);

// The outcome of a month the service has no payroll for yet: nothing stored, cursor kept.
SyncResult period_not_available(const SyncContext& ctx);

// The nine account fields of the wage journal, with or without their help keys.
std::vector<FieldSpec> account_fields(bool with_help);

}  // namespace korvanta::integrations::payroll

namespace korvanta::integrations {
struct BearerSession;
}

namespace korvanta::integrations::payroll {

// GET of a month's totals over a bearer key, the body parsed as JSON; none when the service
// answers 404 (the month has no payroll yet). Another status outside 2xx is the client's
// status error, "parse JSON: {}" a body that does not parse.
std::expected<std::optional<nlohmann::ordered_json>, IntegrationError> fetch_month(
    const BearerSession& session, const std::string& endpoint, const std::string& target);

}  // namespace korvanta::integrations::payroll
