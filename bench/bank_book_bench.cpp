// Booking bank lines and reading open items, each against plain SQLite timed in the same run.
// POST /api/v1/bank/book of 1 000 entries (two approval rules present, neither of them holding
// these bookings) against one connection inserting the same 1 000 transactions and 2 000 lines
// with prepared statements in one transaction. GET /api/v1/bank/open-items and its summary at
// 50 000 open invoices (a fifth of them partly paid) against the plain aggregate query that nets
// the same lines per account, relation and invoice (and, for the summary, per relation).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/testing/server.h"
#include "plain_writer.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::counter;

// The size of one booking request and of the plain insert it is timed against. The answer check in
// the booking benchmark formats this same number into the text it expects.
constexpr int kEntries = 1000;
// Must stay a multiple of 5 to make the paid share exact, and every invoice must keep an open
// amount, because the list benchmark expects exactly this many rows from both sides.
constexpr int kOpenInvoices = 50000;
// Invoice number modulo this gives the relation, so each one gets 50 000 / 5 000 = 10 invoices.
// The summary benchmark expects this many rows, which holds only while each relation has something
// open.
constexpr int kRelations = 5000;

// Converts to a floating-point duration, so fractions of a second survive; the callers multiply by
// 1e3 for milliseconds.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One bank line as text, ready for both the JSON body and the SQL bindings. The side is seen from
// the bank statement: "Credit" is money received, "Debit" money paid out.
struct Entry {
  std::string date, amount, side, description;
};

// Depends on the index alone, so each run books the same lines. Days stop at 28 and are therefore
// valid in every month. Entry 899 has the highest amount, 10 + 899 = 909 with cents 99, so
// "909.99"; entry 0 is "10.00", a Credit dated 2024-01-01.
std::vector<Entry> entries() {
  std::vector<Entry> out;
  for (int i = 0; i < kEntries; ++i)
    out.push_back({fmt::format("2024-{:02}-{:02}", i % 12 + 1, i % 28 + 1),
                   fmt::format("{}.{:02}", 10 + i % 900, i % 100), i % 2 ? "Debit" : "Credit",
                   fmt::format("Bankregel {}", i)});
  return out;
}

// Values go into the JSON unescaped, which works because the generated entries hold no quotes or
// backslashes. The comma is written before an entry and left out while the list is still empty.
std::string book_body(const std::vector<Entry>& es) {
  std::string list;
  for (const auto& e : es)
    list += (list.empty() ? "" : ",") +
            fmt::format(R"({{"date":"{}","amount":"{}","credit_debit":"{}","description":"{}",)"
                        R"("counter_account_id":"1300"}})",
                        e.date, e.amount, e.side, e.description);
  return R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)" + list +
         "]}";
}

// The same bookings by hand: money received debits the bank and credits 1300, paid out the other
// way round; one connection, prepared statements, one transaction.
double plain_book(const std::string& path, const std::vector<Entry>& es) {
  sqlite3* db = nullptr;
  // Opened without the create flag, so a missing database file is an error and not a new empty
  // one. NOMUTEX leaves out the connection's own locking, which requires that only one thread uses
  // it at a time; here that is the calling thread.
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db,
        "open");
  // Both settings belong to this connection and not to the file. The timeout lets BEGIN IMMEDIATE
  // wait up to ten seconds for another connection's write lock before it fails as busy.
  check(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA busy_timeout=10000;", nullptr, nullptr,
                     nullptr),
        db, "pragma");
  sqlite3_stmt *header = nullptr, *line = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, "
                           "period_number, fiscal_year, date, currency) VALUES ('default', ?1, "
                           "'BNK', ?2, ?3, 2024, ?4, 'EUR')",
                           -1, &header, nullptr),
        db, "prepare");
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                           "account_id, effective_date, description, amount, debit_credit) VALUES "
                           "('default', ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &line, nullptr),
        db, "prepare");
  // SQLITE_TRANSIENT makes SQLite copy the text during the bind. The account and side arguments
  // below are temporary strings that are gone before the step runs, so a kept pointer would
  // dangle.
  auto text = [](sqlite3_stmt* st, int n, const std::string& v) {
    sqlite3_bind_text(st, n, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  // Opening the file and preparing the statements lie before the clock starts, and finalizing lies
  // after it stops; the commit is inside, so its sync to disk counts.
  const auto start = Clock::now();
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  for (std::size_t i = 0; i < es.size(); ++i) {
    const auto& e = es[i];
    // Numbers are fixed at 1 to 1 000 and not taken from a sequence, so the tables have to be
    // emptied before each call.
    const int id = static_cast<int>(i) + 1;
    sqlite3_bind_int(header, 1, id);
    text(header, 2, e.description);
    // The period is the month part of the date: "2024-03-05" gives "03", which becomes 3.
    sqlite3_bind_int(header, 3, std::stoi(e.date.substr(5, 2)));
    text(header, 4, e.date);
    check(sqlite3_step(header), db, "header");
    // A stepped statement must be reset before it can be bound again. The reset keeps the old
    // bindings, so each pass binds every parameter anew.
    sqlite3_reset(header);
    const bool received = e.side == "Credit";
    for (int nr = 1; nr <= 2; ++nr) {
      const bool bank = nr == 1;
      sqlite3_bind_int(line, 1, id);
      sqlite3_bind_int(line, 2, nr);
      text(line, 3, bank ? "1100" : "1300");
      text(line, 4, e.date);
      text(line, 5, e.description);
      text(line, 6, e.amount);
      text(line, 7, bank == received ? "Debit" : "Credit");
      check(sqlite3_step(line), db, "line");
      sqlite3_reset(line);
    }
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  const double s = seconds(Clock::now() - start);
  sqlite3_finalize(header);
  sqlite3_finalize(line);
  sqlite3_close_v2(db);
  return s;
}

// Gives both ways of booking the same empty tables. It runs between the route and the plain
// writer, whose fixed ids would otherwise meet the rows just booked, and again before the next
// request. The deletes cover every company, and the sequence row goes too, so that numbering does
// not carry on from the previous round.
void clear_bookings(const testing::TestServer& server) {
  server.exec("DELETE FROM approval_requests");
  server.exec("DELETE FROM transaction_lines");
  server.exec("DELETE FROM transactions");
  server.exec("DELETE FROM sequences WHERE name = 'transaction_id'");
}

void BM_BookThousandEntriesWithTwoApprovalRules(benchmark::State& state) {
  testing::TestServer server;
  const auto who = server.login(server.add_user("bench", "default", "Boekhouder"));
  server.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
              "('default', 'BNK', 'Bank', 'Bank')");
  // The booking refuses accounts the company lacks.
  server.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
              "('default', '1100', 'Bank', 'Balance'), ('default', '1300', 'Debiteuren', "
              "'Balance')");
  // Both rules are read and tried on every booking; neither holds one of these.
  server.exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
              "mode) SELECT 'r1', 'default', 'groot', '{\"type\":\"amount_over\",\"amount\":"
              "\"1000000\",\"side\":\"debit\"}', id, 'hard' FROM groups WHERE company_id = "
              "'default' AND name = 'Admin'");
  // The trigger names journal MEMO while the request books on BNK. The approver comes from the
  // SELECT, so the rule is stored only if the company has a group called Admin.
  server.exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
              "mode) SELECT 'r2', 'default', 'memoriaal', '{\"type\":\"journal\",\"journal_id\":"
              "\"MEMO\"}', id, 'soft' FROM groups WHERE company_id = 'default' AND name = 'Admin'");
  const auto es = entries();
  // Built once ahead of the loop, which keeps the formatting of the request out of the measured
  // time.
  const std::string body = book_body(es);
  double api = 0, plain = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto r = server.request("POST", "/api/v1/bank/book", who, body);
    api += seconds(Clock::now() - start);
    // The whole body is compared, so an answer with another status word or a lower count fails the
    // benchmark instead of passing as a fast booking.
    if (r.status != 200 || r.body != fmt::format(R"({{"status":"booked","count":{}}})", kEntries))
      state.SkipWithError(("booking failed: " + r.body.substr(0, 200)).c_str());
    // The library's own clock stops here, so its reported time covers the request and leaves out
    // the plain writer and the clean-up; plain_ms comes from the clock inside plain_book.
    state.PauseTiming();
    clear_bookings(server);
    plain += plain_book(server.pool().path(), es);
    clear_bookings(server);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["api_ms"] = api / n * 1e3;
  state.counters["plain_ms"] = plain / n * 1e3;
  // Both totals cover the same iterations, so no division by n is needed. Above 1 the route is
  // slower: totals of 0.5 s and 0.1 s give 5.
  state.counters["api_to_plain_time"] = api / plain;
}
BENCHMARK(BM_BookThousandEntriesWithTwoApprovalRules)
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 000 sales invoices on 1300 spread over 5 000 relations; every fifth partly paid.
testing::TestServer& ledger() {
  // Filled on the first call and shared by both open-items benchmarks. It is deliberately not
  // destroyed, and compare calls it before its loop, so the fill is not timed.
  static testing::TestServer& server = *[] {
    auto* owned = new testing::TestServer;  // lives for the run
    auto& s = *owned;
    s.exec(counter(kRelations) +
           "INSERT INTO relations (company_id, id, name) SELECT 'default', 'R' || x, 'Relatie ' "
           "|| x FROM n");
    s.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('default', '1300', 'Debiteuren', 'Balance')");
    s.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
           "('default', 'VERKOOP', 'Verkoop', 'Sales'), ('default', 'BNK', 'Bank', 'Bank')");
    // Period and month use the same expression, so they agree, and no invoice lands in period 0,
    // which the plain query excludes.
    s.exec(counter(kOpenInvoices) +
           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
           "fiscal_year, date) SELECT 'default', x + 1, 'VERKOOP', 'F' || x, x % 12 + 1, 2024, "
           "printf('2024-%02d-%02d', x % 12 + 1, x % 28 + 1) FROM n");
    // Invoice F5005 belongs to relation R5 and is 100 + 505 = 605 with cents 05, so 605.05. No
    // amount is below 100.00.
    s.exec(counter(kOpenInvoices) +
           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
           "effective_date, description, amount, debit_credit, relation_id, invoice_ref) SELECT "
           "'default', x + 1, 1, '1300', printf('2024-%02d-%02d', x % 12 + 1, x % 28 + 1), 'F', "
           "printf('%d.%02d', 100 + x % 900, x % 100), 'Debit', 'R' || (x % " +
           std::to_string(kRelations) + "), 'F' || x FROM n");
    // Payment ids go on after the last invoice id, so the two sets cannot collide.
    s.exec(counter(kOpenInvoices / 5) +
           "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
           "fiscal_year, date) SELECT 'default', " + std::to_string(kOpenInvoices) +
           " + x + 1, 'BNK', 'Betaling', 12, 2024, '2024-12-15' FROM n");
    // A payment must repeat the invoice's account, relation and reference or the two would not
    // net. For x = 1001 that is F5005 and R5, leaving 605.05 - 50.00 = 555.05. As invoices start
    // at 100.00, none is paid off and the number of open items stays the same.
    s.exec(counter(kOpenInvoices / 5) +
           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
           "effective_date, description, amount, debit_credit, relation_id, invoice_ref) SELECT "
           "'default', " + std::to_string(kOpenInvoices) + " + x + 1, 1, '1300', '2024-12-15', "
           "'Betaling', '50.00', 'Credit', 'R' || ((x * 5) % " + std::to_string(kRelations) +
           "), 'F' || (x * 5) FROM n");
    return owned;
  }();
  return server;
}

// The open amount per account, relation and invoice, as the route nets it.
constexpr const char* kPlainItems =
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, MIN(tl.effective_date), "
    "MAX(tl.effective_date), SUM(CASE tl.debit_credit WHEN 'Debit' THEN CAST(COALESCE("
    "tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) "
    "END) AS open FROM transaction_lines tl JOIN ledger_accounts la ON la.company_id = "
    "tl.company_id AND la.id = tl.account_id JOIN transactions t ON t.company_id = tl.company_id "
    "AND t.id = tl.transaction_id LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = "
    "t.journal_id WHERE tl.company_id = 'default' AND la.id LIKE '13%' AND tl.invoice_ref IS NOT "
    "NULL AND tl.invoice_ref <> '' AND t.period_number <> 0 AND (j.journal_type IS NULL OR "
    "j.journal_type <> 'Opening') GROUP BY tl.account_id, tl.relation_id, tl.invoice_ref HAVING "
    "open >= 0.01";

// Occurrences of a key in an answer: one per item listed.
int items_in(const std::string& body, const std::string& key) {
  int n = 0;
  // The search resumes behind each match, so the key must not be empty or it would never move on.
  for (auto at = body.find(key); at != std::string::npos; at = body.find(key, at + key.size())) ++n;
  return n;
}

// Both sides must hand back one row per open item (or relation) for the times to compare.
void compare(benchmark::State& state, const std::string& target, const std::string& item_key,
             const std::string& plain_sql, int expected_rows) {
  auto& server = ledger();
  // The benchmark's argument serves only to give each one its own user name on the shared server:
  // bench0 for the list, bench1 for the summary.
  const auto who = server.login(server.add_user(
      "bench" + std::to_string(state.range(0)), "default", "Boekhouder"));
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, plain_sql.c_str(), -1, &stmt, nullptr), db, "prepare");
  Clock::duration route{}, base{};
  // The library's time for an iteration covers the route and the plain query together; the
  // counters set after the loop keep them apart.
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = server.request("GET", target, who);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body.substr(0, 200)).c_str());
    int rc, rows = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // The last column is the open amount in the list query and the total in the summary query,
      // which differ in width. Reading it keeps the result from being optimized away.
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, sqlite3_column_count(stmt) - 1));
      ++rows;
    }
    // The loop also ends on an error, so the last code is checked to tell a failure from the end
    // of the rows.
    check(rc, db, "step");
    sqlite3_reset(stmt);
    auto e = Clock::now();
    route += b - a;
    base += e - b;
    // Row counts are compared after the last clock reading, so scanning a large answer for its
    // keys does not add to either side's counters.
    if (rows != expected_rows) state.SkipWithError("the plain query read other rows");
    if (items_in(r.body, item_key) != expected_rows)
      state.SkipWithError("the route answered other items");
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}

void BM_OpenItemsList(benchmark::State& state) {
  // The shared query ends with its HAVING clause, so an ORDER BY can simply be appended here,
  // while the summary wraps the same text as a subquery.
  compare(state, "/api/v1/bank/open-items?kind=debtor", "\"invoice_ref\":",
          std::string(kPlainItems) + " ORDER BY MAX(tl.effective_date) DESC, tl.invoice_ref",
          kOpenInvoices);
}
BENCHMARK(BM_OpenItemsList)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenItemsSummary(benchmark::State& state) {
  // Each relation's ten invoices fold into one row: R7 sums F7, F5007 and so on up to F45007. The
  // LEFT JOIN would keep a relation without a master row, with an empty name.
  compare(state, "/api/v1/bank/open-items/summary?kind=debtor", "\"total_open\":",
          "SELECT i.relation_id, r.name, COUNT(*), SUM(i.open) AS total FROM (" +
              std::string(kPlainItems) +
              ") i LEFT JOIN relations r ON r.company_id = 'default' AND r.id = i.relation_id "
              "WHERE i.relation_id IS NOT NULL GROUP BY i.relation_id ORDER BY total DESC",
          kRelations);
}
BENCHMARK(BM_OpenItemsSummary)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
