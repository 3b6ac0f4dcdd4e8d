// A payment provider's sync of 10 000 items from its loopback stand-in (Mollie: 40 pages of 250
// payments, half of them naming one of 5 000 booked invoices; Stripe: 100 pages of 100 charges),
// then a second run in which every item is known: items per second and SQL statements per item
// (the pool's statement log), against plain SQLite inserting the same 10 000 event rows with one
// prepared INSERT OR IGNORE in one transaction. And the heap a Stripe run adds while it reads a
// long history of refunds: 20 000 refunds of about 1.1 KB, of charges stored by an earlier run,
// judged and drafted in one run.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "db/fetch.h"
#include "db/pool.h"
#include "integrations/payments/mollie.h"
#include "integrations/payments/stripe.h"
#include "net/http_client.h"
#include "testing/provider_stand_in.h"
#include "process_memory.h"
#include "statement_count.h"
#include "plain_writer.h"

namespace {

using namespace korvanta;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10'000;
constexpr int kInvoices = 5'000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void must(const db::DbResult<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

// The company's booked invoices: booking i has one debit line with doc_ref F2025-{i}.
void book_invoices(const db::Pool& pool) {
  must(pool.execute(bench::counter(kInvoices) +
                    "INSERT INTO transactions (company_id, id, journal_id, description, "
                    "period_number, fiscal_year, date) SELECT 'acme', x + 1, 'VERK', 'Factuur', 3, "
                    "2025, '2025-03-01' FROM n"));
  must(pool.execute(bench::counter(kInvoices) +
                    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                    "effective_date, description, amount, debit_credit, doc_ref) SELECT 'acme', "
                    "x + 1, 1, '1300', '2025-03-01', 'Factuur', '121.00', 'Debit', 'F2025-' || "
                    "(x + 1) FROM n"));
}

// The same rows as the provider's, inserted by plain SQLite into a copy of the schema.
double plain_inserts(const std::string& path, const std::vector<std::string>& payloads) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, "
                     "provider, external_id, event_type, payload_json, processed_at, "
                     "match_status) VALUES (?1, 'i1', 'acme', 'p', ?2, 'payment.paid', ?3, "
                     "'2025-03-05T00:00:00+00:00', 'pending_review')",
                     -1, &st, nullptr);
  auto a = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const std::string id = "ev" + std::to_string(i), ext = "x" + std::to_string(i);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, ext.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, payloads[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  auto b = Clock::now();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return kItems / seconds(b - a);
}

template <class Provider>
void run_provider(benchmark::State& state, const char* script, const json& provider_state,
                  const json& credentials, const std::string& base_suffix) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  const std::string plain_db =
      (std::filesystem::path(pool.path()).parent_path() / "plain.db").string();
  must(pool.execute("VACUUM INTO ?1", {plain_db}));
  book_invoices(pool);
  testing::ProviderStandIn stand_in(script);
  stand_in.set_state(provider_state);
  const json config = {{"mock_base_url", stand_in.url() + base_suffix},
                       {"bank_mollie_account_id", "1105"}, {"bank_stripe_account_id", "1106"},
                       {"default_revenue_account_id", "8000"}};
  Provider provider;
  std::vector<std::string> payloads;
  for (const auto& list : provider_state.items())
    if (list.value().is_array())
      for (const auto& item : list.value()) payloads.push_back(item.dump());

  double first_rate = 0, second_rate = 0, first_statements = 0, second_statements = 0;
  integrations::SyncContext ctx{pool, "i1", "acme", config, credentials, std::nullopt, true};
  auto timed = [&](double& rate) {
    auto a = Clock::now();
    auto r = provider.sync(ctx);
    auto b = Clock::now();
    if (!r) state.SkipWithError(r.error().text().c_str());
    rate = kItems / seconds(b - a);
  };
  // Counted in runs of their own: the statement log costs more than the statements.
  auto counted = [&](double& statements) {
    statements = bench::statements_per_item([&] { return bool(provider.sync(ctx)); }, kItems);
    if (statements < 0) state.SkipWithError("counting run failed");
  };
  for (auto _ : state) {
    must(pool.execute("DELETE FROM integration_events"));
    timed(first_rate);
    timed(second_rate);
    must(pool.execute("DELETE FROM integration_events"));
    counted(first_statements);
    counted(second_statements);
  }
  state.counters["first_run_items_per_s"] = first_rate;
  state.counters["second_run_items_per_s"] = second_rate;
  state.counters["first_run_statements_per_item"] = first_statements;
  state.counters["second_run_statements_per_item"] = second_statements;
  state.counters["plain_inserts_per_s"] = plain_inserts(plain_db, payloads);
}

void BM_MollieSync(benchmark::State& state) {
  json payments = json::array();
  for (int i = 0; i < kItems; ++i)
    payments.push_back({{"id", "tr_" + std::to_string(100000 + i)}, {"status", "paid"},
                        {"amount", {{"value", "121.00"}, {"currency", "EUR"}}},
                        {"description", i % 2 ? "Bestelling " + std::to_string(i)
                                              : "Factuur F2025-" + std::to_string(i / 2 + 1)},
                        {"createdAt", "2025-03-04T10:00:00+00:00"},
                        {"paidAt", "2025-03-05T10:00:00+00:00"}});
  run_provider<integrations::mollie::MollieProvider>(
      state, "mollie_stand_in.py", {{"api_key", "test_bench"}, {"payments", payments}},
      {{"api_key", "test_bench"}}, "/v2");
}

void BM_StripeSync(benchmark::State& state) {
  json charges = json::array();
  for (int i = 0; i < kItems; ++i)
    charges.push_back({{"id", "ch_" + std::to_string(100000 + i)}, {"status", "succeeded"},
                       {"created", 1714737600 + i}, {"amount", 12100}, {"currency", "eur"},
                       {"description", "Factuur F2025-" + std::to_string(i / 2 + 1)}});
  run_provider<integrations::stripe::StripeProvider>(
      state, "stripe_stand_in.py", {{"secret_key", "sk_test_bench"}, {"charges", charges}},
      {{"secret_key", "sk_test_bench"}}, "/v1");
}

// The stand-in's state set by a client that takes its whole answer (the state, tens of MB).
void set_large_state(const testing::ProviderStandIn& stand_in, const json& value) {
  net::ClientOptions options;
  options.max_response_bytes = 256u << 20;
  options.total_timeout = std::chrono::minutes(2);
  auto r = net::HttpClient(options).send(
      {"POST", stand_in.url() + "/__state", {{"Content-Type", "application/json"}}, value.dump()});
  if (!r || r->status != 200) throw std::runtime_error("stand-in state not set");
}

void BM_StripeRefundsHeap(benchmark::State& state) {
  constexpr int kRefunds = 20'000;
  constexpr std::int64_t kStart = 1714737600;
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  json charges = json::array(), refunds = json::array();
  // A thousand charges of 121.00, each paid back in twenty refunds of 5.00.
  for (int i = 0; i < kRefunds / 20; ++i) {
    const std::string n = std::to_string(100000 + i);
    charges.push_back({{"id", "ch_" + n}, {"status", "succeeded"}, {"created", kStart + i},
                       {"amount", 12100}, {"currency", "eur"}, {"description", "Bestelling " + n},
                       {"balance_transaction", nullptr}});
  }
  for (int i = 0; i < kRefunds; ++i) {
    const std::string n = std::to_string(100000 + i), charge = std::to_string(100000 + i / 20);
    // A refund as Stripe lists it, its metadata filling it to about 1.1 KB.
    refunds.push_back({{"id", "re_3Pq" + n + "Lk2eZvKYlo2C0a1b2c3d"}, {"object", "refund"},
                       {"amount", 500}, {"charge", "ch_" + charge}, {"created", kStart + kRefunds + i},
                       {"currency", "eur"}, {"status", "succeeded"}, {"reason", "requested_by_customer"},
                       {"balance_transaction", "txn_3Pq" + n + "Lk2eZvKYlo2C1x"},
                       {"payment_intent", "pi_3Pq" + n + "Lk2eZvKYlo2C0q"},
                       {"metadata", {{"order", "B-" + n}, {"note", std::string(820, 'x')}}}});
  }
  testing::ProviderStandIn stand_in("stripe_stand_in.py");
  set_large_state(stand_in, {{"secret_key", "sk_test_bench"}, {"charges", charges}});
  const json config = {{"mock_base_url", stand_in.url() + "/v1"},
                       {"bank_stripe_account_id", "1106"}, {"default_revenue_account_id", "8000"}};
  integrations::stripe::StripeProvider provider;
  const json credentials = {{"secret_key", "sk_test_bench"}};
  integrations::SyncContext ctx{pool, "i1", "acme", config, credentials, std::nullopt, true};
  std::string cursor;
  std::uint64_t refund_bytes = 0;
  for (const auto& r : refunds) refund_bytes += r.dump().size();
  // Measured twice: on a server just started, where the database's page caches still grow
  // towards their bound as the run stores its rows, and again once they have (the run's refunds
  // deleted first): the second is what the run itself holds.
  double cold = 0, warm = 0, rate = 0;
  auto measured = [&](double& heap) {
    ctx.last_cursor = cursor;
    auto a = Clock::now();
    bench::AnonPeak peak;
    auto r = provider.sync(ctx);
    heap = static_cast<double>(peak.peak_above_start());
    rate = kRefunds / seconds(Clock::now() - a);
    if (!r) state.SkipWithError(r.error().text().c_str());
    const auto drafted = db::fetch_count(
        pool,
        "SELECT COUNT(*) FROM integration_events WHERE event_type = 'refund.succeeded' AND "
        "match_status = 'pending_review'");
    if (!drafted || *drafted != kRefunds) state.SkipWithError("not every refund was drafted");
    must(pool.execute("DELETE FROM integration_events WHERE event_type LIKE 'refund.%'"));
  };
  for (auto _ : state) {
    must(pool.execute("DELETE FROM integration_events"));
    ctx.last_cursor.reset();
    auto charged = provider.sync(ctx);  // the charges, stored by an earlier run
    if (!charged) state.SkipWithError(charged.error().text().c_str());
    cursor = charged ? charged->new_cursor.value_or("") : "";
    set_large_state(stand_in, {{"refunds", refunds}});
    measured(cold);
    measured(warm);
    set_large_state(stand_in, {{"refunds", json::array()}});
  }
  state.counters["heap_added_MiB"] = cold / (1024.0 * 1024.0);
  state.counters["heap_added_warm_MiB"] = warm / (1024.0 * 1024.0);
  state.counters["heap_bytes_per_refund_warm"] = warm / kRefunds;
  state.counters["refund_bytes_each"] = static_cast<double>(refund_bytes) / kRefunds;
  state.counters["refunds_per_s"] = rate;
}

BENCHMARK(BM_MollieSync)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StripeSync)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StripeRefundsHeap)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
