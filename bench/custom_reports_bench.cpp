// One company of 1 000 000 posted lines over 2024 and 2025 on 500 accounts, with budgets for
// 2025. Each case is the median of 5 warm runs of a route through the in-process server against
// plain SQLite stepping the same work on a read-only connection of the same file, in the same
// run: the report preview (Account x Total, Account x month comparison with variance, Journal x
// quarter) against the plain aggregate of the lines in integer cents per account and month; the
// budget variance against its three plain queries; a dashboard of 20 pinned reports against 20
// plain aggregates.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "db/pool.h"
#include "plain_writer.h"
#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;

constexpr int kAccounts = 500;
constexpr int kBookings = 500'000;  // two lines each

struct Company {
  testing::TestServer* server = nullptr;
  testing::Caller boek;
  // Fills the company in one transaction, so a failure leaves no partial data, and runs ANALYZE
  // after the commit so that the planner statistics fit the full tables. The server is created
  // with new and never deleted, so it lasts until the process ends.
  Company() {
    server = new testing::TestServer;
    server->add_company("c", "Bench BV");
    boek = server->login(server->add_user("boek", "c", "Boekhouder"));
    db::Pool pool = server->pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    // Accounts 4000 ... 8990 (every tenth), four journals.
    bench::run(*tx, bench::upto(kAccounts) +
                        "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                        "SELECT 'c', CAST(3990 + 10 * v AS TEXT), 'Rekening ' || v, 'ProfitLoss' "
                        "FROM n");
    // OR IGNORE leaves a journal that already exists as it is instead of failing on its key.
    bench::run(*tx, "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                    "VALUES ('c', 'MEMO', 'Memoriaal', 'Memorial'), ('c', 'BANK', 'Bank', "
                    "'Bank'), ('c', 'VERKOOP', 'Verkoop', 'Sales'), ('c', 'INKOOP', 'Inkoop', "
                    "'Purchase')");
    // Even v falls in 2024 and odd v in 2025, so MEMO and VERKOOP only have bookings in 2024, BANK
    // and INKOOP only in 2025. The period is the day offset divided by 31 in whole numbers, at
    // most 364 / 31 + 1 = 12. It can trail the calendar month: offset 59 in 2025 is 1 March but
    // period 2.
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transactions (company_id, id, journal_id, description, "
                        "period_number, fiscal_year, date) SELECT 'c', v, CASE v % 4 WHEN 0 THEN "
                        "'MEMO' WHEN 1 THEN 'BANK' WHEN 2 THEN 'VERKOOP' ELSE 'INKOOP' END, 'b', "
                        "(v % 365) / 31 + 1, 2024 + v % 2, date(printf('%d-01-01', 2024 + v % 2), "
                        "'+' || (v % 365) || ' days') FROM n");
    // Both lines of a booking share one amount, so it balances: v = 12345 gives 3345.45 twice. The
    // account comes from v * nr * 7 modulo 500, which stays within the 500 accounts: v = 1 debits
    // 4070 and credits 4140.
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                        "account_id, effective_date, description, amount, debit_credit) SELECT "
                        "'c', v, l.nr, CAST(3990 + 10 * ((v * l.nr * 7) % 500 + 1) AS TEXT), "
                        "'2024-01-01', 'r', printf('%d.%02d', v % 9000, v % 100), l.side FROM n, "
                        "(SELECT 1 AS nr, 'Debit' AS side UNION ALL SELECT 2, 'Credit') l");
    // Crossing the months 1 to 12 with the accounts gives each account twelve budget rows of
    // 1000.00 for 2025.
    bench::run(*tx, "WITH RECURSIVE m(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM m WHERE v < "
                    "12) INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) "
                    "SELECT 'c', 2025, a.id, m.v, '1000.00' FROM m, ledger_accounts a WHERE "
                    "a.company_id = 'c'");
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    bench::run(pool, "ANALYZE");
  }
};

// Built by the first benchmark that asks for it and shared by the rest, so whatever one of them
// stores stays there for those after it.
Company& company() {
  static Company* c = new Company;
  return *c;
}

// Composes the raw HTTP text that RawClient sends. The content length is the body's size in bytes,
// and 0 for a GET, which tells the server where the request ends.
std::string request(const std::string& method, const std::string& target,
                    const testing::Caller& who, const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
         who.session_id + "\r\ncontent-type: application/json\r\ncontent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Takes its own copy to sort, so the caller's order is kept. The list must not be empty; of five
// values it returns the third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Steps every row of each statement; the values are read as a client would.
class Plain {
 public:
  // Prepares all statements up front, so the timed runs only step them and parsing and planning
  // stay out of the baseline.
  Plain(const std::string& path, const std::vector<std::string>& sqls) {
    check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), db_, "open");
    for (const auto& sql : sqls) {
      sqlite3_stmt* st = nullptr;
      check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), db_, "prepare");
      stmts_.push_back(st);
    }
  }
  ~Plain() {
    // The statements go before the connection they belong to.
    for (auto* st : stmts_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }
  std::int64_t run() {
    std::int64_t sink = 0;
    for (auto* st : stmts_) {
      int rc;
      // Asking for the byte length makes SQLite turn numbers into text, so each value is really
      // produced. The sum is returned so that the caller can keep the reads from being optimised
      // away.
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) sink += sqlite3_column_bytes(st, i);
      check(rc, db_, "step");
      // A finished statement has to be reset before the next run can step it from the start.
      sqlite3_reset(st);
    }
    return sink;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> stmts_;
};

// The plain aggregate: the same posted lines of the two years, signed integer cents per account
// and month; `also` narrows the lines further.
std::string plain_aggregate(const std::string& also = "") {
  // ROUND is needed because the cast to INTEGER cuts off: 0.29 * 100 is just under 29 in floating
  // point and would become 28 cents. The text in also follows the last condition directly, so it
  // must begin with " AND ".
  return "SELECT tl.account_id, substr(t.date, 1, 7), SUM(CASE tl.debit_credit WHEN 'Debit' THEN "
    "CAST(ROUND(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) * 100) AS INTEGER) ELSE "
    "-CAST(ROUND(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) * 100) AS INTEGER) END) FROM "
    "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
    "tl.transaction_id WHERE tl.company_id = 'c' AND t.date >= '2024-01-01' AND t.date <= "
    "'2025-12-31' AND t.is_posted = 1" + also + " GROUP BY tl.account_id, substr(t.date, 1, 7)";
}

// 1 warm run, then 5 timed runs of the route and of the plain statements; medians and ratio.
void compare(benchmark::State& state, const std::string& route_request,
             const std::vector<std::string>& plain_sqls) {
  Company& c = company();
  testing::RawClient conn(c.server->port());
  // Ten minutes leaves room for a slow first run, when little is cached yet.
  conn.set_receive_timeout(std::chrono::minutes(10));
  Plain plain(c.server->pool().path(), plain_sqls);
  std::vector<double> route, base;
  for (auto _ : state) {
    // Route and plain statements alternate within each pass, so a slow spell of the machine tends
    // to hit both.
    for (int i = 0; i <= 5; ++i) {
      auto a = Clock::now();
      auto r = conn.request(route_request);
      auto b = Clock::now();
      if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
      benchmark::DoNotOptimize(plain.run());
      auto e = Clock::now();
      // Pass 0 only warms the caches. Its status is still checked, but its times are dropped,
      // which leaves five samples of each side.
      if (i == 0) continue;
      route.push_back(bench::seconds(b - a) * 1e3);
      base.push_back(bench::seconds(e - b) * 1e3);
    }
  }
  state.counters["route_ms"] = median(route);
  state.counters["plain_ms"] = median(base);
  // The ratio of the two medians, not the median of the five ratios.
  state.counters["route_to_plain_time"] = median(route) / median(base);
}

// The config must be a complete JSON object, since it is placed unchanged behind the "config" key.
// Calling company() here builds the data before compare starts its loop.
std::string preview(const std::string& config) {
  return request("POST", "/api/v1/custom-reports/preview?company_id=c", company().boek,
                 R"({"config":)" + config + "}");
}

// A bare member without outer braces, so the caller puts it last in its config and closes the
// object itself.
const std::string kTwoYears = R"("filter":{"date_range":{"from":"2024-01-01","to":"2025-12-31"}})";

void BM_PreviewAccountTotal(benchmark::State& state) {
  compare(state, preview(R"({"rows":{"type":"account"},"columns":{"type":"total"},)" + kTwoYears +
                         "}"),
          {plain_aggregate()});
}
BENCHMARK(BM_PreviewAccountTotal)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreviewAccountMonthComparison48(benchmark::State& state) {
  // No date filter here: the two years named in the columns cover the same span as the dates in
  // the baseline.
  compare(state,
          preview(R"({"rows":{"type":"account"},"columns":{"type":"period_comparison",)"
                  R"("granularity":"month","current_year":2025,"previous_year":2024,)"
                  R"("include_variance":true}})"),
          {plain_aggregate()});
}
BENCHMARK(BM_PreviewAccountMonthComparison48)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreviewJournalQuarter(benchmark::State& state) {
  compare(state,
          preview(R"({"rows":{"type":"journal"},"columns":{"type":"period","granularity":)"
                  R"("quarter"},)" +
                  kTwoYears + "}"),
          {plain_aggregate()});
}
BENCHMARK(BM_PreviewJournalQuarter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BudgetVariance(benchmark::State& state) {
  // The second query returns the lines one by one, without grouping. Half of the bookings fall in
  // 2025, so SQLite steps about 500 000 rows for it, next to twelve budget rows per account.
  compare(state,
          request("GET", "/api/v1/budgets/variance?company_id=c&year=2025", company().boek),
          {"SELECT account_id, month, amount FROM budgets WHERE company_id = 'c' AND fiscal_year "
           "= 2025",
           "SELECT tl.account_id, t.period_number, tl.debit_credit, COALESCE(tl.base_amount, "
           "tl.amount) FROM transaction_lines tl JOIN transactions t ON t.company_id = "
           "tl.company_id AND t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
           "tl.company_id AND la.id = tl.account_id WHERE tl.company_id = 'c' AND t.fiscal_year = "
           "2025 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND 12",
           "SELECT id, description FROM ledger_accounts WHERE company_id = 'c'"});
}
BENCHMARK(BM_BudgetVariance)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twenty widgets, each the two years of one account (2 000 lines), against the same twenty
// plain aggregates.
void BM_Dashboard20(benchmark::State& state) {
  Company& c = company();
  testing::RawClient conn(c.server->port());
  conn.set_receive_timeout(std::chrono::minutes(10));
  std::vector<std::string> plain;
  // Pins one report per account, 4000 to 4190, through the API and adds the matching plain
  // aggregate, so both sides cover the same twenty accounts. The reports stay in the shared
  // company, so each call of this function pins twenty more.
  for (int i = 0; i < 20; ++i) {
    const std::string account = std::to_string(4000 + 10 * i);
    const std::string config =
        R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"account_ids":[")" +
        account + R"("],"date_range":{"from":"2024-01-01","to":"2025-12-31"}}})";
    auto r = conn.request(request("POST", "/api/v1/custom-reports/create?company_id=c", c.boek,
                                  R"({"name":"Widget )" + std::to_string(i) +
                                      R"(","pinned_dashboard":true,"config":)" + config + "}"));
    // Returning before the timed loop is allowed once the error is set, and no dashboard with
    // missing widgets gets measured.
    if (r.status != 200) {
      state.SkipWithError(("cannot pin: " + r.body).c_str());
      return;
    }
    plain.push_back(plain_aggregate(" AND tl.account_id IN ('" + account + "')"));
  }
  compare(state, request("GET", "/api/v1/custom-reports/dashboard?company_id=c", c.boek), plain);
}
BENCHMARK(BM_Dashboard20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
