// The annual-report structure through the HTTP API against plain SQLite in the same run:
//  - the multi-year totals over 10 years, 200 sections and 2 000 mapped accounts with 150 000
//    booking lines, against one plain GROUP BY account_id, fiscal_year, debit_credit;
//  - the configuration export, against the eight plain SELECTs it reads;
//  - the configuration import in replace mode (200 sections, 2 000 mappings, 500 assets, 20
//    stakeholders), against plain prepared inserts of the same rows in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kSections = 200;
constexpr int kAccounts = 2'000;
constexpr int kBookings = 75'000;  // two lines each

// Runs inside the caller's transaction and leaves the commit to it. The company id is pasted into
// the SQL text, so it must not contain a quote. Sections come first because the mappings look up
// their lowest id.
void fill_structure(db::Executor& tx, const std::string& company) {
  bench::run(tx, bench::upto(kSections) +
                     "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) "
                     "SELECT '" + company + "', CASE v % 6 WHEN 0 THEN 'balance_assets' WHEN 1 "
                     "THEN 'balance_liabilities' WHEN 2 THEN 'pl_revenue' WHEN 3 THEN "
                     "'pl_cost_of_sales' WHEN 4 THEN 'pl_expenses' ELSE 'pl_financial' END, v, "
                     "'Sectie ' || v FROM n");
  // Each of the 200 sections gets ten accounts: account 00205 goes to the lowest section id plus
  // 5, together with 00005, 00405 and so on. This counts on the section ids being consecutive.
  bench::run(tx, bench::upto(kAccounts) +
                     "INSERT INTO annual_report_section_accounts (section_id, company_id, "
                     "account_id, sort_order) SELECT (SELECT MIN(id) FROM annual_report_sections "
                     "WHERE company_id = '" + company + "') + v % 200, '" + company +
                     "', printf('%05d', v), v FROM n");
}

void BM_MultiYear(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  {
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error("begin");
    fill_structure(*tx, "acme");
    // The years run from 2015 to 2024 with 7 500 bookings each; booking 7 falls in 2022. The plain
    // query below has these years written out, so the two must change together.
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transactions (company_id, id, journal_id, description, "
                        "period_number, fiscal_year, date) SELECT 'acme', v, 'MEM', 'x', 1, 2015 "
                        "+ v % 10, printf('%d-01-15', 2015 + v % 10) FROM n");
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                        "account_id, effective_date, description, amount, debit_credit) SELECT "
                        "'acme', v, 1, printf('%05d', 1 + v % 2000), '2020-01-15', 'x', "
                        "printf('%d.%02d', v % 1000, v % 100), 'Debit' FROM n");
    // The credit repeats the amount of the debit, so the booking balances, while v * 7 spreads it
    // differently: booking 7 debits 00008 and credits 00050 for 7.07. As 7 and 2 000 share no
    // factor, the credits also reach all 2 000 accounts.
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                        "account_id, effective_date, description, amount, debit_credit) SELECT "
                        "'acme', v, 2, printf('%05d', 1 + (v * 7) % 2000), '2020-01-15', 'x', "
                        "printf('%d.%02d', v % 1000, v % 100), 'Credit' FROM n");
    if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
  }
  // The request asks for ten years ending in 2024, which are the years 2015 to 2024 of the plain
  // query. The callback takes column 3, counted from 0: the sum, so that SQLite has to deliver it.
  bench::compare_route(
      state, server, who, "GET", "/api/v1/annual-report/multi-year?company_id=acme&fiscal_year=2024&years=10",
      "SELECT tl.account_id, t.fiscal_year, tl.debit_credit, SUM(CAST(tl.amount AS REAL)) FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id WHERE tl.company_id = 'acme' AND t.fiscal_year BETWEEN 2015 AND 2024 "
      "AND t.is_posted = 1 GROUP BY tl.account_id, t.fiscal_year, tl.debit_credit",
      [](sqlite3_stmt* s) { benchmark::DoNotOptimize(sqlite3_column_double(s, 3)); });
}
BENCHMARK(BM_MultiYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// A company with the configuration of the import benchmark: 200 sections, 2 000 mappings,
// 20 stakeholders with a profit share each, 500 fixed assets.
void fill_configuration(const testing::TestServer& server) {
  db::Pool pool = server.pool();
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  fill_structure(*tx, "acme");
  bench::run(*tx, bench::upto(20) +
                      "INSERT INTO stakeholders (id, company_id, name, share_pct) SELECT 's' || "
                      "v, 'acme', 'Vennoot ' || v, '5.00' FROM n");
  // The ids are built as in the insert above, so that each share finds its stakeholder: s1 to s20.
  bench::run(*tx, bench::upto(20) +
                      "INSERT INTO partner_profit_shares (company_id, stakeholder_id, "
                      "fiscal_year, share_pct) SELECT 'acme', 's' || v, 2024, '5' FROM n");
  bench::run(*tx, bench::upto(500) +
                      "INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
                      "purchase_price) SELECT 'fa' || v, 'acme', 'Activum ' || v, '2024-01-01', "
                      "'1000.00' FROM n");
  if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
}

void BM_ConfigExport(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  fill_configuration(server);
  // fill_configuration adds no texts and no rules, so those three reads mainly stand for the cost
  // of running the queries, not of fetching rows. The response is not looked into, hence the empty
  // callback.
  bench::compare_route_to_reads(
      state, server, who, "/api/v1/annual-report/config/export?company_id=acme",
      {"SELECT id, parent, sort_order, label, show_detail, calculated, calculated_formula FROM "
      "annual_report_sections WHERE company_id = 'acme' ORDER BY parent, sort_order",
      "SELECT sa.section_id, s.parent, s.label, sa.account_id, sa.sub_label, sa.sort_order FROM "
      "annual_report_section_accounts sa JOIN annual_report_sections s ON s.id = sa.section_id "
      "AND s.company_id = sa.company_id WHERE sa.company_id = 'acme' ORDER BY s.parent, "
      "s.sort_order, sa.sort_order",
      "SELECT key, value FROM annual_report_texts WHERE company_id = 'acme'",
      "SELECT id, name, role, share_pct, capital_account_id, current_account_id, "
      "interest_rate_pct, sort_order FROM stakeholders WHERE company_id = 'acme'",
      "SELECT stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes FROM "
      "partner_profit_shares WHERE company_id = 'acme'",
      "SELECT * FROM fixed_assets WHERE company_id = 'acme'",
      "SELECT scope, prefix, account_type, section_label, priority, notes FROM "
      "account_suggestion_rules WHERE scope = 'company' AND company_id = 'acme'",
      "SELECT scope, match_type, pattern, target_scope, notes FROM account_exclusion_rules WHERE "
      "scope = 'company' AND company_id = 'acme'"},
      [](const testing::RawResponse&) {});
}
BENCHMARK(BM_ConfigExport)->Unit(benchmark::kMillisecond)->Iterations(20);

// Exports acme's configuration once and posts it back on each iteration, while the plain side
// writes the same sections, mappings, stakeholders and assets under the company plain. The
// separate company keeps the plain deletes away from acme's rows.
void BM_ConfigImportReplace(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  server.add_company("plain", "Plain BV");
  const auto who = server.login(server.add_user("beheer", "default", "Admin"));
  fill_configuration(server);
  testing::RawClient conn(server.port());
  const auto exported =
      conn.request(bench::request("GET", "/api/v1/annual-report/config/export?company_id=acme", who));
  const auto doc = nlohmann::ordered_json::parse(exported.body);
  const std::string body =
      nlohmann::ordered_json{{"company_id", "acme"}, {"mode", "replace"}, {"data", doc}}.dump();
  const std::string req = "POST /api/v1/annual-report/config/import?company_id=acme HTTP/1.1\r\n"
                          "host: 127.0.0.1\r\nx-session-id: " + who.session_id +
                          "\r\ncontent-type: application/json\r\ncontent-length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;

  sqlite3* db = nullptr;
  bench::check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
               db, "open");
  sqlite3_busy_timeout(db, 10'000);
  bench::check(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db, "fk");
  // Hands back a statement the caller must finalize, which the loop at the end does for all eight.
  // Preparing outside the timing spares the plain side the SQL parsing.
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    bench::check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
    return s;
  };
  // Mappings go before the sections they point at, and the loop that runs the deletes keeps this
  // order.
  sqlite3_stmt* del_map = prepare("DELETE FROM annual_report_section_accounts WHERE company_id = 'plain'");
  sqlite3_stmt* del_sec = prepare("DELETE FROM annual_report_sections WHERE company_id = 'plain'");
  sqlite3_stmt* del_sh = prepare("DELETE FROM stakeholders WHERE company_id = 'plain'");
  sqlite3_stmt* del_fa = prepare("DELETE FROM fixed_assets WHERE company_id = 'plain'");
  // RETURNING hands over the new id, which the mappings need: the document links them to sections
  // by local_id, not by the id given here.
  sqlite3_stmt* ins_sec = prepare(
      "INSERT INTO annual_report_sections (company_id, parent, sort_order, label, show_detail, "
      "calculated) VALUES ('plain', ?1, ?2, ?3, 1, 0) RETURNING id");
  sqlite3_stmt* ins_map = prepare(
      "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
      "sort_order) VALUES (?1, 'plain', ?2, ?3)");
  sqlite3_stmt* ins_sh = prepare(
      "INSERT INTO stakeholders (id, company_id, name, share_pct) VALUES (?1, 'plain', ?2, ?3)");
  sqlite3_stmt* ins_fa = prepare(
      "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price) "
      "VALUES (?1, 'plain', ?2, ?3, ?4)");
  // For statements whose result row, if any, is not needed. The section insert does not use it,
  // because the reset here would discard the returned id.
  auto step = [&](sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    bench::check(rc, db, "step");
    sqlite3_reset(s);
  };
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(req);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the import failed: " + r.body).c_str());

    auto c = Clock::now();
    // The write lock is taken at the start, and one transaction spans the deletes and the inserts,
    // so the commit is paid once and not per row.
    bench::check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (auto* s : {del_map, del_sec, del_sh, del_fa}) step(s);
    // Maps local_id to the new id. It is made anew in each iteration, since the sections are
    // deleted and inserted again and may get other ids.
    std::unordered_map<std::int64_t, std::int64_t> ids;
    for (const auto& s : doc.at("sections")) {
      const std::string parent = s.at("parent"), label = s.at("label");
      sqlite3_bind_text(ins_sec, 1, parent.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins_sec, 2, s.at("sort_order").get<std::int64_t>());
      sqlite3_bind_text(ins_sec, 3, label.c_str(), -1, SQLITE_TRANSIENT);
      bench::check(sqlite3_step(ins_sec), db, "section");
      // The column has to be read before the reset. If a section has local_id 12 and the insert
      // returns 340, ids[12] becomes 340 and mappings with section_local_id 12 are written with
      // section_id 340.
      ids[s.at("local_id").get<std::int64_t>()] = sqlite3_column_int64(ins_sec, 0);
      sqlite3_reset(ins_sec);
    }
    for (const auto& m : doc.at("section_accounts")) {
      const std::string account = m.at("account_id");
      // The sections must have been handled first: for an unknown local id the map would add an
      // entry and give 0.
      sqlite3_bind_int64(ins_map, 1, ids[m.at("section_local_id").get<std::int64_t>()]);
      sqlite3_bind_text(ins_map, 2, account.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins_map, 3, m.at("sort_order").get<std::int64_t>());
      step(ins_map);
    }
    for (const auto& s : doc.at("stakeholders")) {
      // The prefix keeps the ids apart from acme's in the same table: s1 becomes ps1. The
      // percentage is read as a string, so a JSON number here would throw.
      const std::string id = "p" + s.at("id").get<std::string>(), name = s.at("name"),
                        pct = s.at("share_pct");
      sqlite3_bind_text(ins_sh, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins_sh, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins_sh, 3, pct.c_str(), -1, SQLITE_TRANSIENT);
      step(ins_sh);
    }
    for (const auto& f : doc.at("fixed_assets")) {
      const std::string id = "p" + f.at("id").get<std::string>(), d = f.at("description"),
                        date = f.at("purchase_date"), price = f.at("purchase_price");
      sqlite3_bind_text(ins_fa, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins_fa, 2, d.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins_fa, 3, date.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins_fa, 4, price.c_str(), -1, SQLITE_TRANSIENT);
      step(ins_fa);
    }
    bench::check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    auto d = Clock::now();
    // The deletes, the JSON lookups and the commit all count towards the plain time; parsing the
    // document does not.
    route += b - a;
    base += d - c;
  }
  // Statements are finalized before the close, so that the connection is freed right there and not
  // left waiting for them.
  for (auto* s : {del_map, del_sec, del_sh, del_fa, ins_sec, ins_map, ins_sh, ins_fa})
    sqlite3_finalize(s);
  sqlite3_close_v2(db);
  bench::report(state, route, base);
}
// The plain side deletes its rows before it writes them again, so its share of the tables stays
// the same size over the ten iterations.
BENCHMARK(BM_ConfigImportReplace)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
