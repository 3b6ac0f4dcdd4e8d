// Fixed assets and capital through the HTTP API against plain SQLite in the same run:
//  - the depreciation schedule of 5 000 assets, each bought ten years before the year asked,
//    against the plain SELECT of the register;
//  - posting that year's depreciation (one booking of 10 000 lines), against the same plain
//    SELECT and a plain insert of the same booking in one transaction;
//  - the capital mutations of 20 partners over 150 000 booking lines of the year, against the
//    plain aggregate per account and side of the year.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/decimal.h"
#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kAssets = 5'000;
constexpr int kPartners = 20;
constexpr int kBookings = 75'000;  // two lines each

const char* const kRegister =
    "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, "
    "depreciation_years, disposed_date, residual_value, expense_account_id, "
    "accumulated_depreciation_account_id FROM fixed_assets WHERE company_id = 'acme' ORDER BY "
    "purchase_date, description";

// 5 000 assets bought through 2015, written off in ten years: every one still depreciates in
// 2024, its tenth year.
void fill_register(const testing::TestServer& server) {
  db::Pool pool = server.pool();
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  bench::run(*tx, bench::upto(kAssets) +
                      "INSERT INTO fixed_assets (id, company_id, description, category, "
                      "purchase_date, purchase_price, depreciation_method, depreciation_years, "
                      "residual_value) SELECT printf('fa%05d', v), 'acme', 'Activum ' || v, "
                      "'ICT', printf('2015-%02d-01', 1 + v % 12), printf('%d.%02d', 1000 + v, "
                      "v % 100), 'linear', 10, CASE v % 4 WHEN 0 THEN '100' ELSE '0' END FROM n");
  // The default accounts the posting books on.
  bench::run(*tx, "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                  "VALUES ('acme', '44400', 'Afschrijvingen', 'ProfitLoss'), ('acme', '00400', "
                  "'Cumulatieve afschrijvingen', 'Balance')");
  if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
}

struct Register {
  testing::TestServer server;
  testing::Caller who;
  Register() {
    server.add_company("acme", "Acme BV");
    who = server.login(server.add_user("beheer", "default", "Admin"));
    fill_register(server);
  }
};

void BM_CalculateDepreciation(benchmark::State& state) {
  Register r;
  bench::compare_route(
      state, r.server, r.who, "POST",
      "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=acme&year=2024",
      kRegister, [](sqlite3_stmt* s) {
        for (int i = 0; i < sqlite3_column_count(s); ++i)
          benchmark::DoNotOptimize(sqlite3_column_bytes(s, i));
      });
}
BENCHMARK(BM_CalculateDepreciation)->Unit(benchmark::kMillisecond)->Iterations(10);

// The booking the route stored, read back so that the plain insert writes the same lines.
journal::Transaction stored_booking(const db::Pool& pool, std::int64_t id) {
  auto head = pool.fetch_all(
      "SELECT journal_id, description, period_number, fiscal_year, date FROM transactions "
      "WHERE company_id = 'acme' AND id = ?1",
      {id});
  if (!head || head->empty()) throw std::runtime_error("the posted booking is missing");
  const auto& h = head->rows[0];
  journal::Transaction t;
  t.company_id = "acme";
  t.journal_id = h.text(0).value();
  t.description = h.text(1).value();
  t.period_number = static_cast<std::int32_t>(h.i64(2).value());
  t.fiscal_year = static_cast<std::int32_t>(h.i64(3).value());
  t.date = *core::Date::parse(h.text(4).value());
  auto lines = pool.fetch_all(
      "SELECT line_nr, account_id, effective_date, description, amount, debit_credit FROM "
      "transaction_lines WHERE company_id = 'acme' AND transaction_id = ?1 ORDER BY line_nr",
      {id});
  if (!lines) throw std::runtime_error("the posted lines are missing");
  for (const auto& row : lines->rows) {
    journal::TransactionLine l;
    l.line_nr = row.i64(0).value();
    l.account_id = row.text(1).value();
    l.effective_date = *core::Date::parse(row.text(2).value());
    l.description = row.text(3).value();
    l.amount = *core::Decimal::parse(row.text(4).value());
    l.debit_credit = row.text(5).value() == "Debit" ? journal::DebitCredit::Debit
                                                     : journal::DebitCredit::Credit;
    t.lines.push_back(std::move(l));
  }
  return t;
}

void remove_bookings(const testing::TestServer& server) {
  server.exec("DELETE FROM transaction_lines WHERE company_id = 'acme'");
  server.exec("DELETE FROM transactions WHERE company_id = 'acme'");
}

void BM_PostDepreciation(benchmark::State& state) {
  Register r;
  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(r.server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
               db, "open");
  {
    bench::PlainReads plain(db, {kRegister});
    bench::PlainWriter writer(r.server.pool().path());
    testing::RawClient conn(r.server.port());
    const std::string req = bench::request(
        "POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=acme&year=2024",
        r.who);
    Clock::duration route{}, base{};
    for (auto _ : state) {
      auto a = Clock::now();
      auto got = conn.request(req);
      auto b = Clock::now();
      const auto answer = nlohmann::json::parse(got.body, nullptr, false);
      if (got.status != 200 || !answer.is_object() || answer.value("status", "") != "posted" ||
          answer.value("asset_count", 0) != kAssets) {
        state.SkipWithError(("the posting failed: " + got.body).c_str());
        break;
      }
      const auto booking = stored_booking(r.server.pool(), answer.at("transaction_id"));
      remove_bookings(r.server);

      auto c = Clock::now();
      benchmark::DoNotOptimize(plain.run());
      writer.book(booking);
      auto d = Clock::now();
      remove_bookings(r.server);
      route += b - a;
      base += d - c;
    }
    bench::report(state, route, base);
  }
  sqlite3_close_v2(db);
}
BENCHMARK(BM_PostDepreciation)->Unit(benchmark::kMillisecond)->Iterations(10);

// 20 partners with a capital and a current account and a 5 % share each; 75 000 bookings of
// 2024 with one profit-and-loss line and one balance line each, a fifth of the balance lines on
// a partner's account and every thirteenth booking in the opening period.
void fill_capital(const testing::TestServer& server) {
  db::Pool pool = server.pool();
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  bench::run(*tx, bench::upto(kPartners) +
                      "INSERT INTO stakeholders (id, company_id, name, share_pct, "
                      "capital_account_id, current_account_id, sort_order) SELECT 's' || v, "
                      "'acme', 'Vennoot ' || v, '5', printf('05%02d', v), printf('06%02d', v), v "
                      "FROM n");
  bench::run(*tx, bench::upto(kPartners) +
                      "INSERT INTO partner_profit_shares (company_id, stakeholder_id, "
                      "fiscal_year, share_pct, fixed_interest_amount) SELECT 'acme', 's' || v, "
                      "2024, '5', '250.00' FROM n");
  bench::run(*tx, bench::upto(100) +
                      "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                      "SELECT 'acme', printf('8%03d', v), 'Omzet ' || v, 'ProfitLoss' FROM n "
                      "UNION ALL SELECT 'acme', printf('1%03d', v), 'Balans ' || v, 'Balance' "
                      "FROM n UNION ALL SELECT 'acme', printf('05%02d', v), 'Kapitaal ' || v, "
                      "'Balance' FROM n WHERE v <= 20 UNION ALL SELECT 'acme', printf('06%02d', "
                      "v), 'Rekening-courant ' || v, 'Balance' FROM n WHERE v <= 20");
  bench::run(*tx,
             "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
             "'BEGIN', 'Beginbalans', 'Opening'), ('acme', 'MEM', 'Memoriaal', 'Memorial')");
  bench::run(*tx, bench::upto(kBookings) +
                      "INSERT INTO transactions (company_id, id, journal_id, description, "
                      "period_number, fiscal_year, date) SELECT 'acme', v, CASE WHEN v % 13 = 0 "
                      "THEN 'BEGIN' ELSE 'MEM' END, 'x', v % 13, 2024, printf('2024-%02d-15', "
                      "1 + v % 12) FROM n");
  bench::run(*tx, bench::upto(kBookings) +
                      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                      "account_id, effective_date, description, amount, debit_credit) SELECT "
                      "'acme', v, 1, printf('8%03d', 1 + v % 100), '2024-01-15', 'x', "
                      "printf('%d.%02d', v % 1000, v % 100), CASE WHEN v % 3 = 0 THEN 'Debit' "
                      "ELSE 'Credit' END FROM n");
  bench::run(*tx, bench::upto(kBookings) +
                      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                      "account_id, effective_date, description, amount, debit_credit) SELECT "
                      "'acme', v, 2, CASE WHEN v % 5 = 0 THEN printf('0%d%02d', 5 + v / 5 % 2, "
                      "1 + v / 10 % 20) ELSE printf('1%03d', 1 + v % 100) END, '2024-01-15', "
                      "'x', printf('%d.%02d', v % 1000, v % 100), CASE WHEN v % 3 = 0 THEN "
                      "'Credit' ELSE 'Debit' END FROM n");
  if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
}

void BM_CapitalMutations(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  fill_capital(server);
  bench::compare_route(
      state, server, who, "GET",
      "/api/v1/annual-report/capital-mutations?company_id=acme&fiscal_year=2024",
      // Driven from the year's bookings: on this database the faster of the two join orders.
      "SELECT tl.account_id, tl.debit_credit, SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS "
      "REAL)) FROM transactions t CROSS JOIN transaction_lines tl ON t.company_id = "
      "tl.company_id AND t.id = tl.transaction_id WHERE t.company_id = 'acme' AND t.fiscal_year = 2024 AND "
      "t.is_posted = 1 GROUP BY tl.account_id, tl.debit_credit",
      [](sqlite3_stmt* s) { benchmark::DoNotOptimize(sqlite3_column_double(s, 2)); });
}
BENCHMARK(BM_CapitalMutations)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
