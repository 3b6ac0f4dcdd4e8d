// The liquidity forecast: today's cash position, the open receivables and payables on the day
// they are expected to be paid, and the future runs of the recurring templates, week by week.
// Today is the local date, taken once.
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "perf/perf.h"
#include "reports/defaults.h"
#include "reports/reports.h"
#include "reports/trend_repository.h"
#include "templates/recurrence.h"

namespace korvanta::reports {

namespace {

struct OpenItem {
  core::Decimal debit, credit;
  std::optional<std::string> date;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& k) const {
    const std::size_t a = std::hash<std::string>{}(k.first);
    return a ^ (std::hash<std::string>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// The weeks of the forecast, by day numbers so that no date arithmetic can leave the calendar:
// a day before today counts as today, a day past the last week falls in the last week.
class Weeks {
 public:
  Weeks(std::int64_t today, std::int64_t count) : today_(today), in_(count), out_(count) {}
  std::size_t index_of(std::int64_t day) const {
    const std::int64_t from_today = day <= today_ ? 0 : day - today_;
    return static_cast<std::size_t>(
        std::min<std::int64_t>(from_today / 7, static_cast<std::int64_t>(in_.size()) - 1));
  }
  bool add_in(std::int64_t day, const core::Decimal& a) { return perf::accumulate(in_[index_of(day)], a); }
  bool add_out(std::int64_t day, const core::Decimal& a) {
    return perf::accumulate(out_[index_of(day)], a);
  }
  const std::vector<core::Decimal>& in() const { return in_; }
  const std::vector<core::Decimal>& out() const { return out_; }

 private:
  std::int64_t today_;
  std::vector<core::Decimal> in_, out_;
};

// day + n, held within the int64 range (the Weeks above hold it within the forecast).
std::int64_t saturating_add(std::int64_t day, std::int64_t n) {
  std::int64_t r;
  if (!__builtin_add_overflow(day, n, &r)) return r;
  return n > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

core::Result<core::Decimal> template_cash_effect(std::string_view lines) {
  const auto parsed = nlohmann::json::parse(lines, nullptr, /*allow_exceptions=*/false);
  core::Decimal effect;
  if (!parsed.is_array()) return effect;  // also what does not parse
  for (const auto& line : parsed) {
    if (!line.is_object()) continue;
    auto account = line.find("account_id");
    if (account == line.end() || !account->is_string()) continue;
    const auto& id = account->get_ref<const std::string&>();
    if (id.size() < 2 || !(id.starts_with("10") || id.starts_with("11"))) continue;
    auto amount_member = line.find("amount");
    const std::string amount_text = amount_member != line.end() && amount_member->is_string()
                                        ? amount_member->get<std::string>()
                                        : std::string("0");
    auto amount = core::Decimal::parse(amount_text);
    const core::Decimal value = amount ? *amount : core::Decimal();
    auto side_member = line.find("debit_credit");
    const bool debit = side_member == line.end() || !side_member->is_string() ||
                       side_member->get_ref<const std::string&>() == "Debit";
    KORVANTA_CHECK(perf::add_to(effect, debit ? value : -value));
  }
  return effect;
}

core::Result<LiquidityForecast> liquidity_forecast(db::Executor& ex, const ForecastQuery& q) {
  const std::string company = report_company(q.company_id);
  const std::int64_t weeks = std::clamp<std::int64_t>(q.weeks.value_or(12), 1, 52);
  const std::int64_t payment_days = q.payment_days.value_or(30);
  const core::Date today = core::today_local();
  const std::int64_t today_day = today.days_since_epoch();
  const std::string today_text = today.to_string();

  // Today's cash position: every posted cash line up to today, all years.
  core::Decimal debit, credit;
  bool overflow = false;
  KORVANTA_CHECK(storage::each_cash_line_until(ex, company, today_text, [&](const storage::SideLine& line) {
    const std::string_view side = line.debit_credit;
    const core::Decimal amount = perf::parse_decimal_or_zero(line.amount);
    bool ok = true;
    if (side == "Debit") ok = perf::accumulate(debit, amount);
    else if (side == "Credit") ok = perf::accumulate(credit, amount);
    overflow = !ok;
    return ok;
  }));
  if (overflow) return core::fail(perf::amount_overflow());
  KORVANTA_TRY(starting_balance, perf::difference(debit, credit));

  // Open items per (account, invoice reference), dated by their latest line.
  std::unordered_map<std::pair<std::string, std::string>, OpenItem, PairHash> groups;
  KORVANTA_CHECK(storage::each_open_item_line(ex, company, [&](const storage::OpenItemLine& row) {
    auto& g = groups[{row.account_id, row.invoice_ref}];
    const std::string_view side = row.debit_credit;
    const core::Decimal amount = perf::parse_decimal_or_zero(row.amount);
    bool ok = true;
    if (side == "Debit") ok = perf::accumulate(g.debit, amount);
    else if (side == "Credit") ok = perf::accumulate(g.credit, amount);
    if (const auto& date = row.effective_date; date && (!g.date || *date > *g.date)) g.date = *date;
    overflow = !ok;
    return ok;
  }));
  if (overflow) return core::fail(perf::amount_overflow());

  Weeks plan(today_day, weeks);
  const core::Decimal cent = *core::Decimal::from_scaled(1, 2);
  for (const auto& [key, g] : groups) {
    if (!g.date) continue;
    auto date = perf::parse_ymd(*g.date);
    if (!date) continue;
    KORVANTA_TRY(balance, perf::difference(g.debit, g.credit));
    const core::Decimal open = balance.abs();
    if (open < cent) continue;
    const std::int64_t expected = saturating_add(date->days_since_epoch(), payment_days);
    // What is owed to the company comes in, what it owes goes out, whatever the account.
    const bool ok = balance.is_negative() ? plan.add_out(expected, open) : plan.add_in(expected, open);
    if (!ok) return core::fail(perf::amount_overflow());
  }

  // Every run of a recurring template from today to the end of the last week, at most 100 runs.
  KORVANTA_TRY(templates, storage::recurring_templates(ex, company));
  const core::Date horizon = today.add_days(7 * weeks);
  for (const auto& t : templates) {
    auto next = perf::parse_ymd(t.next_run_date);
    if (!next) continue;
    KORVANTA_TRY(effect, template_cash_effect(t.lines));
    if (effect.is_zero()) continue;
    const std::string interval = t.recurrence_interval.value_or("monthly");
    std::optional<std::int32_t> day;
    if (t.recurring_day)
      day = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          *t.recurring_day, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()));
    core::Date d = *next;
    for (int count = 0; d <= horizon && count < 100; ++count) {
      if (d >= today) {
        const bool ok = effect.is_negative() ? plan.add_out(d.days_since_epoch(), effect.abs())
                                             : plan.add_in(d.days_since_epoch(), effect);
        if (!ok) return core::fail(perf::amount_overflow());
      }
      d = templates::next_run_date(d, interval, day);
    }
  }

  LiquidityForecast answer{starting_balance, today_text, weeks, payment_days, {}};
  core::Decimal running = starting_balance;
  for (std::int64_t n = 1; n <= weeks; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    KORVANTA_TRY(net, perf::difference(plan.in()[i], plan.out()[i]));
    KORVANTA_CHECK(perf::add_to(running, net));
    answer.items.push_back(
        {n, today.add_days(7 * n).to_string(), plan.in()[i], plan.out()[i], net, running});
  }
  return answer;
}

}  // namespace korvanta::reports
