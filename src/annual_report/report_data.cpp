#include "annual_report/report_data.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>

#include "annual_report/data_repository.h"
#include "annual_report/report_data_parts.h"
#include "annual_report/repository.h"
#include "core/date.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "json/json.h"
#include "perf/perf.h"

namespace korvanta::annual_report::report_data {

namespace {

using core::Decimal;

// Equity sections are recognised by their label alone: exactly these 14 letters, any case.
bool is_equity_label(std::string_view text) {
  static constexpr std::string_view kEquity = "eigen vermogen";
  if (text.size() != kEquity.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEquity[i]) return false;
  }
  return true;
}

// Both years at once: the figures of the build run side by side for the fiscal year and the
// year before.
struct Pair {
  Decimal current;
  Decimal previous;
};

core::Result<Pair> minus(const Pair& a, const Pair& b) {
  KORVANTA_TRY(current, perf::difference(a.current, b.current));
  KORVANTA_TRY(previous, perf::difference(a.previous, b.previous));
  return Pair{current, previous};
}

core::Result<Pair> plus(const Pair& a, const Pair& b) {
  Pair sum = a;
  KORVANTA_CHECK(perf::add_to(sum.current, b.current));
  KORVANTA_CHECK(perf::add_to(sum.previous, b.previous));
  return sum;
}

Pair read_totals(const Group& group) {
  return {read_amount(group.total_current), read_amount(group.total_previous)};
}

// A year is balanced when its two sides differ by less than a cent.
bool balanced(const Decimal& diff) { return diff.abs() < *Decimal::from_scaled(1, 2); }

// The written parts of the document around the groups.
struct YearPair {
  std::string current, previous;
};
YearPair written(const Pair& p) { return {amount_text(p.current), amount_text(p.previous)}; }

struct BalanceCheck {
  std::string assets_current, liabilities_current, assets_previous, liabilities_previous,
      diff_current, diff_previous;
  bool balanced_current = false;
  bool balanced_previous = false;
};
struct Balance {
  Group assets;
  Group liabilities;
  bool post_result_destination = false;
  BalanceCheck check;
};
struct ProfitLoss {
  Group revenue, cost_of_sales;
  YearPair gross_margin;
  Group expenses;
  YearPair operating_result;
  Group financial;
  YearPair result_before_tax;
};

}  // namespace
}  // namespace korvanta::annual_report::report_data

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::report_data::YearPair> =
    json::record("YearPair", json::req(&annual_report::report_data::YearPair::current, "current"),
                 json::req(&annual_report::report_data::YearPair::previous, "previous"));
template <>
inline constexpr auto json::schema<annual_report::report_data::BalanceCheck> = json::record(
    "BalanceCheck",
    json::req(&annual_report::report_data::BalanceCheck::assets_current, "assets_current"),
    json::req(&annual_report::report_data::BalanceCheck::liabilities_current,
              "liabilities_current"),
    json::req(&annual_report::report_data::BalanceCheck::assets_previous, "assets_previous"),
    json::req(&annual_report::report_data::BalanceCheck::liabilities_previous,
              "liabilities_previous"),
    json::req(&annual_report::report_data::BalanceCheck::diff_current, "diff_current"),
    json::req(&annual_report::report_data::BalanceCheck::diff_previous, "diff_previous"),
    json::req(&annual_report::report_data::BalanceCheck::balanced_current, "balanced_current"),
    json::req(&annual_report::report_data::BalanceCheck::balanced_previous, "balanced_previous"));
template <>
inline constexpr auto json::schema<annual_report::report_data::Balance> =
    json::record("Balance", json::req(&annual_report::report_data::Balance::assets, "assets"),
                 json::req(&annual_report::report_data::Balance::liabilities, "liabilities"),
                 json::req(&annual_report::report_data::Balance::post_result_destination,
                           "post_result_destination"),
                 json::req(&annual_report::report_data::Balance::check, "check"));
template <>
inline constexpr auto json::schema<annual_report::report_data::ProfitLoss> = json::record(
    "ProfitLoss", json::req(&annual_report::report_data::ProfitLoss::revenue, "revenue"),
    json::req(&annual_report::report_data::ProfitLoss::cost_of_sales, "cost_of_sales"),
    json::req(&annual_report::report_data::ProfitLoss::gross_margin, "gross_margin"),
    json::req(&annual_report::report_data::ProfitLoss::expenses, "expenses"),
    json::req(&annual_report::report_data::ProfitLoss::operating_result, "operating_result"),
    json::req(&annual_report::report_data::ProfitLoss::financial, "financial"),
    json::req(&annual_report::report_data::ProfitLoss::result_before_tax, "result_before_tax"));
}  // namespace korvanta

namespace korvanta::annual_report::report_data {
namespace {

// The company's name and city; a company without a row goes by its id.
core::Result<storage::CompanyFacts> company_facts(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(row, storage::company_facts(ex, company));
  return row ? std::move(*row) : storage::CompanyFacts{std::string(company), std::nullopt};
}

struct Headline {
  std::string_view kind;
  SignRule sign;
};
// The six groups of the document, in the order they are built; the tax group is not among them.
constexpr std::array<Headline, 6> kHeadlines{{
    {"balance_assets", SignRule::DebitPositive},
    {"balance_liabilities", SignRule::CreditPositive},
    {"pl_revenue", SignRule::CreditPositive},
    {"pl_cost_of_sales", SignRule::DebitPositive},
    {"pl_expenses", SignRule::DebitPositive},
    {"pl_financial", SignRule::CreditPositive},
}};
enum : std::size_t { kAssets, kLiabilities, kRevenue, kCostOfSales, kExpenses, kFinancial };

// Whether, in the fiscal year and in the previous year, an account with a balance (less the
// lines left out) lies in no section that the document counts.
core::Result<std::pair<bool, bool>> unmapped_balances(db::Executor& ex, std::string_view company,
                                                      std::int32_t fiscal_year,
                                                      const perf::TotalsByAccountYear& totals,
                                                      const perf::TotalsByAccountYear& left_out) {
  KORVANTA_TRY(counted_ids, storage::counted_accounts(ex, company));
  const std::unordered_set<std::string> counted(counted_ids.begin(), counted_ids.end());
  std::pair<bool, bool> unmapped{false, false};
  for (const auto& [account, per_year] : totals) {
    if (counted.contains(account)) continue;
    auto out = left_out.find(account);
    for (const auto& [year, t] : per_year) {
      KORVANTA_TRY(net, perf::difference(t.debit, t.credit));
      if (out != left_out.end())
        if (auto it = out->second.find(year); it != out->second.end()) {
          KORVANTA_TRY(out_net, perf::difference(it->second.debit, it->second.credit));
          KORVANTA_TRY(kept, perf::difference(net, out_net));
          net = kept;
        }
      if (net.round(2).is_zero()) continue;
      (year == fiscal_year ? unmapped.first : unmapped.second) = true;
    }
  }
  return unmapped;
}

template <class T>
void member(json::TextWriter& w, std::string_view name, const T& value) {
  w.key(name);
  json::Kind<T>::write(w, value);
}

}  // namespace

std::string amount_text(const Decimal& value) {
  Decimal rounded = value.round(2);
  if (rounded.is_zero()) rounded = *Decimal::from_parts(0, 0, 0, false, rounded.scale());
  return rounded.to_string();
}

Decimal read_amount(std::string_view text) {
  auto parsed = Decimal::parse(text);
  return parsed ? *parsed : Decimal{};
}

core::Status strip_result_accounts(Group& group,
                                   const std::vector<rules::ExclusionMatchRule>& rules) {
  Pair group_sum;
  for (auto& section : group.sections) {
    if (section.calculated) continue;
    Pair amounts;
    std::vector<AccountLine> kept;
    for (auto& line : section.accounts) {
      if (rules::is_account_excluded(rules, line.account_id, line.description, true)) continue;
      KORVANTA_CHECK(perf::add_to(amounts.current, read_amount(line.current)));
      KORVANTA_CHECK(perf::add_to(amounts.previous, read_amount(line.previous)));
      kept.push_back(std::move(line));
    }
    section.accounts = std::move(kept);
    section.current_total = amount_text(amounts.current);
    section.previous_total = amount_text(amounts.previous);
    KORVANTA_TRY(sum, plus(group_sum, amounts));
    group_sum = sum;
  }
  group.total_current = amount_text(group_sum.current);
  group.total_previous = amount_text(group_sum.previous);
  return {};
}

core::Result<bool> finish_balance(Group& liabilities, const Decimal& result_current,
                                  const Decimal& result_previous,
                                  std::string_view result_account) {
  const Pair result{result_current, result_previous};
  Pair group_sum;
  bool took = false;
  for (auto& section : liabilities.sections) {
    if (section.calculated) continue;
    Pair amounts{read_amount(section.current_total), read_amount(section.previous_total)};
    if (is_equity_label(section.label)) {
      KORVANTA_TRY(with_result, plus(amounts, result));
      amounts = with_result;
      section.current_total = amount_text(amounts.current);
      section.previous_total = amount_text(amounts.previous);
      section.post_result_destination = true;
      took = true;
      // The section's lines show where the result went: on the result account's own line,
      // which carries this year's result, so that the lines add up to the section.
      auto line = std::find_if(section.accounts.begin(), section.accounts.end(),
                               [&](const AccountLine& a) { return a.account_id == result_account; });
      if (line == section.accounts.end()) {
        section.accounts.push_back(AccountLine{.account_id = std::string(result_account),
                                               .description = std::string(kYearResultLabel),
                                               .sub_label = std::nullopt,
                                               .current = "0",
                                               .previous = "0"});
        line = section.accounts.end() - 1;
      }
      KORVANTA_TRY(on_line,
                   plus(Pair{read_amount(line->current), read_amount(line->previous)}, result));
      line->current = amount_text(on_line.current);
      line->previous = amount_text(on_line.previous);
    }
    KORVANTA_TRY(sum, plus(group_sum, amounts));
    group_sum = sum;
  }
  liabilities.total_current = amount_text(group_sum.current);
  liabilities.total_previous = amount_text(group_sum.previous);
  return took;
}

core::Status show_result_apart(Group& liabilities, const Decimal& result_current,
                               const Decimal& result_previous) {
  std::size_t at = liabilities.sections.size();
  for (std::size_t i = 0; i < liabilities.sections.size(); ++i)
    if (!liabilities.sections[i].calculated && is_equity_label(liabilities.sections[i].label))
      at = i + 1;
  liabilities.sections.insert(
      liabilities.sections.begin() + static_cast<std::ptrdiff_t>(at),
      SectionBlock{.id = 0,
                   .label = std::string(kYearResultLabel),
                   .show_detail = false,
                   .calculated = false,
                   .current_total = amount_text(result_current),
                   .previous_total = amount_text(result_previous),
                   .accounts = {},
                   .post_result_destination = std::nullopt});
  KORVANTA_TRY(total, plus(read_totals(liabilities), Pair{result_current, result_previous}));
  liabilities.total_current = amount_text(total.current);
  liabilities.total_previous = amount_text(total.previous);
  return {};
}

core::Result<std::string> build(db::Executor& ex, std::string_view company,
                                std::int32_t fiscal_year, Options options) {
  // The year before the first representable one has no number of its own.
  if (fiscal_year == std::numeric_limits<std::int32_t>::min())
    return core::fail(core::DomainError::validation("fiscal_year is out of range"));
  const std::int32_t previous_year = fiscal_year - 1;
  // The build's many small reads share one connection instead of queuing for one each.
  KORVANTA_TRY(pinned, db::storage_result(db::pin(ex)));
  db::Executor& db = *pinned;

  KORVANTA_TRY(facts, company_facts(db, company));
  // Every note text of the company, in the order the rows come (keys are unique).
  KORVANTA_TRY(texts, storage::note_texts(db, company));
  std::string legal_form;
  for (const auto& t : texts)
    if (t.key == "legal_form") legal_form = t.value;
  const std::string company_size = db::get_setting(db, company, "company_size", "klein");
  const std::string result_account = db::get_setting(db, company, "result_account", "99998");

  // A year's own closing booking moves its result to the capital account; left in, it would
  // show this year's result as a result of earlier years, and the report of a closed year
  // would differ from the same year before the close. The figures leave it out.
  const std::array<std::int32_t, 2> years{fiscal_year, previous_year};
  KORVANTA_TRY(closing, storage::closing_booking_totals(db, company, years));

  // Every account of both years in one pass over their lines; the sections and the check of
  // unmapped balances are summed from it.
  KORVANTA_TRY(totals, perf::account_totals_by_year(db, company, years));
  std::array<GroupTree, kHeadlines.size()> groups;
  for (std::size_t i = 0; i < kHeadlines.size(); ++i) {
    KORVANTA_TRY(tree, section_tree(db, company, kHeadlines[i].kind, kHeadlines[i].sign,
                                    fiscal_year, previous_year, totals, closing));
    groups[i] = std::move(tree);
  }
  const auto exact = [&](std::size_t i) {
    return Pair{groups[i].total_current, groups[i].total_previous};
  };
  Pair revenue = exact(kRevenue), cost_of_sales = exact(kCostOfSales),
       expenses = exact(kExpenses), financial = exact(kFinancial);

  if (options.exclude_result_accounts) {
    KORVANTA_TRY(rules, storage::exclusion_rules(db, company));
    for (std::size_t i : {kRevenue, kCostOfSales, kExpenses, kFinancial})
      KORVANTA_CHECK(strip_result_accounts(groups[i].group, rules));
    // From here on the stripped groups' written totals are the figures.
    revenue = read_totals(groups[kRevenue].group);
    cost_of_sales = read_totals(groups[kCostOfSales].group);
    expenses = read_totals(groups[kExpenses].group);
    financial = read_totals(groups[kFinancial].group);
  }

  KORVANTA_TRY(gross_margin, minus(revenue, cost_of_sales));
  KORVANTA_TRY(operating_result, minus(gross_margin, expenses));
  KORVANTA_TRY(result_before_tax, plus(operating_result, financial));

  // The year's result always stands on the liabilities side, so that the balance sheet adds
  // up either way; the option decides only where: inside the equity, or apart beside it.
  bool result_in_equity = false;
  if (options.post_result_destination) {
    KORVANTA_TRY(took, finish_balance(groups[kLiabilities].group, result_before_tax.current,
                                      result_before_tax.previous, result_account));
    result_in_equity = took;
  }
  if (!result_in_equity)
    KORVANTA_CHECK(show_result_apart(groups[kLiabilities].group, result_before_tax.current,
                                     result_before_tax.previous));

  // The check compares what the document shows: both sides as their written totals. A year in
  // which an account with a balance is in no counted section is not balanced, even when the
  // two sides happen to agree (as they do when nothing is mapped at all).
  const Pair assets = read_totals(groups[kAssets].group);
  const Pair liabilities = read_totals(groups[kLiabilities].group);
  KORVANTA_TRY(diff, minus(assets, liabilities));
  KORVANTA_TRY(unmapped, unmapped_balances(db, company, fiscal_year, totals, closing));

  KORVANTA_TRY(stakeholders,
               capital_mutations(db, company, fiscal_year, result_before_tax.current));
  KORVANTA_TRY(fixed_assets, fixed_asset_schedule(db, company, fiscal_year));

  const Balance balance{.assets = std::move(groups[kAssets].group),
                        .liabilities = std::move(groups[kLiabilities].group),
                        .post_result_destination = options.post_result_destination,
                        .check = {.assets_current = amount_text(assets.current),
                                  .liabilities_current = amount_text(liabilities.current),
                                  .assets_previous = amount_text(assets.previous),
                                  .liabilities_previous = amount_text(liabilities.previous),
                                  .diff_current = amount_text(diff.current),
                                  .diff_previous = amount_text(diff.previous),
                                  .balanced_current = balanced(diff.current) && !unmapped.first,
                                  .balanced_previous =
                                      balanced(diff.previous) && !unmapped.second}};
  const ProfitLoss profit_loss{.revenue = std::move(groups[kRevenue].group),
                               .cost_of_sales = std::move(groups[kCostOfSales].group),
                               .gross_margin = written(gross_margin),
                               .expenses = std::move(groups[kExpenses].group),
                               .operating_result = written(operating_result),
                               .financial = std::move(groups[kFinancial].group),
                               .result_before_tax = written(result_before_tax)};
  // The texts are an object with one member per key: written by hand, as is the document
  // around them.
  json::TextWriter w;
  w.begin_object();
  member(w, "company_id", std::string(company));
  member(w, "company_name", facts.name);
  member(w, "company_city", facts.city.value_or(""));
  member(w, "legal_form", legal_form);
  member(w, "company_size", company_size);
  member(w, "fiscal_year", fiscal_year);
  member(w, "previous_year", previous_year);
  member(w, "generated_at", core::rfc3339_local(core::now()));
  member(w, "balance", balance);
  member(w, "profit_loss", profit_loss);
  w.key("texts");
  w.begin_object();
  for (const auto& t : texts) {
    w.key(t.key);
    w.string(t.value);
  }
  w.end_object();
  member(w, "stakeholders", stakeholders);
  member(w, "fixed_assets", fixed_assets);
  w.end_object();
  // Stored texts that are not UTF-8 answer with U+FFFD in place of each bad sequence.
  std::string document = w.take();
  if (!core::is_valid_utf8(document)) document = core::utf8_lossy(document);
  return document;
}

}  // namespace korvanta::annual_report::report_data
