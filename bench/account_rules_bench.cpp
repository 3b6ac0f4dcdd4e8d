// The account rules through the HTTP API against plain SQLite in the same run:
//  - the mapping suggestions of a company with 10 000 ledger accounts, 500 rules and 200
//    sections, against the three plain SELECTs the proposals need;
//  - an import of 5 000 rules (half of them global) in merge mode, against plain prepared
//    duplicate counts and inserts of the same rules in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 10'000;
constexpr int kRules = 500;
constexpr int kSections = 200;
constexpr int kImported = 5'000;

// Seeds all three tables in one transaction. Each statement starts with the text from upto, which
// supplies the numbered table n, so the varying values of a row derive from its number v.
void fill(const testing::TestServer& server) {
  db::Pool pool = server.pool();
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  bench::run(*tx, bench::upto(kSections) +
                      "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) "
                      "SELECT 'acme', 'pl_expenses', v, 'Sectie ' || v FROM n");
  // Account 35 becomes id 00035 with type Balance, category Sectie 36 and code WAko35, since it is
  // odd and divisible by both 5 and 7. A CASE without ELSE gives NULL, so four accounts in five
  // have no category and about six in seven no rgs_code.
  bench::run(*tx, bench::upto(kAccounts) +
                      "INSERT INTO ledger_accounts (company_id, id, description, account_type, "
                      "category, rgs_code) SELECT 'acme', printf('%05d', v), 'Rekening ' || v, "
                      "CASE WHEN v % 2 THEN 'Balance' ELSE 'ProfitLoss' END, CASE WHEN v % 5 = 0 "
                      "THEN 'Sectie ' || (v % 200 + 1) END, CASE WHEN v % 7 = 0 THEN 'WAko' || v "
                      "END FROM n");
  // Odd numbers become rules of acme, even ones global rules with company_id NULL: 250 of each.
  // Rule 7 has prefix 007, section Sectie 8 and priority 7. As leading digits, 007 covers accounts
  // 00700 to 00799, while prefixes from 101 up begin no seeded id, because the highest is 10000.
  bench::run(*tx, bench::upto(kRules) +
                      "INSERT INTO account_suggestion_rules (scope, company_id, prefix, "
                      "account_type, section_label, priority) SELECT CASE WHEN v % 2 THEN "
                      "'company' ELSE 'global' END, CASE WHEN v % 2 THEN 'acme' END, "
                      "printf('%03d', v), 'any', 'Sectie ' || (v % 200 + 1), v % 10 FROM n");
  if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
}

void BM_SuggestMappings(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  fill(server);

  // Declared outside the callback, which captures it by reference and overwrites it, so the
  // counter shows the size of the last response handed over.
  std::size_t proposals = 0;
  bench::compare_route_to_reads(
      state, server, who, "/api/v1/annual-report/suggest-mappings?company_id=acme",
      {"SELECT id, label FROM annual_report_sections WHERE company_id = 'acme'",
       "SELECT id, description, account_type, category, rgs_code FROM ledger_accounts WHERE "
       "company_id = 'acme' ORDER BY id",
       "SELECT scope, prefix, account_type, section_label, priority FROM "
       "account_suggestion_rules WHERE scope = 'global' OR company_id = 'acme'"},
      [&](const testing::RawResponse& r) { proposals = nlohmann::json::parse(r.body).size(); });
  state.counters["proposals"] = static_cast<double>(proposals);
}
// A fixed count keeps the library from calling the function again to find one, which would start
// and fill a new server each time.
BENCHMARK(BM_SuggestMappings)->Unit(benchmark::kMillisecond)->Iterations(20);

// 5 000 rules, every other one global; each run brings new texts so that no global rule is a
// duplicate of an earlier run's.
nlohmann::json rules_document(int run) {
  nlohmann::json suggestions = nlohmann::json::array();
  for (int i = 0; i < kImported; ++i)
    suggestions.push_back({{"scope", i % 2 ? "company" : "global"},
                           {"company_id", "acme"},
                           {"prefix", std::to_string(run) + "-" + std::to_string(i)},
                           {"section_label", "Sectie " + std::to_string(i % 200)},
                           {"priority", i % 10},
                           {"notes", "geïmporteerd"}});
  // The doubled inner braces make an object with the key suggestions; a single pair would make a
  // two-element array.
  return {{"data", {{"suggestions", suggestions}}}};
}

void BM_ImportRules(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  testing::RawClient conn(server.port());

  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
               db, "open");
  // The server works on the same database, so a lock it holds is waited for up to ten seconds
  // instead of failing at once.
  sqlite3_busy_timeout(db, 10'000);
  sqlite3_stmt *count = nullptr, *insert = nullptr;
  bench::check(sqlite3_prepare_v2(db,
                                  "SELECT COUNT(*) FROM account_suggestion_rules WHERE "
                                  "scope='global' AND prefix = ?1 AND account_type = ?2 AND "
                                  "section_label = ?3",
                                  -1, &count, nullptr),
               db, "prepare");
  bench::check(sqlite3_prepare_v2(db,
                                  "INSERT INTO account_suggestion_rules (scope, company_id, "
                                  "prefix, account_type, section_label, priority, notes) VALUES "
                                  "(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  -1, &insert, nullptr),
               db, "prepare");
  Clock::duration route{}, base{};
  int run = 0;
  for (auto _ : state) {
    // The route takes the even document numbers and the plain side the odd ones: run 2 uses 4 and
    // 5. Both write to the same table, so with a shared document the plain count would find the
    // route's global rules and skip their inserts.
    const auto body = rules_document(run * 2).dump();
    // The length must be in bytes, as size gives it: the ï in the notes takes two in UTF-8.
    const std::string req = "POST /api/v1/account-rules/import?company_id=acme HTTP/1.1\r\n"
                            "host: 127.0.0.1\r\nx-session-id: " +
                            who.session_id +
                            "\r\ncontent-type: application/json\r\ncontent-length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto plain_doc = rules_document(run * 2 + 1);
    ++run;
    auto a = Clock::now();
    auto r = conn.request(req);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the import failed: " + r.body).c_str());

    auto c = Clock::now();
    bench::check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (const auto& s : plain_doc.at("data").at("suggestions")) {
      const std::string scope = s.at("scope"), prefix = s.at("prefix"),
                        label = s.at("section_label"), notes = s.at("notes");
      if (scope == "global") {
        sqlite3_bind_text(count, 1, prefix.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(count, 2, "any", -1, SQLITE_STATIC);
        sqlite3_bind_text(count, 3, label.c_str(), -1, SQLITE_TRANSIENT);
        bench::check(sqlite3_step(count), db, "count");
        // The count must be read before the reset, and the reset must come before the continue so
        // that the next rule can bind again.
        const bool exists = sqlite3_column_int64(count, 0) > 0;
        sqlite3_reset(count);
        if (exists) continue;
      }
      sqlite3_bind_text(insert, 1, scope.c_str(), -1, SQLITE_TRANSIENT);
      // Bindings survive a reset, so the null has to be set explicitly; otherwise a global rule
      // would keep the acme of the company rule before it.
      if (scope == "company")
        sqlite3_bind_text(insert, 2, "acme", -1, SQLITE_STATIC);
      else
        sqlite3_bind_null(insert, 2);
      sqlite3_bind_text(insert, 3, prefix.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, "any", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 5, label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 6, s.at("priority").get<std::int64_t>());
      sqlite3_bind_text(insert, 7, notes.c_str(), -1, SQLITE_TRANSIENT);
      bench::check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    bench::check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    auto d = Clock::now();
    // Route and plain time are summed apart because the library's own timer also covers building
    // the documents.
    route += b - a;
    base += d - c;
  }
  sqlite3_finalize(count);
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  bench::report(state, route, base);
}
// The table is not emptied between iterations: the five together post 25 000 rules and insert as
// many directly, so later runs meet a larger table.
BENCHMARK(BM_ImportRules)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
