#include "annual_report/report_data.h"

#include <array>
#include <limits>
#include <utility>

#include "annual_report/data_repository.h"
#include "annual_report/report_data_parts.h"
#include "annual_report/repository.h"
#include "core/date.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "perf/perf.h"

namespace korvanta::annual_report::report_data {

namespace {

using core::Decimal;

// Equity sections are recognised by their label alone: exactly these 14 letters, any case.
bool is_equity_label(const Json& label) {
  if (!label.is_string()) return false;
  const auto& text = label.get_ref<const std::string&>();
  static constexpr std::string_view kEquity = "eigen vermogen";
  if (text.size() != kEquity.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEquity[i]) return false;
  }
  return true;
}

bool is_calculated(const Json& section) {
  auto it = section.find("calculated");
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

std::string string_member(const Json& object, std::string_view member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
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

Json pair_object(const Pair& p) {
  return Json{{"current", amount_text(p.current)}, {"previous", amount_text(p.previous)}};
}

Pair read_totals(const Json& group) {
  return {read_amount(group, "total_current"), read_amount(group, "total_previous")};
}

// A year is balanced when its two sides differ by less than a cent.
bool balanced(const Decimal& diff) { return diff.abs() < *Decimal::from_scaled(1, 2); }

// The company's name and city; a company without a row goes by its id.
core::Result<storage::CompanyFacts> company_facts(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(row, storage::company_facts(ex, company));
  return row ? std::move(*row) : storage::CompanyFacts{std::string(company), std::nullopt};
}

// Every note text of the company, in the order the rows come.
core::Result<Json> note_texts(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, storage::note_texts(ex, company));
  Json texts = Json::object();
  for (auto& t : rows) texts[t.key] = std::move(t.value);
  return texts;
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

}  // namespace

std::string amount_text(const Decimal& value) {
  Decimal rounded = value.round(2);
  if (rounded.is_zero()) rounded = *Decimal::from_parts(0, 0, 0, false, rounded.scale());
  return rounded.to_string();
}

Decimal read_amount(const Json& object, std::string_view member) {
  auto it = object.find(member);
  if (it == object.end() || !it->is_string()) return Decimal{};
  auto parsed = Decimal::parse(it->get_ref<const std::string&>());
  return parsed ? *parsed : Decimal{};
}

core::Status strip_result_accounts(Json& group,
                                   const std::vector<rules::ExclusionMatchRule>& rules) {
  auto sections = group.find("sections");
  if (sections == group.end() || !sections->is_array()) return {};
  Pair group_sum;
  for (auto& section : *sections) {
    if (!section.is_object() || is_calculated(section)) continue;
    Pair amounts;
    auto accounts = section.find("accounts");
    if (accounts != section.end() && accounts->is_array()) {
      Json kept = Json::array();
      for (auto& line : *accounts) {
        if (rules::is_account_excluded(rules, string_member(line, "account_id"),
                                       string_member(line, "description"), true))
          continue;
        KORVANTA_CHECK(perf::add_to(amounts.current, read_amount(line, "current")));
        KORVANTA_CHECK(perf::add_to(amounts.previous, read_amount(line, "previous")));
        kept.push_back(std::move(line));
      }
      *accounts = std::move(kept);
    } else {
      amounts = {read_amount(section, "current_total"), read_amount(section, "previous_total")};
    }
    section["current_total"] = amount_text(amounts.current);
    section["previous_total"] = amount_text(amounts.previous);
    KORVANTA_TRY(sum, plus(group_sum, amounts));
    group_sum = sum;
  }
  group["total_current"] = amount_text(group_sum.current);
  group["total_previous"] = amount_text(group_sum.previous);
  return {};
}

core::Status finish_balance(Json& liabilities, const Decimal& result_current,
                            const Decimal& result_previous) {
  auto sections = liabilities.find("sections");
  if (sections == liabilities.end() || !sections->is_array()) return {};
  Pair group_sum;
  for (auto& section : *sections) {
    if (!section.is_object() || is_calculated(section)) continue;
    Pair amounts{read_amount(section, "current_total"), read_amount(section, "previous_total")};
    auto label = section.find("label");
    if (label != section.end() && is_equity_label(*label)) {
      KORVANTA_TRY(with_result, plus(amounts, Pair{result_current, result_previous}));
      amounts = with_result;
      section["current_total"] = amount_text(amounts.current);
      section["previous_total"] = amount_text(amounts.previous);
      section["post_result_destination"] = true;
    }
    KORVANTA_TRY(sum, plus(group_sum, amounts));
    group_sum = sum;
  }
  liabilities["total_current"] = amount_text(group_sum.current);
  liabilities["total_previous"] = amount_text(group_sum.previous);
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
  KORVANTA_TRY(texts, note_texts(db, company));
  const std::string legal_form = string_member(texts, "legal_form");
  const std::string company_size = db::get_setting(db, company, "company_size", "klein");

  std::array<GroupTree, kHeadlines.size()> groups;
  for (std::size_t i = 0; i < kHeadlines.size(); ++i) {
    KORVANTA_TRY(tree, section_tree(db, company, kHeadlines[i].kind, kHeadlines[i].sign,
                                    fiscal_year, previous_year));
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

  if (options.post_result_destination)
    KORVANTA_CHECK(finish_balance(groups[kLiabilities].group, result_before_tax.current,
                                  result_before_tax.previous));

  // The check compares what the document shows: both sides as their written totals.
  const Pair assets = read_totals(groups[kAssets].group);
  const Pair liabilities = read_totals(groups[kLiabilities].group);
  KORVANTA_TRY(diff, minus(assets, liabilities));

  KORVANTA_TRY(stakeholders,
               capital_mutations(db, company, fiscal_year, result_before_tax.current));
  KORVANTA_TRY(fixed_assets, fixed_asset_schedule(db, company, fiscal_year));

  Json check = {{"assets_current", amount_text(assets.current)},
                {"liabilities_current", amount_text(liabilities.current)},
                {"assets_previous", amount_text(assets.previous)},
                {"liabilities_previous", amount_text(liabilities.previous)},
                {"diff_current", amount_text(diff.current)},
                {"diff_previous", amount_text(diff.previous)},
                {"balanced_current", balanced(diff.current)},
                {"balanced_previous", balanced(diff.previous)}};
  Json balance = {{"assets", std::move(groups[kAssets].group)},
                  {"liabilities", std::move(groups[kLiabilities].group)},
                  {"post_result_destination", options.post_result_destination},
                  {"check", std::move(check)}};
  Json profit_loss = {{"revenue", std::move(groups[kRevenue].group)},
                      {"cost_of_sales", std::move(groups[kCostOfSales].group)},
                      {"gross_margin", pair_object(gross_margin)},
                      {"expenses", std::move(groups[kExpenses].group)},
                      {"operating_result", pair_object(operating_result)},
                      {"financial", std::move(groups[kFinancial].group)},
                      {"result_before_tax", pair_object(result_before_tax)}};
  Json document = {{"company_id", std::string(company)},
                   {"company_name", std::move(facts.name)},
                   {"company_city", facts.city.value_or("")},
                   {"legal_form", legal_form},
                   {"company_size", company_size},
                   {"fiscal_year", fiscal_year},
                   {"previous_year", previous_year},
                   {"generated_at", core::rfc3339_local(core::now())},
                   {"balance", std::move(balance)},
                   {"profit_loss", std::move(profit_loss)},
                   {"texts", std::move(texts)},
                   {"stakeholders", std::move(stakeholders)},
                   {"fixed_assets", std::move(fixed_assets)}};
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvanta::annual_report::report_data
