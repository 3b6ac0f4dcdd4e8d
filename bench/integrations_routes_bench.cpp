// Auto-confirm of 2 000 high-confidence drafts (each read, booked with its approval gate and
// marked in one write transaction) against the same 2 000 bookings stored through the booking
// service directly, timed in the same run on the same database.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"
#include "db/pool.h"
#include "integrations/confirm.h"
#include "journal/booking_service.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void must(const db::DbResult<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

const char* kSuggestion =
    R"({"date":"2025-03-04","description":"Mollie tr","lines":[)"
    R"({"account_id":"1100","debit":"100.00","credit":"0","description":"in"},)"
    R"({"account_id":"8000","debit":"0","credit":"100.00","description":"uit"}],"issues":[]})";

void BM_AutoConfirm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  must(pool.execute("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                    "('acme', 'MEMO', 'Memoriaal', 'Memorial')"));
  must(pool.execute("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                    "VALUES ('acme', '1100', 'Bank', 'Balance'), ('acme', '8000', 'Omzet', "
                    "'ProfitLoss')"));
  must(pool.execute(
      "INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, "
      "config_json, sync_journal_id, created_at, updated_at) VALUES ('i1', 'acme', 'mollie', "
      "'Shop', X'00', '{\"auto_confirm_mode\":\"green_only\"}', 'MEMO', 'now', 'now')"));
  Clock::duration drafts{}, direct{};
  for (auto _ : state) {
    state.PauseTiming();
    must(pool.execute("DELETE FROM transactions"));
    must(pool.execute("DELETE FROM integration_events"));
    must(pool.execute(
        "WITH RECURSIVE k(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM k WHERE v < " +
            std::to_string(n) +
            ") INSERT INTO integration_events (id, integration_id, company_id, provider, "
            "external_id, event_type, payload_json, processed_at, match_confidence, "
            "suggested_lines_json, match_status, matched_invoice_id) SELECT 'd' || v, 'i1', "
            "'acme', 'mollie', 'tr_' || v, 'payment.paid', '{}', '2025-03-04T00:00:00+00:00', "
            "'high', ?1, 'pending_review', 'inv_' || v FROM k",
        {kSuggestion}));
    state.ResumeTiming();

    auto a = Clock::now();
    auto booked = integrations::confirm::auto_confirm_pending(pool, "acme", "i1");
    auto b = Clock::now();
    if (booked != static_cast<std::uint64_t>(n)) state.SkipWithError("not every draft was booked");

    auto date = *core::Date::parse("2025-03-04");
    for (int i = 0; i < n; ++i) {
      journal::Transaction tx;
      tx.company_id = "acme";
      tx.journal_id = "MEMO";
      tx.description = "Mollie tr";
      tx.period_number = 3;
      tx.fiscal_year = 2025;
      tx.date = date;
      for (int side = 0; side < 2; ++side) {
        journal::TransactionLine line;
        line.line_nr = side + 1;
        line.account_id = side == 0 ? "1100" : "8000";
        line.effective_date = date;
        line.description = side == 0 ? "in" : "uit";
        line.amount = *core::Decimal::parse("100.00");
        line.debit_credit = side == 0 ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
        tx.lines.push_back(line);
      }
      if (!journal::create_transaction(pool, tx))
        state.SkipWithError("direct booking failed");
    }
    auto c = Clock::now();
    drafts += b - a;
    direct += c - b;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double drafts_per_s = n * iterations / seconds(drafts);
  const double direct_per_s = n * iterations / seconds(direct);
  state.counters["drafts_per_s"] = drafts_per_s;
  state.counters["direct_bookings_per_s"] = direct_per_s;
  state.counters["ratio"] = drafts_per_s / direct_per_s;
}
BENCHMARK(BM_AutoConfirm)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
