// The annual report through the HTTP API against the plain SQL it needs, in the same run. One
// company with 50 000 bookings (150 000 lines) over two years, 200 sections over 1 500 mapped
// accounts, 50 fixed assets and 10 stakeholders. Figures: the median of 5 warm runs of GET
// /annual-report/generate (the data document) and GET /annual-report/pdf, and of the plain
// reads: one GROUP BY account_id, fiscal_year, debit_credit over the posted lines of both
// years, the sections, the mappings, the assets, the stakeholders and the lines on the
// stakeholders' accounts.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 1'500;
constexpr int kSections = 200;
constexpr int kBookings = 50'000;  // three lines each
constexpr int kAssets = 50;
constexpr int kStakeholders = 10;
constexpr int kRuns = 5;

// Fills one company in a single transaction. The order matters where rows refer to earlier ones:
// the mappings look up the lowest section id, and the profit share names a stakeholder.
void fill(const testing::TestServer& server) {
  db::Pool pool = server.pool();
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  bench::run(*tx,
             "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
             "'BEG', 'Beginbalans', 'Opening'), ('acme', 'MEM', 'Memoriaal', 'Memorial')");
  // Accounts 00001 to 00700 are balance accounts and the other 800 profit and loss, which puts the
  // stakeholder accounts 00601 to 00610 and 00651 to 00660 on the balance side.
  bench::run(*tx, bench::upto(kAccounts) +
                      "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                      "SELECT 'acme', printf('%05d', v), 'Rekening ' || v, CASE WHEN v <= 700 "
                      "THEN 'Balance' ELSE 'ProfitLoss' END FROM n");
  // Sections in the six groups of the document; the first of the liabilities is the equity.
  bench::run(*tx, bench::upto(kSections) +
                      "INSERT INTO annual_report_sections (company_id, parent, sort_order, label, "
                      "calculated) SELECT 'acme', CASE v % 6 WHEN 0 THEN 'balance_assets' WHEN 1 "
                      "THEN 'balance_liabilities' WHEN 2 THEN 'pl_revenue' WHEN 3 THEN "
                      "'pl_cost_of_sales' WHEN 4 THEN 'pl_expenses' ELSE 'pl_financial' END, v, "
                      "CASE WHEN v = 1 THEN 'Eigen vermogen' ELSE 'Sectie ' || v END, "
                      "CASE WHEN v % 50 = 0 THEN 1 ELSE 0 END FROM n");
  // Adding v % 200 to the lowest section id relies on the 200 ids being consecutive. Account 00207
  // lands on the lowest id plus 7, and account 00200 on the lowest id itself. The 1 500 accounts
  // give each section seven or eight.
  bench::run(*tx, bench::upto(kAccounts) +
                      "INSERT INTO annual_report_section_accounts (section_id, company_id, "
                      "account_id, sort_order) SELECT (SELECT MIN(id) FROM annual_report_sections "
                      "WHERE company_id = 'acme') + v % 200, 'acme', printf('%05d', v), v FROM n");
  // Booking 7 is a MEM booking in period 8 of 2024, dated 2024-08-15. Booking 500 is an opening
  // booking, with journal BEG and period 0, while its date is 2023-09-15. Even numbers go to 2023,
  // so all 100 opening bookings belong to that year.
  bench::run(*tx, bench::upto(kBookings) +
                      "INSERT INTO transactions (company_id, id, journal_id, description, "
                      "period_number, fiscal_year, date) SELECT 'acme', v, CASE WHEN v % 500 = 0 "
                      "THEN 'BEG' ELSE 'MEM' END, 'x', CASE WHEN v % 500 = 0 THEN 0 ELSE 1 + v % "
                      "12 END, 2023 + v % 2, printf('%d-%02d-15', 2023 + v % 2, 1 + v % 12) FROM n");
  // Three lines per booking; every tenth line carries a base-currency amount.
  for (const char* line :
       {"1, printf('%05d', 1 + v % 1500), printf('%d.%02d', v % 1000, v % 100), 'Debit'",
        "2, printf('%05d', 1 + (v * 7) % 1500), printf('%d.%02d', v % 600, v % 100), 'Credit'",
        "3, printf('%05d', 1 + (v * 13) % 1500), printf('%d.%02d', v % 400, 0), 'Credit'"})
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                        "account_id, amount, debit_credit, effective_date, description, "
                        "base_amount) SELECT 'acme', v, " +
                        std::string(line) +
                        ", '2024-01-15', 'x', CASE WHEN v % 10 = 0 THEN printf('%d.50', v % 900) "
                        "END FROM n");
  // Asset 28 is in Inventaris, bought on 2023-05-10 for 28000.00, with 7 depreciation years and a
  // residual value of 280, and disposed of on 2024-05-31. Every seventh asset is disposed of,
  // seven in all, and each of those was bought before that date.
  bench::run(*tx, bench::upto(kAssets) +
                      "INSERT INTO fixed_assets (id, company_id, description, category, "
                      "purchase_date, purchase_price, depreciation_years, disposed_date, "
                      "residual_value) SELECT 'fa-' || v, 'acme', 'Activum ' || v, CASE v % 4 "
                      "WHEN 0 THEN 'Inventaris' WHEN 1 THEN 'Vervoermiddelen' WHEN 2 THEN "
                      "'Gebouwen' ELSE NULL END, printf('%d-%02d-10', 2015 + v % 10, 1 + v % 12), "
                      "printf('%d.00', 1000 * v), 3 + v % 8, CASE WHEN v % 7 = 0 THEN "
                      "'2024-05-31' END, printf('%d', 10 * v) FROM n");
  // Ten partners of 10 percent add up to 100. sh-1 gets capital account 00601 and current account
  // 00651, ids that exist because the accounts above use the same five-digit format.
  bench::run(*tx, bench::upto(kStakeholders) +
                      "INSERT INTO stakeholders (id, company_id, name, role, share_pct, "
                      "capital_account_id, current_account_id, interest_rate_pct, sort_order) "
                      "SELECT 'sh-' || v, 'acme', 'Vennoot ' || v, 'partner', '10', printf('%05d', "
                      "600 + v), printf('%05d', 650 + v), '4', v FROM n");
  // Only sh-1 gets a row of its own for 2024, with 25 percent and a fixed 1000, beside the 10
  // percent on its stakeholder row.
  bench::run(*tx,
             "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, "
             "share_pct, fixed_interest_amount) VALUES ('acme', 'sh-1', 2024, '25', '1000')");
  if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
}

// Works on its own copy, so sorting leaves the caller's order alone. Runs of 9, 4, 30, 5 and 7 ms
// sort to 4, 5, 7, 9, 30 and give 7, so one slow run does not shift the figure. The list must not
// be empty; an even count would give the upper of the two middle values.
double median_ms(std::vector<Clock::duration> runs) {
  std::sort(runs.begin(), runs.end());
  return bench::seconds(runs[runs.size() / 2]) * 1e3;
}

void BM_AnnualReportDocument(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  fill(server);

  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
               db, "open");
  {
    // The enclosing block ends the life of plain before the connection it uses is closed below.
    // The sums prefer base_amount where a line has one. The last read narrows to the stakeholders'
    // accounts; its UNION drops doubles, which leaves the 20 seeded ids.
    bench::PlainReads plain(
        db,
        {"SELECT tl.account_id, t.fiscal_year, tl.debit_credit, "
         "SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) FROM transaction_lines tl JOIN "
         "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE "
         "tl.company_id = 'acme' AND t.is_posted = 1 AND t.fiscal_year IN (2024, 2023) GROUP BY "
         "tl.account_id, t.fiscal_year, tl.debit_credit",
         "SELECT id, parent, sort_order, label, show_detail, calculated, calculated_formula FROM "
         "annual_report_sections WHERE company_id = 'acme' ORDER BY parent, sort_order, id",
         "SELECT sa.section_id, sa.account_id, sa.sub_label, la.description FROM "
         "annual_report_section_accounts sa LEFT JOIN ledger_accounts la ON la.company_id = "
         "sa.company_id AND la.id = sa.account_id WHERE sa.company_id = 'acme' ORDER BY "
         "sa.section_id, sa.sort_order, sa.account_id",
         "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, "
         "depreciation_years, disposed_date, residual_value FROM fixed_assets WHERE company_id = "
         "'acme' ORDER BY category, purchase_date, description",
         "SELECT id, name, role, share_pct, capital_account_id, current_account_id, "
         "interest_rate_pct FROM stakeholders WHERE company_id = 'acme' ORDER BY sort_order, name",
         "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), "
         "t.period_number, j.journal_type FROM transaction_lines tl JOIN transactions t ON "
         "t.company_id = tl.company_id AND t.id = tl.transaction_id LEFT JOIN journals j ON "
         "j.company_id = t.company_id AND j.id = t.journal_id WHERE tl.company_id = 'acme' AND "
         "t.fiscal_year = 2024 AND t.is_posted = 1 AND tl.account_id IN (SELECT "
         "capital_account_id FROM stakeholders WHERE company_id = 'acme' UNION SELECT "
         "current_account_id FROM stakeholders WHERE company_id = 'acme')"});
    testing::RawClient conn(server.port());
    // Both routes get the same options, so the PDF is timed for the same report as the data
    // document.
    const std::string query =
        "?company_id=acme&fiscal_year=2024&post_result_destination=true&"
        "exclude_result_accounts=true";
    const std::string generate =
        bench::request("GET", "/api/v1/annual-report/generate" + query, who);
    const std::string pdf = bench::request("GET", "/api/v1/annual-report/pdf" + query, who);
    // The status is checked after the second clock reading, outside the measured span. An error
    // ends the benchmark by exception, since a quick failure would otherwise count as a good time.
    const auto timed_route = [&](const std::string& req) {
      const auto a = Clock::now();
      auto r = conn.request(req);
      const auto b = Clock::now();
      if (r.status != 200) throw std::runtime_error("the route failed: " + r.body);
      benchmark::DoNotOptimize(r.body.size());
      return b - a;
    };
    const auto timed_plain = [&] {
      const auto a = Clock::now();
      benchmark::DoNotOptimize(plain.run());
      return Clock::now() - a;
    };
    for (auto _ : state) {
      // Warm once, then five runs each.
      timed_route(generate);
      timed_route(pdf);
      timed_plain();
      std::vector<Clock::duration> generate_runs, pdf_runs, plain_runs;
      // The three are interleaved so that a slow spell of the machine falls on all of them and not
      // on one series, which keeps the ratios comparable.
      for (int i = 0; i < kRuns; ++i) {
        generate_runs.push_back(timed_route(generate));
        pdf_runs.push_back(timed_route(pdf));
        plain_runs.push_back(timed_plain());
      }
      const double generate_ms = median_ms(generate_runs), pdf_ms = median_ms(pdf_runs),
                   plain_ms = median_ms(plain_runs);
      state.counters["generate_ms"] = generate_ms;
      state.counters["pdf_ms"] = pdf_ms;
      state.counters["plain_ms"] = plain_ms;
      // A ratio above 1 means the route is slower: 30 ms against 20 ms plain gives 1.5.
      state.counters["generate_to_plain"] = generate_ms / plain_ms;
      state.counters["pdf_to_plain"] = pdf_ms / plain_ms;
    }
  }
  sqlite3_close_v2(db);
}
// The single iteration already holds 18 calls, three to warm up and fifteen that count. The
// library's own time covers them all together, so the counters are the figures to read.
BENCHMARK(BM_AnnualReportDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
