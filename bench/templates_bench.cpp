// The recurring run of a company (what run-recurring and the sweep call) for monthly templates
// that each catch up 12 due dates: bookings of two lines, each with its approval gate and its
// template's advance in its own write transaction, against plain SQLite inserting the same
// bookings one transaction each, timed in the same run. 100 templates (1 200 bookings) keep the
// run short; 1 000 (12 000 bookings) take some 50 s per side, mostly in fsync, and are run by
// changing the argument. The run is called directly: over HTTP it outlasts the test client's
// read time-out on a loaded machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"
#include "db/pool.h"
#include "plain_writer.h"
#include "templates/recurring.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr int kMonths = 12;

const char* kLines =
    R"([{"account_id":"4300","description":"Huur","amount":"1250.00","debit_credit":"Debit","relation_id":null},)"
    R"({"account_id":"1100","description":"Bank","amount":"1250.00","debit_credit":"Credit","relation_id":null}])";

void must(const db::DbResult<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

void BM_RunRecurring(benchmark::State& state) {
  const int kTemplates = static_cast<int>(state.range(0));
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  must(pool.execute("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                    "VALUES ('acme', '4300', 'Huur', 'ProfitLoss'), ('acme', '1100', 'Bank', "
                    "'Balance')"));
  must(pool.execute("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                    "('acme', 'MEMO', 'Memoriaal', 'Memorial')"));
  // The first due date lies eleven months back, so every template has twelve up to today.
  const core::Date first = core::today_local().first_of_month().add_months(-(kMonths - 1));
  const std::string plain_db = (std::filesystem::path(pool.path()).parent_path() / "plain.db").string();
  {
    // The baseline writes into a schema copy of its own, so both start from the same numbers.
    must(pool.execute("VACUUM INTO ?1", {plain_db}));
  }
  Clock::duration route{}, base{};
  for (auto _ : state) {
    state.PauseTiming();
    must(pool.execute("DELETE FROM transactions"));
    must(pool.execute("DELETE FROM booking_templates"));
    must(pool.execute(
        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
            std::to_string(kTemplates) +
            ") INSERT INTO booking_templates (id, company_id, name, journal_id, lines, "
            "is_recurring, recurrence_interval, recurring_day, next_run_date) SELECT 't' || v, "
            "'acme', 'Huur ' || v, 'MEMO', ?1, 1, 'monthly', 1, ?2 FROM n",
        {kLines, first.to_string()}));
    state.ResumeTiming();

    auto a = Clock::now();
    auto items = templates::run_recurring_for_company(pool, "acme");
    auto b = Clock::now();
    if (!items || items->size() != static_cast<std::size_t>(kTemplates))
      state.SkipWithError(items ? "not every template was run" : items.error().text().c_str());
    {
      bench::PlainWriter plain(plain_db);
      for (int t = 1; t <= kTemplates; ++t)
        for (int m = 0; m < kMonths; ++m) {
          const core::Date date = first.add_months(m);
          journal::Transaction tx;
          tx.company_id = "acme";
          tx.journal_id = "MEMO";
          tx.description = "Vaste boeking — t" + std::to_string(t);
          tx.period_number = static_cast<std::uint8_t>(date.month());
          tx.fiscal_year = date.year();
          tx.date = date;
          tx.lines = {{1, "4300", {}, date, "Huur", *core::Decimal::from_scaled(125000, 2), journal::DebitCredit::Debit, {}, {}, {}},
                      {2, "1100", {}, date, "Bank", *core::Decimal::from_scaled(125000, 2), journal::DebitCredit::Credit, {}, {}, {}}};
          plain.book(tx);
        }
    }
    auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  if (testing::count(pool, "SELECT COUNT(*) FROM transactions") != kTemplates * kMonths)
    state.SkipWithError("the run did not book every due date");
  const double n = static_cast<double>(state.iterations());
  state.counters["route_s"] = seconds(route) / n;
  state.counters["plain_s"] = seconds(base) / n;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}
BENCHMARK(BM_RunRecurring)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
