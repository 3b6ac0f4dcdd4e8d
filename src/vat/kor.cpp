#include "vat/kor.h"

#include "audit/audit_log.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "perf/perf.h"
#include "periods/start_month.h"
#include "vat/kor_repository.h"

namespace korvanta::vat {

namespace {

using core::Decimal;

constexpr std::string_view kDefaultThreshold = "20000.00";

}  // namespace

std::optional<Decimal> kor_percentage(const Decimal& revenue, const Decimal& threshold) {
  if (threshold.is_zero() || threshold.is_negative()) return Decimal();
  auto hundredfold = revenue.checked_mul(Decimal(100));
  if (!hundredfold) return std::nullopt;
  auto quotient = hundredfold->checked_div(threshold);
  if (!quotient) return std::nullopt;
  return quotient->round(1, core::Rounding::HalfEven);
}

std::string_view kor_warning_level(bool enabled, const Decimal& revenue, const Decimal& threshold,
                                   const Decimal& percentage) {
  if (!enabled) return "none";
  // The scheme ends when the turnover goes over the threshold; the percentage is rounded for
  // display (19 990.00 of 20 000.00 shows 100.0) and cannot tell. A threshold of zero or
  // below is no threshold: its percentage is 0 and so is its level.
  if (threshold > Decimal() && revenue > threshold) return "exceeded";
  if (percentage >= Decimal(80)) return "warning";
  if (percentage >= Decimal(50)) return "notice";
  return "none";
}

core::Result<KorStatus> kor_status(db::Executor& ex, std::string_view company_id,
                                   std::optional<std::int32_t> year) {
  KorStatus s;
  s.enabled = db::get_setting(ex, company_id, "kor_enabled", "false") == "true";
  std::string start = db::get_setting(ex, company_id, "kor_start_date", "");
  if (!start.empty()) s.start_date = std::move(start);
  auto parsed = Decimal::parse(db::get_setting(ex, company_id, "kor_threshold", kDefaultThreshold));
  const Decimal threshold = parsed ? *parsed : *Decimal::parse(kDefaultThreshold);
  s.threshold = threshold.to_string();
  s.year = year ? *year : core::today_local().year();

  Decimal debit, credit;
  bool fits = true;
  // The scheme's turnover is the calendar year's; a company whose year starts in no quarter's
  // first month keeps its fiscal year of that number.
  KORVANTA_CHECK(storage::each_revenue_line(
      ex, company_id, s.year, periods::calendar_quarters_by_date(ex, company_id), [&](std::string_view side, std::string_view amount) {
        if (side == "Debit") fits = perf::accumulate(debit, perf::parse_decimal_or_zero(amount));
        else if (side == "Credit")
          fits = perf::accumulate(credit, perf::parse_decimal_or_zero(amount));
        return fits;
      }));
  auto revenue = perf::add_exact(credit, -debit);
  if (!fits || !revenue) return core::fail(perf::amount_overflow());
  auto pct = kor_percentage(*revenue, threshold);
  auto remaining = perf::add_exact(threshold, -*revenue);
  if (!pct || !remaining) return core::fail(perf::amount_overflow());
  s.ytd_revenue = revenue->to_string();
  s.pct_of_threshold = pct->to_string();
  s.remaining = remaining->is_zero() || remaining->is_negative() ? "0" : remaining->to_string();
  s.warning_level = std::string(kor_warning_level(s.enabled, *revenue, threshold, *pct));
  return s;
}

core::Result<KorEnabled> kor_enable(db::Pool& pool, std::string_view company_id,
                                    std::optional<std::string> start_date,
                                    std::optional<std::string> threshold) {
  KorEnabled answer;
  answer.start_date = start_date ? std::move(*start_date) : core::today_local().to_string();
  answer.threshold = threshold ? std::move(*threshold) : std::string(kDefaultThreshold);
  // The date is checked before the threshold, and nothing is written while either is wrong.
  if (!core::Date::parse(answer.start_date))
    return core::fail(core::DomainError::validation("error.kor.invalid_date"));
  if (!Decimal::parse(answer.threshold))
    return core::fail(core::DomainError::validation("error.kor.invalid_threshold"));

  // One transaction: a status never sees half an enable, and a failure leaves none of it.
  KORVANTA_CHECK(storage::write_kor_enable(pool, company_id, answer.start_date, answer.threshold));

  const std::string details = "start=" + answer.start_date + " threshold=" + answer.threshold;
  audit::write_entry(pool, company_id, "kor_enable", "settings", "kor", details);
  return answer;
}

bool KorPeriod::covers(std::string_view date) const {
  if (start_date.empty() || date < start_date) return false;
  return !end_date || date <= *end_date;
}

core::Result<KorPeriod> kor_period(db::Executor& ex, std::string_view company_id) {
  KorPeriod period;
  const bool on = db::get_setting(ex, company_id, "kor_enabled", "false") == "true";
  period.start_date = db::get_setting(ex, company_id, "kor_start_date", "");
  const std::string end = db::get_setting(ex, company_id, "kor_end_date", "");
  // Off without a stored end (switched off before the end was kept, or never on through the
  // routes): no period the books can show, so no sale counts as under the scheme.
  if (!on && end.empty()) period.start_date.clear();
  if (!on) period.end_date = end;
  return period;
}

core::Status kor_disable(db::Pool& pool, std::string_view company_id,
                         const std::optional<std::string>& reason) {
  KORVANTA_CHECK(storage::write_kor_disable(pool, company_id, core::today_local().to_string()));
  std::optional<std::string_view> details;
  if (reason) details = *reason;
  audit::write_entry(pool, company_id, "kor_disable", "settings", "kor", details);
  return {};
}

}  // namespace korvanta::vat
