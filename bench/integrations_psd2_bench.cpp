// A Tink sync of 50 000 transactions (500 pages of 100) from its loopback stand-in into the bank
// inbox, then a second run that finds every line staged already (every run reads all pages):
// lines per second and SQL statements per line (the pool's statement log), against plain SQLite
// inserting the same 50 000 staging rows with one prepared INSERT OR IGNORE in one transaction.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "db/pool.h"
#include "master_key/master_key.h"
#include "integrations/psd2/consents.h"
#include "integrations/psd2/tink.h"
#include "testing/provider_stand_in.h"
#include "statement_count.h"

namespace {

using namespace korvanta;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 50'000;
constexpr const char* kAccount = "NL01BANK0123456789";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void must(const db::DbResult<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

double plain_inserts(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, "
                     "debit_credit, description, counterparty_name, counterparty_iban, "
                     "bank_account_iban, dedup_hash) VALUES ('acme', '2026-03-01', ?1, 'Credit', "
                     "?2, 'Partij', NULL, ?3, ?4)",
                     -1, &st, nullptr);
  auto a = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (int i = 0; i < kLines; ++i) {
    const std::string amount = std::to_string(i % 997 + 1) + ".5";
    const std::string text = "Boeking " + std::to_string(i);
    const std::string hash = "psd2:tink:" + std::string(kAccount) + "-" + std::to_string(i);
    sqlite3_bind_text(st, 1, amount.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, kAccount, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  auto b = Clock::now();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return kLines / seconds(b - a);
}

void BM_TinkSync(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  const std::string plain_db =
      (std::filesystem::path(pool.path()).parent_path() / "plain.db").string();
  must(pool.execute("VACUUM INTO ?1", {plain_db}));

  testing::ProviderStandIn tink("tink_stand_in.py");
  tink.set_state({{"tokens", {"tok-bench"}},
                  {"generate", {{"account", kAccount}, {"count", kLines}}}});
  auto key = master_key::load_or_create(pool);
  if (!key) return state.SkipWithError("no master key");
  auto consent = integrations::psd2::insert_consent(pool, "acme", "i1", "tink", kAccount);
  auto sealed = integrations::psd2::seal_credential(*key, "tok-bench");
  if (!consent || !sealed || !integrations::psd2::activate_consent(pool, consent->id, *sealed))
    return state.SkipWithError("no consent");

  const json config = {{"mock_base_url", tink.url()}};
  const json credentials = {{"client_id", "cid"}, {"client_secret", "secret"}};
  integrations::tink::TinkProvider provider;
  integrations::SyncContext ctx{pool, "i1", "acme", config, credentials, std::nullopt, true};

  double first_rate = 0, second_time = 0, first_statements = 0, second_statements = 0;
  std::uint64_t second_skipped = 0;
  auto counted = [&](double& statements) {
    statements = bench::statements_per_item([&] { return bool(provider.sync(ctx)); }, kLines);
    if (statements < 0) state.SkipWithError("counting run failed");
  };
  for (auto _ : state) {
    must(pool.execute("DELETE FROM bank_staging_lines"));
    auto a = Clock::now();
    auto first = provider.sync(ctx);
    auto b = Clock::now();
    auto second = provider.sync(ctx);
    auto c = Clock::now();
    if (!first || !second || first->events_processed != kLines) {
      state.SkipWithError("sync failed");
      return;
    }
    first_rate = kLines / seconds(b - a);
    second_time = seconds(c - b);
    second_skipped = second->events_skipped;
    must(pool.execute("DELETE FROM bank_staging_lines"));
    counted(first_statements);
    counted(second_statements);
  }
  state.counters["first_run_lines_per_s"] = first_rate;
  state.counters["second_run_s"] = second_time;
  state.counters["second_run_lines_per_s"] = kLines / second_time;
  state.counters["second_run_skipped"] = static_cast<double>(second_skipped);
  state.counters["first_run_statements_per_line"] = first_statements;
  state.counters["second_run_statements_per_line"] = second_statements;
  state.counters["plain_inserts_per_s"] = plain_inserts(plain_db);
}

BENCHMARK(BM_TinkSync)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
