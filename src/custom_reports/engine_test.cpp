// The report engine: period columns and date bounds, the rule check, percentage change and
// the insight sentences as tables; the statement over a real database file for rows, measures,
// filters, cents, comparisons and sorting.

#include "custom_reports/engine.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "core/date.h"
#include "json/json.h"
#include "testing/bookings.h"

namespace korvanta::custom_reports {
namespace {

// The parse result is dereferenced unchecked, so the literal passed in has to be a valid decimal.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// Other fields keep their defaults, so a test sets only the parts of the definition it is about.
ReportConfig make_config(RowSpec rows, ColumnSpec cols) {
  ReportConfig c;
  c.rows = std::move(rows);
  c.columns = std::move(cols);
  return c;
}

std::vector<std::string> labels(const std::vector<ReportColumn>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.label);
  return out;
}
// A difference or percentage column gives "" here, because it holds the positions of two other
// columns instead of SQL.
std::string condition(const ReportColumn& c) {
  const auto* s = std::get_if<SumColumn>(&c.kind);
  return s ? s->condition : "";
}

// The table checks labels only; the conditions behind them are picked out by position further
// down.
TEST(PeriodColumns, LabelsConditionsAndRanges) {
  // One case passes "2024" as its start, which is not a full date. The expected list then begins
  // in January of the current year, so its labels have to be computed at run time.
  const std::string this_year = std::to_string(core::today_local().year());
  struct Case {
    ColumnSpec spec;
    std::string from, to;
    std::vector<std::string> labels;
  };
  // A range that starts or ends inside a period still yields that whole period: February to August
  // 2024 gives Q1, Q2 and Q3. A start after the end gives no columns. The comparison kinds take
  // their years from the spec, which is why their bounds can be empty.
  const Case cases[] = {
      {ColumnTotal{}, "2024-01-01", "2024-12-31", {"Totaal"}},
      {ColumnPeriod{Granularity::Month}, "2024-11-15", "2025-02-10",
       {"nov-2024", "dec-2024", "jan-2025", "feb-2025"}},
      {ColumnPeriod{Granularity::Quarter}, "2024-02-01", "2024-08-31",
       {"Q1 2024", "Q2 2024", "Q3 2024"}},
      {ColumnPeriod{Granularity::Quarter}, "2024-11-01", "2025-01-31", {"Q4 2024", "Q1 2025"}},
      {ColumnPeriod{Granularity::Year}, "2023-06-01", "2025-01-31", {"2023", "2024", "2025"}},
      {ColumnPeriod{Granularity::Month}, "2025-03-01", "2024-12-31", {}},
      {ColumnPeriod{Granularity::Month}, "2024", this_year + "-02-28",
       {"jan-" + this_year, "feb-" + this_year}},
      {ColumnComparison{2024, 2023, true}, "", "", {"2024", "2023", "Δ", "%"}},
      {ColumnComparison{2023, 2024, false}, "", "", {"2023", "2024"}},
      {ColumnPeriodComparison{Granularity::Year, 2024, 2023, false}, "", "",
       {"Jaar-2024", "Jaar-2023"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(labels(period_columns(c.spec, c.from, c.to)), c.labels) << c.from << " " << c.to;

  // The total column's condition holds for any line, so the date bounds have to be applied outside
  // the column; the 2025 booking in RowsMeasuresAndCents depends on that.
  const auto total = period_columns(ColumnTotal{}, "", "");
  EXPECT_EQ(condition(total[0]), "1=1");
  // February's last day by leap year, in a period list and per year of a comparison.
  const std::pair<std::string, std::string> febs[] = {{"2024", "29"}, {"2000", "29"},
                                                      {"2023", "28"}, {"2100", "28"}};
  // 2000 is divisible by 400 and keeps its 29th, while 2100 is divisible by 100 but not by 400 and
  // ends on the 28th.
  for (const auto& [year, day] : febs)
    EXPECT_EQ(condition(period_columns(ColumnPeriod{Granularity::Month}, year + "-02-01",
                                       year + "-02-01")[0]),
              "t.date >= '" + year + "-02-01' AND t.date <= '" + year + "-02-" + day + "'");
  // With variance on, a month takes four columns: current, previous, difference, percentage.
  // Twelve months make 48, and the group of month m, counted from zero, starts at 4 * m, so
  // February is at 4 to 7.
  const auto monthly = period_columns(ColumnPeriodComparison{Granularity::Month, 2024, 2023, true},
                                      "", "");
  ASSERT_EQ(monthly.size(), 48u);
  EXPECT_EQ(monthly[4].label, "feb-2024");
  EXPECT_EQ(condition(monthly[4]), "t.date >= '2024-02-01' AND t.date <= '2024-02-29'");
  EXPECT_EQ(condition(monthly[5]), "t.date >= '2023-02-01' AND t.date <= '2023-02-28'");
  // The operands are positions in the whole column list, not offsets within the group of four.
  EXPECT_EQ(monthly[6], (ReportColumn{"Δ-feb", DifferenceColumn{4, 5}}));
  EXPECT_EQ(monthly[7], (ReportColumn{"%-feb", PercentageColumn{4, 5}}));
  const auto quarters = period_columns(
      ColumnPeriodComparison{Granularity::Quarter, 2024, 2023, true}, "", "");
  const auto quarter_labels = labels(quarters);
  EXPECT_EQ(std::vector<std::string>(quarter_labels.begin(), quarter_labels.begin() + 5),
            (std::vector<std::string>{"Q1-2024", "Q1-2023", "Δ-Q1", "%-Q1", "Q2-2024"}));
  // Index 4 opens the second group of four, so this is Q2 of the current year.
  EXPECT_EQ(condition(quarters[4]), "t.date >= '2024-04-01' AND t.date <= '2024-06-30'");
  // A cap stops the list without building it whole.
  EXPECT_EQ(period_columns(ColumnPeriod{Granularity::Month}, "0001-01-01", "9999-12-31", 3).size(),
            3u);
}

TEST(PeriodColumns, DateBounds) {
  ReportConfig c = make_config(RowAccount{}, ColumnComparison{2024, 2023, false});
  // The 2020 range is set from the start so that the two comparison cases prove it is ignored
  // while both years are given by the columns.
  c.filter.date_range = DateRange{"2020-05-05", "2020-06-06"};
  EXPECT_EQ(date_bounds(c), (std::pair<std::string, std::string>{"2023-01-01", "2024-12-31"}));
  // The years are swapped here, yet the bounds still run from the lower year to the higher one.
  c.columns = ColumnPeriodComparison{Granularity::Month, 2023, 2024, false};
  EXPECT_EQ(date_bounds(c), (std::pair<std::string, std::string>{"2023-01-01", "2024-12-31"}));
  c.columns = ColumnTotal{};
  EXPECT_EQ(date_bounds(c), (std::pair<std::string, std::string>{"2020-05-05", "2020-06-06"}));
  c.filter.date_range.reset();
  const std::string y = std::to_string(core::today_local().year());
  EXPECT_EQ(date_bounds(c), (std::pair<std::string, std::string>{y + "-01-01", y + "-12-31"}));
}

// The helper starts from a definition that passes, applies one change and returns the reported
// key, or "ok" when no rule is broken.
TEST(ValidateConfig, TheTenRulesInTheirOrder) {
  auto with = [](auto change) {
    ReportConfig c = make_config(RowAccount{}, ColumnTotal{});
    change(c);
    return validate_config(c).value_or("ok");
  };
  EXPECT_EQ(with([](ReportConfig&) {}), "ok");
  // Each case also breaks every later rule, so the order shows.
  auto break_from = [](int first) {
    // The <= tests keep later rules broken as well, so a check made out of order would report a
    // different key. With first = 7, the percentage, the amount and top_n are all wrong and the
    // percentage key must come back. The == tests are for pairs that share a field: rows holds one
    // choice at a time, so rules 0 and 1 cannot both be broken, and columns does the same for 5
    // and 6.
    return [first](ReportConfig& c) {
      if (first <= 0) c.rows = RowAccountGroup{6};
      // An id of only a space and a tab counts as empty.
      if (first == 1) c.rows = RowDimension{" \t"};
      if (first <= 2) c.filter.account_range = std::pair<std::string, std::string>{"4000", ""};
      if (first <= 3) c.filter.date_range = DateRange{"", "2024-12-31"};
      // A dimension named without any values is refused, unlike an empty account list, which
      // simply does not filter.
      if (first <= 4) c.filter.dimension_filters = {{"kp", {}}};
      if (first <= 5) c.columns = ColumnComparison{2024, 2024, false};
      if (first == 6) c.columns = ColumnPeriodComparison{Granularity::Month, 2024, 1899, false};
      // Insights must be switched on, since their three rules are skipped otherwise.
      c.insights.enabled = true;
      if (first <= 7) c.insights.percent_threshold = -1;
      if (first <= 8) c.insights.amount_threshold = -0.5;
      c.insights.top_n = 0;
    };
  };
  const std::vector<std::string> keys = {
      "error.report.invalid_account_group_level", "error.report.empty_dimension_id",
      "error.report.invalid_account_range",       "error.report.invalid_date_range",
      "error.report.invalid_dimension_filter",    "error.report.comparison_years_equal",
      "error.report.invalid_comparison_year",     "error.report.insight_percent_negative",
      "error.report.insight_amount_negative",     "error.report.insight_top_n_zero"};
  // The position of a key in the list equals the number break_from takes, so both have to be
  // changed together.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(with(break_from(i)), keys[static_cast<std::size_t>(i)]);
  // Disabled insights are not tested; levels 1 and 5 pass, 0 does not.
  EXPECT_EQ(with([](ReportConfig& c) { c.insights.top_n = 0; }), "ok");
  EXPECT_EQ(with([](ReportConfig& c) { c.rows = RowAccountGroup{5}; }), "ok");
  EXPECT_EQ(with([](ReportConfig& c) { c.rows = RowAccountGroup{0}; }), keys[0]);
}

TEST(PercentChange, ExactAndNoneAgainstZero) {
  struct Case {
    const char *current, *previous;
    std::optional<std::string> pct;
  };
  // Dividing by the size of the previous figure keeps the sign meaningful: from -100 to -50 is +50
  // / 100, so +50%, where dividing by -100 would give -50%. A negative zero counts as zero and has
  // no percentage.
  const Case cases[] = {
      {"150.00", "100.00", "50"},   {"125.00", "100.00", "25"},
      {"-50.00", "-100.00", "50"},  {"0.00", "0.00", std::nullopt},
      {"5.00", "-0.00", std::nullopt},
      {"100.00", "150.00", "-33.3333333333"},
  };
  for (const auto& c : cases) {
    auto pct = percent_change(dec(c.current), dec(c.previous));
    ASSERT_EQ(pct.has_value(), c.pct.has_value()) << c.current;
    if (pct) {
      // The function returns an unrounded figure, so a repeating fraction such as -50 / 150 is cut
      // to ten places before comparing.
      EXPECT_EQ(pct->round(10), dec(c.pct->c_str())) << c.current << " " << pct->to_string();
    }
  }
}

TEST(Insights, SentencesThresholdsOrderAndTopN) {
  const auto cols = period_columns(ColumnComparison{2024, 2023, true}, "", "");
  auto row = [](const char* label, const char* cur, const char* prev) {
    // The difference and percentage cells stay empty, which shows that an insight is worked out
    // from the current and previous cells alone.
    ReportRow r{label, label, {dec(cur), dec(prev), std::nullopt, std::nullopt}};
    return r;
  };
  InsightConfig defaults{true};
  struct Case {
    ReportRow row;
    std::string sentence;  // "" for no insight
  };
  // Both thresholds must be reached, and reaching one exactly is enough: Rand changes by 100.00
  // and passes, Klein by 99.99 and fails. Vijf changes by 500.00 but only 5%. Against a zero
  // previous figure there is no percentage, so the amount alone decides and the sentence has its
  // own form. The shown percentage rounds halves to even: 12.5 becomes 12 and 13.5 becomes 14.
  const Case cases[] = {
      {row("Huur", "1250.00", "1000.00"),
       "Huur is in jaar €250,00 (25%) hoger dan vorig jaar (nu €1250,00, was €1000,00)."},
      {row("Huur", "1000.00", "1250.00"),
       "Huur is in jaar €250,00 (20%) lager dan vorig jaar (nu €1000,00, was €1250,00)."},
      {row("Huur", "500.00", "0.00"),
       "Huur heeft in jaar een nieuwe post van €500,00 (vorig jaar nog €0)."},
      {row("Klein", "199.99", "100.00"), ""},
      {row("Rand", "200.00", "100.00"),
       "Rand is in jaar €100,00 (100%) hoger dan vorig jaar (nu €200,00, was €100,00)."},
      {row("Vijf", "10500.00", "10000.00"), ""},
      {row("Min", "-50.00", "-100.00"),
       ""},  // +50% but a change of 50.00 stays under the amount threshold
      {row("Half", "1125.00", "1000.00"),
       "Half is in jaar €125,00 (12%) hoger dan vorig jaar (nu €1125,00, was €1000,00)."},
      {row("Anderhalf", "1135.00", "1000.00"),
       "Anderhalf is in jaar €135,00 (14%) hoger dan vorig jaar (nu €1135,00, was €1000,00)."},
  };
  for (const auto& c : cases) {
    InsightConfig cfg = defaults;
    // Lowered from the default so that the 12.5% and 13.5% rows get through and show their
    // rounding.
    cfg.percent_threshold = 10.0;
    auto out = compute_insights(ColumnComparison{2024, 2023, true}, cols, {c.row}, cfg);
    if (c.sentence.empty()) {
      EXPECT_TRUE(out.empty()) << c.row.label;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.row.label;
    EXPECT_EQ(out[0].sentence_nl, c.sentence);
    // The sentence for a new item contains neither "hoger" nor "lager" and counts as an increase.
    EXPECT_EQ(out[0].direction, c.sentence.find("lager") == std::string::npos ? "increase" : "decrease");
    EXPECT_EQ(out[0].period_label, "jaar");
  }
  // The default 20% threshold drops the 12.5% change; a negative previous divides by its size.
  EXPECT_TRUE(compute_insights(ColumnComparison{2024, 2023, true}, cols,
                               {row("Half", "1125.00", "1000.00")}, defaults)
                  .empty());
  // The change is +200 on a size of 300, so 66.67% upwards although both figures are negative.
  auto neg = compute_insights(ColumnComparison{2024, 2023, true}, cols,
                              {row("Min", "-100.00", "-300.00")}, defaults);
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_EQ(neg[0].direction, "increase");
  EXPECT_EQ(neg[0].pct->round(4), dec("66.6667"));
  EXPECT_FALSE(compute_insights(ColumnComparison{2024, 2023, true}, cols,
                                {row("Nieuw", "500.00", "0.00")}, defaults)[0]
                   .pct);

  // Month pairs skip the variance columns; the largest changes first, equal ones in row order.
  const auto monthly = period_columns(
      ColumnPeriodComparison{Granularity::Month, 2024, 2023, true}, "", "");
  std::vector<ReportRow> rows;
  for (int i = 0; i < 10; ++i) {
    ReportRow r{std::to_string(i), "R" + std::to_string(i),
                std::vector<std::optional<core::Decimal>>(48, dec("0.00"))};
    // Column 8 is the current year of the third month (2 * 4). Row i gets 200 + 100 * i against a
    // previous zero, except that row 3 gets 900 and so ties with row 7, which tests that equal
    // changes keep row order.
    r.cells[8] = core::Decimal((i == 3 ? 900 : 200 + 100 * i));  // mrt-2024
    rows.push_back(r);
  }
  auto top = compute_insights(ColumnPeriodComparison{Granularity::Month, 2024, 2023, true},
                              monthly, rows, defaults);
  // All ten rows reach the amount threshold, so five results show the default top_n at work.
  ASSERT_EQ(top.size(), 5u);
  std::vector<std::string> codes;
  for (const auto& in : top) codes.push_back(in.row_code);
  EXPECT_EQ(codes, (std::vector<std::string>{"9", "8", "3", "7", "6"}));
  EXPECT_EQ(top[0].period_label, "mrt");
  // Neither a total nor a period list has pairs.
  EXPECT_TRUE(compute_insights(ColumnTotal{}, period_columns(ColumnTotal{}, "", ""), rows,
                               defaults)
                  .empty());
}

// Tests seed accounts and a journal, add bookings with book, then compare the text lines that grid
// makes of the result. GoogleTest builds a new fixture for each test, so bookings and ids do not
// carry over.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', '4000', 'Huur', 'ProfitLoss'), ('acme', '4010', 'Gas', 'ProfitLoss'), "
             "('acme', '4100', 'Auto', 'ProfitLoss'), ('acme', '1100', 'Bank', 'Balance')");
    // OR IGNORE lets a MEMO journal that is already present stand instead of failing the setup.
    db_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
             "('acme', 'MEMO', 'Memoriaal', 'Memorial')");
  }
  // One call makes one transaction with a single line, so entries need not balance and a figure
  // can be traced to its call. The fiscal year stays 2024 whatever the date, so the 2023 and 2025
  // bookings are told apart by date alone.
  void book(const char* date, const char* account, const char* side, const char* amount,
            const char* journal = "MEMO", int posted = 1, const char* base = nullptr) {
    testing::seed_booking(
        db_.pool(), {.id = ++id_, .journal = journal, .date = date, .fiscal_year = 2024,
                     .posted = posted != 0,
                     .lines = {{.account = account, .amount = amount, .side = side,
                                .base_amount = base ? std::optional<std::string>(base)
                                                    : std::nullopt,
                                .description = "r"}}});
  }
  ReportConfig config(RowSpec rows = RowAccount{}, ColumnSpec cols = ColumnTotal{}) {
    ReportConfig c = make_config(rows, cols);
    c.filter.date_range = DateRange{"2024-01-01", "2024-12-31"};
    return c;
  }
  // "code label cells…" per row, then "= totals…".
  std::vector<std::string> grid(const ReportConfig& c) {
    db::Pool pool = db_.pool();
    auto r = build_query(pool, "acme", c);
    // A refusal becomes a single "error ..." line, so tests compare it in the same way as a grid.
    // For a validation error that is the bare key.
    if (!r) {
      const auto* v = r.error().get_if<core::DomainError::Validation>();
      return {"error " + (v ? v->text : r.error().text())};
    }
    std::vector<std::string> out;
    auto cells = [](const std::vector<std::optional<core::Decimal>>& v) {
      std::string s;
      for (const auto& d : v) s += " " + (d ? d->to_string() : std::string("null"));
      return s;
    };
    for (const auto& row : r->rows) out.push_back(row.code + " " + row.label + cells(row.cells));
    out.push_back("=" + cells(r->totals));
    return out;
  }
  testing::CompanyDatabase db_;
  // Counted up before use, so the first booking of a test has id 1; the analysis rows inserted by
  // hand rely on this.
  std::int64_t id_ = 0;
};

TEST_F(Engine, RowsMeasuresAndCents) {
  book("2024-03-01", "4000", "Debit", "100.00");
  book("2024-03-01", "1100", "Credit", "100.00");
  book("2024-03-02", "4000", "Debit", "5", "MEMO", 0);         // held
  book("2025-01-01", "4000", "Debit", "7");                    // outside the bounds
  // The held booking of 5 and the 2025 booking of 7 are both left out, so 4000 stays at 100.00 and
  // the debit and credit cancel in the total.
  EXPECT_EQ(grid(config()), (std::vector<std::string>{"1100 Bank -100.00", "4000 Huur 100.00",
                                                      "= 0.00"}));
  auto c = config();
  c.measure = Measure::CreditMinusDebit;
  EXPECT_EQ(grid(c), (std::vector<std::string>{"1100 Bank 100.00", "4000 Huur -100.00",
                                               "= 0.00"}));
  c.measure = Measure::LineCount;
  EXPECT_EQ(grid(c)[0], "1100 Bank 1.00");

  // Each line is rounded to cents half away from zero on its exact text; the base amount wins.
  book("2024-04-01", "4100", "Debit", "0.285");
  book("2024-04-01", "4100", "Debit", "0.005");
  book("2024-04-01", "4100", "Debit", "12.345");
  book("2024-04-01", "4100", "Debit", "999.99", "MEMO", 1, "1.004");
  book("2024-04-01", "4100", "Credit", "7");
  c = config();
  c.filter.account_ids = std::vector<std::string>{"4100"};
  // The lines become 0.29, 0.01, 12.35 and 1.00, less 7.00, which makes 6.65. Rounding only the
  // sum would give 6.64, and a binary 0.285 lies just below the half and would round down.
  EXPECT_EQ(grid(c), (std::vector<std::string>{"4100 Auto 6.65", "= 6.65"}));
  c.measure = Measure::DebitTotal;
  // The credit of 7 is left out here, not subtracted.
  EXPECT_EQ(grid(c)[0], "4100 Auto 13.65");
}

TEST_F(Engine, GroupsJournalsDimensionsAndFilters) {
  book("2024-03-01", "4000", "Debit", "10");
  book("2024-03-01", "4010", "Debit", "20", "KAS");
  book("2024-03-01", "4100", "Debit", "40");
  book("2024-03-01", "40000", "Debit", "1");
  // The group is the first two characters of the account id, so 40000 joins 4000 and 4010: 10 + 20
  // + 1 = 31. The group code serves as its own label.
  EXPECT_EQ(grid(config(RowAccountGroup{2})),
            (std::vector<std::string>{"40 40 31.00", "41 41 40.00", "= 71.00"}));
  EXPECT_EQ(grid(config(RowJournal{})),
            (std::vector<std::string>{"KAS KAS 20.00", "MEMO Memoriaal 51.00", "= 71.00"}));

  auto c = config();
  // Account ids compare as text, so 40000 falls between 4000 and 4099, which it would not do as a
  // number.
  c.filter.account_range = std::pair<std::string, std::string>{"4000", "4099"};
  c.filter.account_ids = std::vector<std::string>{};  // empty: no filter
  EXPECT_EQ(grid(c).size(), 4u);                      // 4000, 40000, 4010 and the totals
  c.filter.journal_ids = std::vector<std::string>{"KAS"};
  EXPECT_EQ(grid(c), (std::vector<std::string>{"4010 Gas 20.00", "= 20.00"}));

  db_.exec("INSERT INTO analysis_dimensions (company_id, id, code, name) VALUES "
           "('acme', 'kp', 'KP', 'Kostenplaats'), ('acme', 'pr', 'PR', 'Project')");
  db_.exec("INSERT INTO analysis_values (company_id, id, dimension_id, code, name) VALUES "
           "('acme', 'v1', 'kp', 'AMS', 'Amsterdam'), ('acme', 'v2', 'pr', 'X', 'Project X')");
  // Transactions 1 and 2 are the first two book calls above. The second carries a tag in both
  // dimensions.
  db_.exec("INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, "
           "dimension_id, value_id) VALUES ('acme', 1, 1, 'kp', 'v1'), ('acme', 2, 1, 'kp', "
           "'v1'), ('acme', 2, 1, 'pr', 'v2')");
  // The untagged lines, 40 and 1, are gathered under "(none)" so the total still covers all lines.
  // Booking 2 must count once despite its second tag, which means the join has to be limited to
  // the requested dimension.
  EXPECT_EQ(grid(config(RowDimension{"kp"})),
            (std::vector<std::string>{"(none) (geen tag) 41.00", "AMS Amsterdam 30.00",
                                      "= 71.00"}));
  c = config();
  // A line must match every listed dimension, but any one value within it is enough. Only booking
  // 2 has both tags, and the unknown value does no harm.
  c.filter.dimension_filters = {{"kp", {"v1"}}, {"pr", {"v2", "nope"}}};
  EXPECT_EQ(grid(c), (std::vector<std::string>{"4010 Gas 20.00", "= 20.00"}));
}

TEST_F(Engine, ComparisonsSortingAndRefusals) {
  book("2024-02-10", "4000", "Debit", "30");
  book("2023-02-10", "4000", "Debit", "10");
  book("2024-02-10", "4010", "Debit", "10");
  book("2024-02-10", "4100", "Debit", "10");
  auto c = config(RowAccount{}, ColumnComparison{2024, 2023, true});
  // Without a chosen sort the rows follow their labels: Auto, Gas, Huur. The percentage in the
  // totals is worked out from the totals, 40 / 10 = 400%, not added up from the rows, which would
  // give 200. The 2023 booking counts because the comparison years replace the 2024 filter range.
  EXPECT_EQ(grid(c), (std::vector<std::string>{
                         "4100 Auto 10.00 0.00 10.00 null", "4010 Gas 10.00 0.00 10.00 null",
                         "4000 Huur 30.00 10.00 20.00 200", "= 50.00 10.00 40.00 400"}));
  c.sort = {SortKey::Total, SortDirection::Desc};
  c.columns = ColumnTotal{};
  // Auto and Gas tie at 10.00 and stay in label order even though the sort is descending. With a
  // plain total column the 2024 range applies again, so Huur is 30.00.
  EXPECT_EQ(grid(c), (std::vector<std::string>{"4000 Huur 30.00", "4100 Auto 10.00",
                                               "4010 Gas 10.00", "= 50.00"}));
  c.sort = {SortKey::Code, SortDirection::Desc};
  EXPECT_EQ(grid(c)[0], "4100 Auto 10.00");

  c = config(RowAccount{}, ColumnPeriod{Granularity::Month});
  c.filter.date_range = DateRange{"2025-03-01", "2024-12-31"};
  // A reversed range leaves no columns, which gives an empty report and not an error.
  EXPECT_EQ(grid(c), (std::vector<std::string>{"="}));
  // 91 years of months are 1092 columns, over the limit of 1000.
  c.filter.date_range = DateRange{"1900-01-01", "1990-12-31"};
  EXPECT_EQ(grid(c), (std::vector<std::string>{"error error.report.too_many_columns"}));
  // The definition now breaks a rule and also has too many columns; the rule is reported, so it
  // has to be checked first.
  c.rows = RowAccountGroup{6};
  EXPECT_EQ(grid(c), (std::vector<std::string>{"error error.report.invalid_account_group_level"}));
}

}  // namespace
}  // namespace korvanta::custom_reports
