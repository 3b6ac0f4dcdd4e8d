// The master-data reads against the plain SQL that answers the same rows, in the same run:
// a page of 50 of 100 000 relations with their bank accounts through the relation service, and
// the balance of one account over 1 000 000 posted lines through the ledger service (which sums
// the amounts as exact decimals; the baseline only steps through the same rows). Both sides are
// timed interleaved in one process, so the ratios hold on a busy machine.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "companies/company_repository.h"
#include "db/pool.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "ledger/service.h"
#include "relations/service.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Company "acme" with 100 000 relations (one or two bank accounts each) and 1 000 000 posted
// lines of 2024 on account 8000, written once with SQL.
class MasterData {
 public:
  MasterData() {
    auto pool = db::Pool::connect("sqlite:" + path());
    must(pool.has_value(), "cannot open the database");
    pool_ = std::make_unique<db::Pool>(std::move(*pool));
    db::run_schema_scripts(*pool_, db::schema_scripts());
    must(companies::storage::ensure_company(*pool_, "acme", "Acme BV").has_value(), "company");
    auto tx = pool_->begin_immediate();
    must(tx.has_value(), "begin");
    auto run = [&](const char* sql) {
      auto r = tx->execute(sql);
      must(r.has_value(), r ? "" : r.error().text());
    };
    run("INSERT INTO relations (company_id, id, name, email, street_address_street, "
        "street_address_city, street_address_postal_code) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "SELECT 'acme', printf('R%06d', i), printf('Relatie %d', i), printf('info%d@example.nl', i), "
        "'Dorpsstraat 1', 'Utrecht', '3511AB' FROM n");
    run("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) "
        "SELECT 'acme', id, 'NL' || substr(id, 2) || 'A', 'ABNANL2A' FROM relations WHERE "
        "company_id = 'acme' UNION ALL SELECT 'acme', id, 'NL' || substr(id, 2) || 'B', NULL FROM "
        "relations WHERE company_id = 'acme' AND substr(id, 7) IN ('0', '5')");
    run("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', "
        "'8000', 'Omzet', 'ProfitLoss')");
    run("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
        "fiscal_year, date) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
        "i < 100000) SELECT 'acme', i, 'MEMO', 'Boeking', 1 + i % 12, 2024, printf('2024-%02d-15', "
        "1 + i % 12) FROM n");
    run("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit) WITH RECURSIVE l(k) AS (SELECT 1 UNION "
        "ALL SELECT k + 1 FROM l WHERE k < 10) SELECT 'acme', t.id, l.k, '8000', t.date, 'regel', "
        "printf('%d.%02d', 100 + t.id % 900, t.id % 100), CASE WHEN l.k % 2 = 0 THEN 'Debit' ELSE "
        "'Credit' END FROM transactions t, l WHERE t.company_id = 'acme'");
    must(tx->commit().has_value(), "commit");
    must(sqlite3_open_v2(path().c_str(), &plain_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
         "plain open");
  }
  ~MasterData() { sqlite3_close(plain_); }
  std::string path() const { return dir_.file("masterdata.db"); }
  db::Pool& pool() { return *pool_; }
  sqlite3* plain() { return plain_; }

 private:
  testing::TempDir dir_;
  std::unique_ptr<db::Pool> pool_;
  sqlite3* plain_ = nullptr;
};

MasterData& data() {
  static MasterData d;
  return d;
}

// A prepared statement of the baseline, kept for the run.
class Plain {
 public:
  Plain(sqlite3* db, const char* sql) {
    must(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK,
         sqlite3_errmsg(db));
  }
  ~Plain() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() { return stmt_; }
  // Steps through every row, touching each column as text; answers the number of rows.
  std::int64_t drain() {
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      ++rows;
      for (int c = 0, n = sqlite3_column_count(stmt_); c < n; ++c) {
        sqlite3_column_text(stmt_, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
      }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_reset(stmt_);
    return rows;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Page 1 and page 1000 (the last) of the relations, 50 a page, in the default order (by id, the
// key) and by name (no index: every page sorts the company's relations).
void BM_RelationsPage(benchmark::State& state) {
  auto& d = data();
  const auto page = static_cast<std::uint32_t>(state.range(0));
  const bool by_name = state.range(1) != 0;
  const std::string order = by_name ? "name" : "id";
  Plain count(d.plain(), "SELECT COUNT(*) FROM relations WHERE company_id = ?1");
  Plain rows(d.plain(), ("SELECT * FROM relations WHERE company_id = ?1 ORDER BY " + order +
                         " ASC LIMIT ?2 OFFSET ?3").c_str());
  Plain banks(d.plain(),
              ("SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE "
               "company_id = ?1 AND relation_id IN (SELECT id FROM relations WHERE company_id = ?1 "
               "ORDER BY " + order + " ASC LIMIT ?2 OFFSET ?3)").c_str());
  for (Plain* p : {&count, &rows, &banks}) sqlite3_bind_text(p->get(), 1, "acme", -1, SQLITE_STATIC);
  for (Plain* p : {&rows, &banks}) {
    sqlite3_bind_int64(p->get(), 2, 50);
    sqlite3_bind_int64(p->get(), 3, (page - 1) * 50);
  }
  db::ListParams params{.sort_by = by_name ? std::optional<std::string>("name") : std::nullopt,
                        .sort_dir = "asc", .page = page, .per_page = 50};
  Clock::duration repo{}, base{};
  std::size_t banks_seen = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = relations::list_relations(d.pool(), "acme", std::nullopt, params);
    auto b = Clock::now();
    if (!r || r->items.size() != 50) {
      state.SkipWithError("the relation page failed");
      break;
    }
    for (const auto& rel : r->items) banks_seen += rel.bank_accounts.size();
    count.drain();
    rows.drain();
    banks.drain();
    auto c = Clock::now();
    repo += b - a;
    base += c - b;
  }
  benchmark::DoNotOptimize(banks_seen);
  const double n = static_cast<double>(state.iterations());
  state.counters["service_ms"] = seconds(repo) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["plain_to_service_ratio"] = seconds(repo) / seconds(base);
}
BENCHMARK(BM_RelationsPage)
    ->ArgNames({"page", "by_name"})
    ->Args({1, 0})
    ->Args({1000, 0})
    ->Args({1, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The balance of account 8000 over its 1 000 000 lines of 2024.
void BM_AccountBalance(benchmark::State& state) {
  auto& d = data();
  Plain lines(d.plain(),
              "SELECT COALESCE(tl.base_amount, tl.amount) AS amount, tl.debit_credit FROM "
              "transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND "
              "tl.transaction_id = t.id WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND "
              "t.fiscal_year = ?3 AND t.is_posted = 1");
  sqlite3_bind_text(lines.get(), 1, "acme", -1, SQLITE_STATIC);
  sqlite3_bind_text(lines.get(), 2, "8000", -1, SQLITE_STATIC);
  sqlite3_bind_int(lines.get(), 3, 2024);
  Clock::duration repo{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = ledger::account_balance(d.pool(), "acme", "8000", 2024, std::nullopt);
    auto b = Clock::now();
    const auto n = lines.drain();
    auto c = Clock::now();
    if (!r || n != 1'000'000) {
      state.SkipWithError("the balance failed");
      break;
    }
    benchmark::DoNotOptimize(r->balance);
    repo += b - a;
    base += c - b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["service_ms"] = seconds(repo) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["plain_to_service_ratio"] = seconds(repo) / seconds(base);
}
BENCHMARK(BM_AccountBalance)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
