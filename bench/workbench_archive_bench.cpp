// The workbench's bulk annual-report archive of 50 companies through HTTP: the wall time of the
// request and the peak resident memory while it runs, against the same 50 reports asked one by
// one over GET /api/v1/annual-report/pdf in the same run. Each company has two years of books
// (4 000 bookings of two lines), 40 sections over 200 mapped accounts, five fixed assets and
// two stakeholders.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "process_memory.h"
#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kCompanies = 50;
// Per company, so the whole office holds 200 000 bookings and 400 000 lines.
constexpr int kBookings = 4'000;

// The same function names the companies when they are created, in the archive's request body and
// in the single report requests, so the three sets always agree.
std::string company_id(int i) { return "klant" + std::to_string(i); }

// Writes one company's books into the caller's transaction. The id is pasted between quotes into
// the SQL, so it must not contain a quote; those of company_id() are letters and digits.
void fill(db::Executor& tx, const std::string& c) {
  const std::string q = "'" + c + "'";
  bench::run(tx, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (" + q +
                     ", 'MEM', 'Memoriaal', 'Memorial')");
  // Accounts 1001 to 1100 are balance accounts and 1101 to 1200 profit and loss accounts.
  bench::run(tx, bench::upto(200) +
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "SELECT " + q + ", CAST(1000 + v AS TEXT), 'Rekening ' || v, CASE WHEN v <= "
                     "100 THEN 'Balance' ELSE 'ProfitLoss' END FROM n");
  // The remainder by six spreads the 40 sections over six parents, six or seven each. sort_order
  // is unique within the company, which the next statement relies on.
  bench::run(tx, bench::upto(40) +
                     "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) "
                     "SELECT " + q + ", CASE v % 6 WHEN 0 THEN 'balance_assets' WHEN 1 THEN "
                     "'balance_liabilities' WHEN 2 THEN 'pl_revenue' WHEN 3 THEN "
                     "'pl_cost_of_sales' WHEN 4 THEN 'pl_expenses' ELSE 'pl_financial' END, v, "
                     "'Rubriek ' || v FROM n");
  // Looks the sections up by sort_order because their ids are not known here, so it has to come
  // after them: without sections the join inserts nothing. Each section gets five accounts; number
  // 1001 goes to section 2 and 1040 to section 1.
  bench::run(tx, bench::upto(200) +
                     "INSERT INTO annual_report_section_accounts (section_id, company_id, "
                     "account_id, sort_order) SELECT s.id, " + q + ", CAST(1000 + v AS TEXT), v "
                     "FROM n JOIN annual_report_sections s ON s.company_id = " + q +
                     " AND s.sort_order = (v % 40) + 1");
  // Odd ids fall in 2024 and even ones in 2023, 2 000 each, with the date in the month of the
  // period: booking 5 is period 6 on 2024-06-15, booking 4 is period 5 on 2023-05-15.
  bench::run(tx, bench::upto(kBookings) +
                     "INSERT INTO transactions (company_id, id, journal_id, description, "
                     "period_number, fiscal_year, date) SELECT " + q + ", v, 'MEM', 'boeking ' || "
                     "v, v % 12 + 1, 2023 + v % 2, printf('%d-%02d-15', 2023 + v % 2, v % 12 + 1) "
                     "FROM n");
  // The amount depends only on the booking, so debit and credit are equal. Booking 5 puts 15.05 on
  // 1036 (35 past 1001) and on 1071 (70 past it). The remainder by 200 keeps every account within
  // the 200 created above.
  for (int line = 1; line <= 2; ++line)
    bench::run(tx, bench::upto(kBookings) +
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                       "account_id, effective_date, description, amount, debit_credit) SELECT " +
                       q + ", v, " + std::to_string(line) + ", CAST(1001 + (v * " +
                       std::to_string(line * 7) + ") % 200 AS TEXT), '2024-01-15', 'regel', "
                       "printf('%d.%02d', v % 900 + 10, v % 100), " +
                       (line == 1 ? "'Debit'" : "'Credit'") + " FROM n");
  // The company's name is part of the asset's id, so the ids differ between companies. The
  // purchase years run from 2020 to 2023.
  bench::run(tx, bench::upto(5) +
                     "INSERT INTO fixed_assets (id, company_id, description, category, "
                     "purchase_date, purchase_price, depreciation_years) SELECT " + q +
                     " || '-fa' || v, " + q + ", 'Activum ' || v, 'Inventaris', "
                     "printf('202%d-03-01', v % 4), '12000', 5 FROM n");
  bench::run(tx, "INSERT INTO stakeholders (id, company_id, name, role, share_pct, "
                 "capital_account_id, sort_order) VALUES (" + q + " || '-a', " + q + ", 'Jan', "
                 "'partner', '50', '1001', 1), (" + q + " || '-b', " + q + ", 'Kees', 'partner', "
                 "'50', '1002', 2)");
}

struct Office {
  testing::TestServer server;
  testing::Caller who;
  // Companies are added before their books, and the commit comes before the login, so the requests
  // find complete data.
  Office() {
    for (int i = 0; i < kCompanies; ++i) server.add_company(company_id(i), "Klant " + std::to_string(i));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    for (int i = 0; i < kCompanies; ++i) fill(*tx, company_id(i));
    if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
    who = server.login(server.add_user("kantoor", "default", "Admin"));
  }
};

Office& office() {
  // Built at the first call and never deleted, so the server stays up until the process ends.
  static auto* o = new Office();
  return *o;
}

// Kilobytes of /proc/self/status's line `key` ("VmHWM:", "VmRSS:").
double status_kb(const char* key) { return static_cast<double>(bench::status_bytes(key)) / 1024; }
using bench::reset_peak;

void BM_BulkArchive(benchmark::State& state) {
  Office& o = office();
  nlohmann::json ids = nlohmann::json::array();
  for (int i = 0; i < kCompanies; ++i) ids.push_back(company_id(i));
  const std::string body = nlohmann::json{{"company_ids", ids}, {"fiscal_year", 2024}}.dump();
  // content-length is the body's size in bytes and has to match it exactly, or the server would
  // wait for more or cut the JSON short.
  const std::string post = "POST /api/v1/workbench/bulk-jaarrekening HTTP/1.1\r\nhost: "
                           "127.0.0.1\r\nx-session-id: " + o.who.session_id +
                           "\r\ncontent-type: application/json\r\ncontent-length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  testing::RawClient conn(o.server.port());
  Clock::duration archive{}, singles{};
  double peak_kb = 0, peak_growth_kb = 0, archive_bytes = 0, pdf_bytes = 0;
  for (auto _ : state) {
    const double before = status_kb("VmRSS:");
    // The order matters here: note the present use, lower the peak mark, make the archive, then
    // read the mark. Reading it before the single reports keeps their memory out of the archive's
    // peak.
    reset_peak();
    const auto a = Clock::now();
    auto r = conn.request(post);
    const auto b = Clock::now();
    const double peak = status_kb("VmHWM:");
    peak_kb = std::max(peak_kb, peak);
    peak_growth_kb = std::max(peak_growth_kb, peak - before);
    if (r.status != 200) state.SkipWithError(("the archive failed: " + r.body).c_str());
    archive_bytes = static_cast<double>(r.body.size());
    // Started again each round, so like archive_bytes it describes the last round and not a sum of
    // three.
    pdf_bytes = 0;
    for (int i = 0; i < kCompanies; ++i) {
      auto p = conn.request(bench::request(
          "GET", "/api/v1/annual-report/pdf?company_id=" + company_id(i) + "&fiscal_year=2024",
          o.who));
      if (p.status != 200) state.SkipWithError(("a report failed: " + p.body).c_str());
      pdf_bytes += static_cast<double>(p.body.size());
    }
    archive += b - a;
    // b ends the archive's span and begins that of the 50 single reports.
    singles += Clock::now() - b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["archive_ms"] = bench::seconds(archive) / n * 1e3;
  state.counters["pdf_routes_ms"] = bench::seconds(singles) / n * 1e3;
  // Below 1 the archive took less time than asking for the 50 reports separately.
  state.counters["archive_to_pdf_routes_time"] = bench::seconds(archive) / bench::seconds(singles);
  state.counters["peak_rss_growth_MiB"] = peak_growth_kb / 1024;
  // The whole process's peak while the archive was made (the server runs in it).
  state.counters["peak_rss_MiB"] = peak_kb / 1024;
  state.counters["archive_MiB"] = archive_bytes / (1024 * 1024);
  state.counters["pdfs_MiB"] = pdf_bytes / (1024 * 1024);
}

}  // namespace

// One iteration makes 100 reports, 50 inside the archive and 50 on their own, so three are enough.
BENCHMARK(BM_BulkArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
