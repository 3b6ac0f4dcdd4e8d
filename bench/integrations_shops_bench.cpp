// The CRM and webshop syncs from their loopback stand-ins: a Pipedrive sync of 20 000
// organisations (40 pages of 500), first run creating every relation with its link, second run
// updating them; a WooCommerce sync of 10 000 orders (100 pages of 100, half of them paid with a
// draft), first run storing every event, second run finding them known. Records per second and
// SQL statements per record (the pool's statement log), against plain SQLite doing the same
// relation-and-link inserts or updates, or event inserts, with prepared statements in one
// transaction.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "db/pool.h"
#include "db/pool_log.h"
#include "integrations/crm/crm.h"
#include "testing/provider_stand_in.h"
#include "integrations/webshops/shops.h"
#include "testing/log_capture.h"

#include <spdlog/sinks/null_sink.h>

namespace {

using namespace korvanta;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void must(const db::DbResult<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

struct Plain {
  sqlite3* db = nullptr;
  explicit Plain(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
                 nullptr, nullptr, nullptr);
  }
  ~Plain() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  // Rows per second of `n` steps of `row` inside one transaction.
  double timed(int n, const std::function<void(int)>& row) {
    auto a = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) row(i);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return n / seconds(Clock::now() - a);
  }
};

void step(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(st)));
  sqlite3_reset(st);
}
void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.c_str(), -1, SQLITE_TRANSIENT);
}

// The provider's runs, timed and then counted (in runs of their own: the statement log costs
// more than the statements).
void measure(benchmark::State& state, const integrations::IntegrationProvider& provider,
             const integrations::SyncContext& ctx, int records, const std::function<void()>& reset) {
  double rate[2] = {0, 0}, statements[2] = {0, 0};
  for (auto _ : state) {
    reset();
    for (double& r : rate) {
      auto a = Clock::now();
      auto result = provider.sync(ctx);
      if (!result) state.SkipWithError(result.error().text().c_str());
      r = records / seconds(Clock::now() - a);
    }
    reset();
    auto null_sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    auto query_log = db::query_logger();
    auto sinks = query_log->sinks();
    query_log->sinks() = {null_sink};
    for (double& s : statements) {
      testing::LogCapture log(db::kQueryLogTarget, spdlog::level::debug);
      if (!provider.sync(ctx)) state.SkipWithError("counting run failed");
      s = static_cast<double>(log.events().size()) / records;
    }
    query_log->sinks() = sinks;
  }
  state.counters["first_run_records_per_s"] = rate[0];
  state.counters["second_run_records_per_s"] = rate[1];
  state.counters["first_run_statements_per_record"] = statements[0];
  state.counters["second_run_statements_per_record"] = statements[1];
}

std::string plain_copy(const db::Pool& pool) {
  const std::string path = (std::filesystem::path(pool.path()).parent_path() / "plain.db").string();
  must(pool.execute("VACUUM INTO ?1", {path}));
  return path;
}

void BM_PipedriveSync(benchmark::State& state) {
  constexpr int kOrgs = 20'000;
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  const std::string plain_db = plain_copy(pool);
  json orgs = json::array();
  for (int i = 1; i <= kOrgs; ++i)
    orgs.push_back({{"id", i}, {"name", "Org " + std::to_string(i)},
                    {"email", {{{"value", "org" + std::to_string(i) + "@x.nl"}}}},
                    {"phone", {{{"value", "010-" + std::to_string(i)}}}},
                    {"address", "Markt " + std::to_string(i) + ", Gouda"}});
  testing::ProviderStandIn stand_in("pipedrive_stand_in.py");
  stand_in.set_state({{"api_token", "bench"}, {"organizations", orgs}});
  const json config = {{"mock_base_url", stand_in.url() + "/api/v1"}};
  const json credentials = {{"api_token", "bench"}};
  integrations::SyncContext ctx{pool, "i1", "acme", config, credentials, std::nullopt};
  integrations::crm::PipedriveProvider provider;
  measure(state, provider, ctx, kOrgs, [&] {
    must(pool.execute("DELETE FROM relation_external_mappings"));
    must(pool.execute("DELETE FROM relations"));
  });

  Plain plain(plain_db);
  auto find = plain.prepare("SELECT relation_id FROM relation_external_mappings WHERE company_id "
                            "= 'acme' AND source = 'pipedrive' AND external_id = ?1");
  auto rel = plain.prepare(
      "INSERT INTO relations (company_id, id, name, email, telephone, street_address_street, "
      "created_at, updated_at) VALUES ('acme', ?1, ?2, ?3, ?4, ?5, 't', 't')");
  auto link = plain.prepare(
      "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, external_id, "
      "integration_id, last_synced_at, created_at) VALUES (?1, 'acme', ?2, 'pipedrive', ?3, 'i1', "
      "'t', 't')");
  auto upd = plain.prepare(
      "UPDATE relations SET name = ?2, email = COALESCE(?3, email), telephone = COALESCE(?4, "
      "telephone), street_address_street = COALESCE(?5, street_address_street), updated_at = 't' "
      "WHERE company_id = 'acme' AND id = ?1");
  auto touch = plain.prepare("UPDATE relation_external_mappings SET last_synced_at = 'u' WHERE "
                             "company_id = 'acme' AND source = 'pipedrive' AND external_id = ?1");
  auto fields = [&](sqlite3_stmt* st, int i) {
    const json& o = orgs[i];
    bind_text(st, 2, o["name"].get<std::string>());
    bind_text(st, 3, o["email"][0]["value"].get<std::string>());
    bind_text(st, 4, o["phone"][0]["value"].get<std::string>());
    bind_text(st, 5, o["address"].get<std::string>());
  };
  state.counters["plain_creates_per_s"] = plain.timed(kOrgs, [&](int i) {
    const std::string ext = std::to_string(i + 1), id = "rel_" + ext;
    bind_text(find, 1, ext);
    step(find);
    bind_text(rel, 1, id);
    fields(rel, i);
    step(rel);
    bind_text(link, 1, "l" + ext);
    bind_text(link, 2, id);
    bind_text(link, 3, ext);
    step(link);
  });
  state.counters["plain_updates_per_s"] = plain.timed(kOrgs, [&](int i) {
    const std::string ext = std::to_string(i + 1);
    bind_text(find, 1, ext);
    if (sqlite3_step(find) != SQLITE_ROW) throw std::runtime_error("plain link missing");
    const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
    sqlite3_reset(find);
    bind_text(upd, 1, id);
    fields(upd, i);
    step(upd);
    bind_text(touch, 1, ext);
    step(touch);
  });
  for (auto* st : {find, rel, link, upd, touch}) sqlite3_finalize(st);
}

void BM_WooCommerceSync(benchmark::State& state) {
  constexpr int kOrders = 10'000;
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  db::Pool pool = server.pool();
  const std::string plain_db = plain_copy(pool);
  json orders = json::array();
  for (int i = 1; i <= kOrders; ++i)
    orders.push_back({{"id", i}, {"number", std::to_string(i)},
                      {"status", i % 2 ? "processing" : "pending"},
                      {"date_created_gmt", "2025-03-04T10:00:00"},
                      {"date_modified_gmt", "2025-03-04T11:00:00"}, {"total", "121.00"},
                      {"total_tax", "21.00"},
                      {"billing", {{"first_name", "Jan"}, {"last_name", std::to_string(i)}}}});
  testing::ProviderStandIn stand_in("woocommerce_stand_in.py");
  stand_in.set_state({{"consumer_key", "ck"}, {"consumer_secret", "cs"}, {"orders", orders}});
  const json config = {{"mock_base_url", stand_in.url() + "/wp-json/wc/v3"},
                       {"bank_webshop_account_id", "1100"},
                       {"default_revenue_account_id", "8000"}, {"vat_account_id", "1600"}};
  const json credentials = {{"consumer_key", "ck"}, {"consumer_secret", "cs"}};
  integrations::SyncContext ctx{pool, "i1", "acme", config, credentials, std::nullopt};
  integrations::webshops::WooCommerceProvider provider;
  measure(state, provider, ctx, kOrders,
          [&] { must(pool.execute("DELETE FROM integration_events")); });

  Plain plain(plain_db);
  auto ins = plain.prepare(
      "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
      "external_id, event_type, payload_json, processed_at, match_status) VALUES (?1, 'i1', "
      "'acme', 'woocommerce', ?2, ?3, ?4, '2025-03-05T00:00:00+00:00', 'pending_review')");
  std::vector<std::string> payloads;
  for (const auto& o : orders) payloads.push_back(o.dump());
  state.counters["plain_inserts_per_s"] = plain.timed(kOrders, [&](int i) {
    bind_text(ins, 1, "ev" + std::to_string(i));
    bind_text(ins, 2, std::to_string(i + 1));
    bind_text(ins, 3, "order." + orders[i]["status"].get<std::string>());
    bind_text(ins, 4, payloads[i]);
    step(ins);
  });
  sqlite3_finalize(ins);
}

BENCHMARK(BM_PipedriveSync)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WooCommerceSync)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
