/*
 * Works out which payroll month is due, reads amounts and counts from JSON, and turns a month's
 * totals into a suggested wage journal stored as one event for review. A provider takes a period
 * from next_period, fetches and fills the totals, then calls store_month_event, which checks the
 * amounts before it builds and inserts anything. The cursor ties the runs together: it is the text
 * of the last month stored, moves on only after the insert succeeded, and is kept when the service
 * has no payroll for the month yet.
 */
#include "integrations/payroll/payroll.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "integrations/catalog.h"
#include "integrations/payments/events.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::payroll {

namespace {

using json = nlohmann::ordered_json;

// A whole number of the type, with an optional leading '+' (and '-' where allowed).
template <class T>
std::optional<T> read_int(std::string_view text) {
  // std::from_chars does not accept a plus sign, so one is removed first; a second one is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters and values too large for the type both give none: "05" reads as 5, "5a"
  // does not read.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The month is padded to two digits and next_period reads the same form back, so the two must
// change together.
std::string Period::text() const { return fmt::format("{}-{:02}", year, month); }

PayrollBookingConfig default_account_codes() { return PayrollBookingConfig{}; }

PayrollBookingConfig read_booking_config(const SyncContext& ctx) {
  // A configuration that does not read gives the record's defaults, which are the default codes.
  return read_config<PayrollBookingConfig>(ctx.integration_id, ctx.config).value;
}

// Takes today as arguments, so the result depends on nothing else. "2024-05" gives June 2024 and
// "2024-12" gives January 2025. A cursor that does not read, such as "2024-13", counts as no
// cursor.
Period next_period(std::optional<std::string_view> cursor, std::int32_t today_year,
                   std::uint32_t today_month) {
  if (cursor) {
    auto dash = cursor->find('-', 1);  // a leading '-' belongs to the year
    if (dash != std::string_view::npos) {
      auto year = read_int<std::int32_t>(cursor->substr(0, dash));
      auto rest = cursor->substr(dash + 1);
      // A second dash means more than year and month: "2024-05-01" is not cut down to May but
      // falls through to the month before today's.
      auto month = rest.find('-') == std::string_view::npos ? read_int<std::uint32_t>(rest)
                                                            : std::nullopt;
      if (year && month && *month >= 1 && *month <= 12) {
        if (*month == 12) return {*year + 1, 1};
        return {*year, *month + 1};
      }
    }
  }
  // In January the previous month is December of the year before: January 2025 gives December
  // 2024.
  if (today_month <= 1) return {today_year - 1, 12};
  return {today_year, today_month - 1};
}

Period next_period(std::optional<std::string_view> cursor) {
  const core::Date today = core::today_local();
  return next_period(cursor, today.year(), today.month());
}

unsigned last_day(std::int32_t year, unsigned month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    // Gregorian leap years: 2024 and 2000 give 29, 1900 gives 28.
    case 2: return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    default: return 28;
  }
}

// Absent, unreadable and true zero all come back as 0. A caller that must tell them apart has to
// ask amount_reads about the same member.
core::Decimal read_decimal(const json& object, std::string_view member) {
  if (!object.is_object()) return core::Decimal{0};
  auto it = object.find(member);
  if (it == object.end()) return core::Decimal{0};
  if (it->is_string()) {
    auto d = core::Decimal::parse(it->get_ref<const std::string&>());
    return d ? *d : core::Decimal{0};
  }
  if (it->is_number()) {
    // Integers are written exactly; a double as its shortest text that reads back the same.
    auto d = core::Decimal::parse_json_text(it->dump());
    return d ? *d : core::Decimal{0};
  }
  return core::Decimal{0};
}

// Tells a harmless 0 of read_decimal from one that hides a bad value. An absent or null member
// passes, while a boolean, array or object fails, as does a text or number that is not read
// exactly.
bool amount_reads(const json& object, std::string_view member) {
  if (!object.is_object()) return true;
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_string())
    return exact_decimal(it->get_ref<const std::string&>()).has_value();
  if (it->is_number())
    return exact_json_decimal(it->dump()).has_value();
  return false;
}

std::uint32_t read_count(const json& object, std::string_view member) {
  if (!object.is_object()) return 0;
  auto it = object.find(member);
  if (it == object.end()) return 0;
  // Unsigned values are tested first because is_number_integer is true for them as well; the
  // second branch is left with signed ones. 4294967295 is kept, 4294967296 gives 0, and so does
  // 5.0, which JSON holds as a double.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 0;
  }
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v)
                                                                    : 0;
  }
  return 0;
}

void push_line(std::vector<SuggestedLine>& lines, const std::string& account,
               const core::Decimal& debit, const core::Decimal& credit, std::string text) {
  if (debit.is_zero() && credit.is_zero()) return;
  lines.push_back({account, debit, credit, std::move(text), std::nullopt, std::nullopt, std::nullopt});
}

// Costs go on the debit side, amounts still to be paid or reserved on the credit side. Social
// charges and holiday allowance stand on both sides and cancel out, so the entry balances when
// gross wages plus employer pension equal wage tax, total pension and net wages. With 3000 + 200
// against 700 + 300 + 2200, both come to 3200.
SuggestedBooking build_wage_journal(const PayrollTotals& t, const PayrollBookingConfig& a,
                                    std::string_view provider) {
  SuggestedBooking out;
  // Dated on the last day of the payroll month, so February 2024 gives 2024-02-29. The totals must
  // carry their year and month by now.
  out.date = fmt::format("{:04}-{:02}-{:02}", t.year, t.month, last_day(t.year, t.month));
  out.description = fmt::format("Loonjournaal {} {:02}/{:04} ({} werknemers)", provider, t.month,
                                t.year, t.employee_count);
  const core::Decimal zero{0};
  auto& l = out.lines;
  push_line(l, a.bruto_loon_account_id, t.gross_wages, zero, "Brutoloon");
  push_line(l, a.sociale_lasten_kosten_account_id, t.employer_social_charges, zero,
            "Sociale lasten werkgever");
  push_line(l, a.pensioen_kosten_account_id, t.employer_pension, zero, "Pensioenpremie werkgever");
  push_line(l, a.vakantiegeld_kosten_account_id, t.holiday_allowance_accrual, zero,
            "Reservering vakantiegeld");
  push_line(l, a.loonheffing_account_id, zero, t.wage_tax, "Loonheffing");
  push_line(l, a.pensioen_te_betalen_account_id, zero, t.pension_total, "Pensioen te betalen");
  push_line(l, a.netto_te_betalen_account_id, zero, t.net_wages, "Netto loon te betalen");
  push_line(l, a.vakantiegeld_reservering_account_id, zero, t.holiday_allowance_accrual,
            "Vakantiegeld reservering");
  push_line(l, a.sociale_lasten_te_betalen_account_id, zero, t.employer_social_charges,
            "Sociale lasten te betalen");
  return out;
}

std::expected<SyncResult, IntegrationError> store_month_event(
    const SyncContext& ctx, std::string_view provider, std::string_view administration,
    const Period& period, const PayrollTotals& totals, const PayrollBookingConfig& accounts,
    std::string payload) {
  EventRow row;
  // Built from administration and month alone, so fetching the same month again gives the same id:
  // administration 12 in May 2024 is "12-2024-05".
  row.external_id = fmt::format("{}-{}-{:02}", administration, period.year, period.month);
  // Comes first because the unread amount stands at 0 in the totals and would pass the bound check
  // below. The error carries no cursor, and nothing has been stored.
  if (totals.unread_amount)
    return std::unexpected(IntegrationError::provider_object(
        row.external_id, "does_not_read",
        std::string(provider) + " payroll month " + row.external_id + ": " + *totals.unread_amount +
            " does not read as an amount"));
  // Past the one bound on amounts the month is not stored and the cursor stays on it.
  for (const core::Decimal* amount :
       {&totals.gross_wages, &totals.employer_social_charges, &totals.employer_pension,
        &totals.holiday_allowance_accrual, &totals.wage_tax, &totals.pension_total,
        &totals.net_wages})
    if (auto bounded = bounded_provider_amount(
            *amount, row.external_id, std::string(provider) + " payroll month " + row.external_id);
        !bounded)
      return std::unexpected(bounded.error());
  row.event_type = "payroll.monthly";
  row.payload = std::move(payload);
  // The suggestion is built only after the checks, so it never holds an amount that was refused.
  row.suggestion = suggestion_to_json(build_wage_journal(totals, accounts, provider));
  row.status = "pending_review";
  SyncResult result;
  if (auto ok = insert_page(ctx, provider, {row}, result); !ok) return std::unexpected(ok.error());
  // A month stored before still moves the cursor on: it is never asked for again.
  result.new_cursor = period.text();
  return result;
}

SyncResult period_not_available(const SyncContext& ctx) {
  SyncResult result;
  // Hands the old cursor back unchanged. Without one, the next run again starts from the month
  // before its own date.
  if (ctx.last_cursor) result.new_cursor = std::string(*ctx.last_cursor);
  result.note = std::string(kPeriodNotAvailable);
  return result;
}

std::vector<FieldSpec> account_fields(bool with_help) {
  // A copy of the catalog's list, so the changes below stay with this caller.
  auto fields = catalog::payroll_account_fields();
  for (auto& f : fields) {
    f.required = true;
    if (!with_help) f.help_key.reset();
  }
  return fields;
}

}  // namespace korvanta::integrations::payroll

namespace korvanta::integrations::payroll {

std::expected<std::optional<nlohmann::ordered_json>, IntegrationError> fetch_month(
    const BearerSession& session, const std::string& endpoint, const std::string& target) {
  auto answer = session.client.exchange({"GET", endpoint, target, session.auth(), {}});
  if (!answer) return std::unexpected(answer.error());
  // Tested before the general status check, which would turn it into an error. The caller gets a
  // success holding an empty optional, to be told apart from a failed request.
  if (answer->status == 404) return std::optional<nlohmann::ordered_json>();
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(session.client.status_error(endpoint, *answer));
  auto body = parse_json_body(answer->body, endpoint);
  if (!body) return std::unexpected(body.error());
  return std::optional(std::move(*body));
}

}  // namespace korvanta::integrations::payroll
