// The plans of the statements the product runs, caught from the query log and explained as the
// planner sees them in three states: without statistics, with the statistics of a fresh
// installation (taken while the ledger was empty) and with the statistics of a filled ledger.
// Hot statements (a booking, the list, a bank import, a bank booking, the open items, the
// payment matching) and every report and list read alike: none may read a large table whole,
// the table that drives a read must be narrowed by more than the company (a year, a period, a
// date, an account, a journal, a booking), and a ledger table read once per row of another (a
// join or a correlated subquery) must be looked up by the booking.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "bank/import.h"
#include "core/encoding.h"
#include "db/pool_log.h"
#include "db/statistics.h"
#include "integrations/payments/matching.h"
#include "testing/log_capture.h"

namespace korvanta {
namespace {

// The statement of one query-log line: its text without the trailing " (N ms)", or without the
// leading alert of a slow one.
std::string statement_of(const std::string& line) {
  static const std::regex timing(R"( \(\d+ ms\)$)");
  static const std::regex slow(R"(^slow statement: execution time exceeded alert threshold \(\d+ ms\): )");
  return std::regex_replace(std::regex_replace(line, slow, ""), timing, "");
}

// The names a statement gives the large tables: the tables themselves and their aliases.
std::set<std::string> large_names(const std::string& sql) {
  std::set<std::string> names{"transactions", "transaction_lines", "bank_staging_lines"};
  static const std::regex alias(R"(\b(transactions|transaction_lines|bank_staging_lines)\s+)"
                                R"((?:AS\s+)?([A-Za-z_][A-Za-z_0-9]*))",
                                std::regex::icase);
  static const std::set<std::string> keywords{"WHERE", "JOIN", "ON", "LEFT", "INNER", "GROUP",
                                              "ORDER", "LIMIT", "SET", "VALUES", "USING",
                                              "CROSS", "UNION", "EXCEPT", "INTERSECT", "AND",
                                              "INDEXED", "NOT"};
  for (std::sregex_iterator it(sql.begin(), sql.end(), alias), end; it != end; ++it) {
    std::string name = (*it)[2];
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!keywords.contains(upper)) names.insert(name);
  }
  return names;
}

// How a read of the whole company is allowed: a statement that by its nature reads every
// booking of the company (a count, a text search, a page of a list in index order).
enum class Reach { Narrow, Company };

// The faults of one statement's plan, as explained on `ex` with every parameter NULL (the plan
// is made before any value is known).
std::vector<std::string> plan_faults(db::Executor& ex, const std::string& sql,
                                     Reach reach = Reach::Narrow) {
  const std::vector<db::Param> nulls(1000);
  auto plan = ex.fetch_all("EXPLAIN QUERY PLAN " + sql, nulls);
  if (!plan) return {"cannot explain: " + plan.error().text()};
  struct Step {
    std::int64_t id, parent;
    std::string detail;
  };
  std::vector<Step> steps;
  for (const auto& row : *plan)
    steps.push_back({row.i64(0).value_or(-1), row.i64(1).value_or(-1), row.text(3).value_or("")});
  auto step_of = [&](std::int64_t id) -> const Step* {
    for (const auto& s : steps)
      if (s.id == id) return &s;
    return nullptr;
  };
  auto correlated = [&](const Step& s) {
    for (const Step* p = step_of(s.parent); p; p = step_of(p->parent))
      if (p->detail.starts_with("CORRELATED")) return true;
    return false;
  };
  const auto names = large_names(sql);
  static const std::regex read(R"(^(SCAN|SEARCH) ([A-Za-z_][A-Za-z_0-9]*)\b)");
  static const std::regex constraint(R"(\(([^()]*)\))");
  static const std::regex term(R"(([a-z_]+)([=<>]))");
  // Ranges that narrow: the time columns and the account (a prefix), and the reversal link and
  // the invoice reference, whose indexes hold only the reversals and the invoice lines.
  static const std::set<std::string> ranged{"fiscal_year", "period_number", "date",
                                            "effective_date", "account_id", "reverses_id",
                                            "invoice_ref"};
  std::vector<std::string> out;
  std::set<std::int64_t> levels_driven;  // the parents whose loop a large table drives already
  for (const auto& s : steps) {
    std::smatch m;
    if (!std::regex_search(s.detail, m, read) || !names.contains(m[2])) continue;
    const bool inner = correlated(s) || levels_driven.contains(s.parent);
    levels_driven.insert(s.parent);
    if (m[1] == "SCAN") {
      out.push_back(s.detail);
      continue;
    }
    bool by_booking = false, narrowed = false;
    std::smatch c;
    const std::string terms =
        std::regex_search(s.detail, c, constraint) ? std::string(c[1]) : std::string();
    for (std::sregex_iterator it(terms.begin(), terms.end(), term), end; it != end; ++it) {
      const std::string column = (*it)[1], op = (*it)[2];
      if (column == "company_id") continue;
      if (op == "=" && (column == "id" || column == "transaction_id" || column == "rowid"))
        by_booking = true;
      if (op == "=" || ranged.contains(column)) narrowed = true;
    }
    if (inner ? !by_booking : (!narrowed && reach == Reach::Narrow))
      out.push_back(s.detail + (inner ? " (read per row, not by booking)" : ""));
  }
  return out;
}

// Why a read of one year's lines does not start from that year's bookings: the first large table
// (or the documents) its plan reads must be the bookings, searched by the year, so that no
// statistics can make it walk every year of the company. None when it does.
std::optional<std::string> year_first_fault(db::Executor& ex, const std::string& sql) {
  const std::vector<db::Param> nulls(1000);
  auto plan = ex.fetch_all("EXPLAIN QUERY PLAN " + sql, nulls);
  if (!plan) return "cannot explain: " + plan.error().text();
  std::set<std::string> bookings{"transactions"};
  static const std::regex alias(R"(\btransactions\s+(?:AS\s+)?([A-Za-z_][A-Za-z_0-9]*))",
                                std::regex::icase);
  for (std::sregex_iterator it(sql.begin(), sql.end(), alias), end; it != end; ++it)
    bookings.insert((*it)[1]);
  auto names = large_names(sql);
  names.insert("documents");
  static const std::regex documents(R"(\bdocuments\s+([a-z_]+)\b)");
  for (std::sregex_iterator it(sql.begin(), sql.end(), documents), end; it != end; ++it)
    names.insert((*it)[1]);
  static const std::regex read(R"(^(SCAN|SEARCH) ([A-Za-z_][A-Za-z_0-9]*)\b)");
  for (const auto& row : *plan) {
    const std::string detail(row.text(3).value_or(""));
    std::smatch m;
    if (!std::regex_search(detail, m, read) || !names.contains(m[2])) continue;
    if (m[1] == "SEARCH" && bookings.contains(m[2]) &&
        detail.find("fiscal_year=") != std::string::npos)
      return std::nullopt;
    return detail + " (the year's read starts elsewhere)";
  }
  return "reads no booking or line";
}

// The statements whose reach is the whole company by nature, by a fragment of their text.
const std::vector<std::string>& company_wide() {
  static const std::vector<std::string> fragments{
      // The global search: a text match over the company's bookings, ten hits at most.
      "description LIKE ?2 ESCAPE",
      // The counts of the dashboard and the company's overview.
      "SELECT COUNT(*) FROM transactions WHERE company_id = ?1",
      "SELECT COUNT(*) FROM transactions t WHERE t.company_id = ?1",
      "COUNT(*) AS total FROM transactions WHERE company_id = ?1",
      // Pages of lists, read in the order of an index and stopped at the page.
      "WHERE t.company_id = ?1 ORDER BY t.id DESC LIMIT",
      "WHERE company_id = ?1 ORDER BY date DESC, id DESC LIMIT 10",
  };
  return fragments;
}

Reach reach_of(const std::string& sql) {
  for (const auto& f : company_wide())
    if (sql.find(f) != std::string::npos) return Reach::Company;
  return Reach::Narrow;
}

// Every distinct statement the work runs that reads a large table, from the query log.
template <class Work>
std::set<std::string> statements_of(Work&& work) {
  // Only the capture hears the statements: the usual sinks are silenced meanwhile.
  auto query_log = db::query_logger();
  auto sinks = query_log->sinks();
  query_log->sinks().clear();
  testing::LogCapture log(db::kQueryLogTarget, spdlog::level::debug);
  work();
  query_log->sinks() = sinks;
  std::set<std::string> out;
  // A slow statement is logged as an alert: it is the one whose plan matters most.
  for (const auto& e : log.events()) {
    if (e.level != spdlog::level::debug && e.level != spdlog::level::warn) continue;
    auto sql = statement_of(e.text);
    // Only statements that read: the plans of plain inserts and of the session's own settings
    // say nothing here.
    if ((sql.find("transaction") == std::string::npos &&
         sql.find("bank_staging_lines") == std::string::npos) ||
        sql.starts_with("PRAGMA") || sql.starts_with("EXPLAIN") || sql.starts_with("INSERT") ||
        sql.find("--") != std::string::npos)
      continue;
    out.insert(sql);
  }
  return out;
}

// Each statement explained on a connection opened now: a connection reads the statistics with
// the schema, and keeps an explained statement's plan for as long as it keeps the statement.
void expect_narrow_plans(const db::Pool& server_pool, const std::set<std::string>& statements,
                         const std::string& when, bool year_first) {
  auto pool = db::Pool::connect("sqlite:" + server_pool.path());
  ASSERT_TRUE(pool.has_value()) << pool.error().text();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn.has_value());
  for (const auto& sql : statements) {
    for (const auto& line : plan_faults(*conn, sql, reach_of(sql)))
      ADD_FAILURE() << when << ": " << line << "\n  in: " << sql;
    if (!year_first) continue;
    if (auto fault = year_first_fault(*conn, sql))
      ADD_FAILURE() << when << ": " << *fault << "\n  in: " << sql;
  }
}

// The statements' plans in the three states, starting from the statistics of a fresh installation
// (taken while the ledger was empty, and still in place): those, then the statistics of the
// filled ledger, then none at all.
// With `year_first`, each statement must also start from the year's bookings.
void expect_narrow_plans_in_every_state(db::Pool& pool, const std::set<std::string>& statements,
                                        bool year_first = false) {
  expect_narrow_plans(pool, statements, "with the statistics of an empty ledger", year_first);
  ASSERT_TRUE(db::refresh_statistics(pool, db::kLedgerTables).has_value());
  expect_narrow_plans(pool, statements, "with the statistics of a filled ledger", year_first);
  ASSERT_TRUE(pool.execute("DROP TABLE sqlite_stat1").has_value());
  expect_narrow_plans(pool, statements, "without statistics", year_first);
}

class QueryPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    ASSERT_TRUE(db::refresh_statistics(server_.pool()).has_value());  // as at the first start
    server_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES ('default', 'BNK', 'Bank', 'Bank'), ('default', 'VRK', 'Verkoop', "
                 "'Sales')");
    server_.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, "
                 "account_type) VALUES ('default', '8000', 'Omzet', 'ProfitLoss'), ('default', '1300', "
                 "'Debiteuren', 'Balance'), ('default', '1100', 'Bank', 'Balance')");
    server_.exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES "
                 "('default', 'R1', 'Klant Een')");
    // Sales invoices with their references, so that the matchers have something to find.
    auto tx = server_.pool().begin_immediate();
    ASSERT_TRUE(tx.has_value());
    for (int id = 1; id <= 300; ++id) {
      const std::string date = "2024-0" + std::to_string(1 + id % 9) + "-1" + std::to_string(id % 10);
      ASSERT_TRUE(tx->execute("INSERT INTO transactions (company_id, id, journal_id, description, "
                              "period_number, fiscal_year, date) VALUES ('default', ?1, 'VRK', "
                              "'Factuur', 1, 2024, ?2)",
                              {id, date}));
      const std::string ref = "F2024-" + std::to_string(1000 + id);
      ASSERT_TRUE(tx->execute(
          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
          "doc_ref, effective_date, description, amount, debit_credit, relation_id, invoice_ref) "
          "VALUES ('default', ?1, 1, '1300', ?2, ?3, 'Factuur', ?4, 'Debit', 'R1', ?2), "
          "('default', ?1, 2, '8000', NULL, ?3, 'Omzet', ?4, 'Credit', NULL, NULL)",
          {id, ref, date, std::to_string(100 + id) + ".00"}));
    }
    ASSERT_TRUE(tx->execute("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES "
                            "('default', 'transaction_id', 300)"));
    ASSERT_TRUE(tx->commit().has_value());
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(QueryPlans, HotStatementsNeverReadTheLedgerWhole) {
  const auto statements = statements_of([&] {
    // A booking, and the list's first page and a later one.
    const std::string booking =
        R"({"company_id":"default","id":0,"journal_id":"VRK","description":"Factuur",)"
        R"("period_number":3,"fiscal_year":2024,"date":"2024-03-05","lines":[)"
        R"({"line_nr":1,"account_id":"1300","doc_ref":"F2024-9001","effective_date":"2024-03-05",)"
        R"("description":"f","amount":"121.00","debit_credit":"Debit","relation_id":"R1",)"
        R"("invoice_ref":"F2024-9001"},{"line_nr":2,"account_id":"8000","doc_ref":null,)"
        R"("effective_date":"2024-03-05","description":"o","amount":"121.00",)"
        R"("debit_credit":"Credit","relation_id":null,"invoice_ref":null}]})";
    auto booked = server_.request("POST", "/api/v1/journals/book?company_id=default", admin_, booking);
    EXPECT_EQ(booked.status, 200) << booked.body;
    EXPECT_EQ(server_.get("/api/v1/transactions?company_id=default", admin_).status, 200);
    EXPECT_EQ(server_.get("/api/v1/transactions?company_id=default&page=3", admin_).status, 200);

    // A bank statement whose lines name invoices, staged and matched against the open items.
    const std::string mt940 =
        ":20:STMT\n:25:NL00BANK0123456789\n:28C:1\n:60F:C240301EUR0,00\n"
        ":61:2403050305C101,00NTRFNONREF\n:86:Betaling F2024-1001 Klant Een\n"
        ":61:2403060306C250,00NTRFNONREF\n:86:Betaling F2024-1150\n"
        ":62F:C240306EUR351,00\n";
    bank::BankImportQuery query;
    query.format = "mt940";
    auto imported = bank::import_statement(server_.pool(), "default", query,
                                           bank::Upload{mt940, "stmt.sta", {}});
    EXPECT_TRUE(imported.has_value()) << (imported ? "" : imported.error().text());

    // A bank line booked against an invoice, and the open items with their summary.
    server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, "
                 "debit_credit, description, dedup_hash) VALUES ('default', '2024-03-05', "
                 "'101.00', 'Credit', 'b', ?1)",
                 {core::sha256_hex("default|2024-03-05|101.00|Credit|b")});
    const std::string book =
        R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)"
        R"({"date":"2024-03-05","amount":"101.00","credit_debit":"Credit","description":"b",)"
        R"("counter_account_id":"1300","relation_id":"R1","invoice_ref":"F2024-1001"}]})";
    auto banked = server_.request("POST", "/api/v1/bank/book?company_id=default", admin_, book);
    EXPECT_EQ(banked.status, 200) << banked.body;
    EXPECT_EQ(server_.get("/api/v1/bank/open-items?company_id=default&kind=debtor", admin_).status,
              200);
    EXPECT_EQ(
        server_.get("/api/v1/bank/open-items/summary?company_id=default&kind=debtor", admin_)
            .status,
        200);

    // A provider's payments: by the invoice number in its text, and by amount and date.
    integrations::PaymentToMatch by_number{"tr_1", "EUR", "Order F2024-1020",
                                                     core::Decimal(120), nullptr, "2024-03-11"};
    auto found = integrations::matching::match_payment(server_.pool(), "default", by_number);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->matched_invoice_id, std::optional<std::string>("20"));
    integrations::PaymentToMatch by_amount{
        "tr_2", "EUR", "Bestelling", *core::Decimal::parse("145.00"), nullptr, "2024-01-20"};
    found = integrations::matching::match_payment(server_.pool(), "default", by_amount);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->matched_invoice_id, std::optional<std::string>("45"));
  });
  // The work above reached the ledger in each of its parts.
  auto reads = [&](std::string_view fragment) {
    for (const auto& s : statements)
      if (s.find(fragment) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(reads("doc_ref = ?2"));
  EXPECT_TRUE(reads("julianday"));
  EXPECT_TRUE(reads("LIKE '13%'"));

  expect_narrow_plans_in_every_state(server_.pool(), statements);
}

// Three companies on the general chart, the first with three years of bookings and the annual
// report's sections: sales (one in eight within the EU) with debtor lines, purchases with
// creditor lines, payments of sales and VAT settlements.
class ReportPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* c : {"acme", "b1", "b2"}) server_.add_company(c, c);
    const auto user = server_.add_user("beheer", "acme", "Admin");
    for (const char* c : {"b1", "b2"}) {
      server_.exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT ?1, ?2, id "
                   "FROM groups WHERE company_id = ?1 AND name = 'Admin'",
                   {c, user});
      server_.exec("INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)", {user, c});
    }
    admin_ = server_.login(user);
    for (const char* c : {"acme", "b1", "b2"}) {
      auto r = server_.post(std::string("/api/v1/coa-templates/apply?company_id=") + c,
                            std::string(R"({"company_id":")") + c +
                                R"(","template_id":"algemeen"})",
                            admin_);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    auto r = server_.post("/api/v1/annual-report/apply-template?company_id=acme&legal_form=bv",
                          "", admin_);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // `bookings` bookings of the company spread over `years` years from `first_year`, with their
  // relations; the kind of a booking is its number modulo 20.
  void fill(const std::string& company, int bookings, int first_year, int years) {
    const std::string numbers = "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n "
                                "WHERE v < " + std::to_string(bookings) + ") ";
    server_.exec(
        "WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n WHERE v < 299) "
        "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
        "SELECT ?1, CASE WHEN v < 200 THEN 'D' ELSE 'C' END || v, 'Relatie ' || v, "
        "CASE v % 4 WHEN 0 THEN 'DE' ELSE 'NL' END, 'DE' || (100000000 + v) FROM n",
        {company});
    server_.exec(numbers +
                     "INSERT INTO transactions (company_id, id, journal_id, description, "
                     "period_number, fiscal_year, date) SELECT ?1, v, CASE WHEN k BETWEEN 1 AND 8 "
                     "THEN 'VERKOOP' WHEN k BETWEEN 9 AND 15 THEN 'INKOOP' WHEN k > 15 THEN "
                     "'BANK' ELSE 'MEMO' END, 'Boeking ' || v, v % 12 + 1, y, "
                     "printf('%d-%02d-%02d', y, v % 12 + 1, v % 28 + 1) FROM (SELECT v, "
                     "v % 20 AS k, ?2 + v % ?3 AS y FROM n)",
                 {company, first_year, years});
    // Per line: its account, side, relation and invoice reference by kind (k): 0 settles VAT,
    // 1-8 sell (1 within the EU), 9-15 buy, 16-19 receive the payment of a sale.
    const std::array<std::array<const char*, 4>, 4> lines{{
        {"CASE WHEN k = 0 THEN '15010' WHEN k <= 8 THEN '13000' WHEN k <= 15 THEN '40000' ELSE "
         "'11000' END",
         "'Debit'", "NULL", "NULL"},
        {"CASE WHEN k = 0 THEN '15200' WHEN k = 1 THEN '80003' WHEN k <= 8 THEN '80000' WHEN k "
         "<= 15 THEN '15200' ELSE '13000' END",
         "CASE WHEN k BETWEEN 9 AND 15 THEN 'Debit' ELSE 'Credit' END",
         "CASE WHEN k > 15 THEN 'D' || (v % 200) END",
         "CASE WHEN k > 15 THEN 'F' || (v - k + 2) END"},
        {"CASE WHEN k = 0 THEN '15690' WHEN k <= 8 THEN '15010' WHEN k <= 15 THEN '16000' END",
         "'Credit'", "CASE WHEN k BETWEEN 9 AND 15 THEN 'C' || (200 + v % 100) END",
         "CASE WHEN k BETWEEN 9 AND 15 THEN 'I' || v END"},
        {"CASE WHEN k BETWEEN 1 AND 8 THEN '13000' END", "'Debit'",
         "CASE WHEN k BETWEEN 1 AND 8 THEN 'D' || (v % 200) END",
         "CASE WHEN k BETWEEN 1 AND 8 THEN 'F' || v END"},
    }};
    for (std::size_t nr = 0; nr < lines.size(); ++nr) {
      const auto& [account, side, relation, invoice] = lines[nr];
      server_.exec(numbers +
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                       "account_id, doc_ref, effective_date, description, amount, debit_credit, "
                       "relation_id, invoice_ref) SELECT ?1, v, ?2, a, i, date, 'Regel ' || v, "
                       "printf('%d.%02d', v % 900 + 1, v % 100), s, r, i FROM (SELECT n.v, "
                       "t.date, " + account + " AS a, " + side + " AS s, " + relation +
                       " AS r, " + invoice +
                       " AS i FROM (SELECT v, v % 20 AS k FROM n) n JOIN transactions t ON "
                       "t.company_id = ?1 AND t.id = n.v) WHERE a IS NOT NULL",
                   {company, static_cast<std::int64_t>(nr + 1)});
    }
    server_.exec("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES (?1, "
                 "'transaction_id', ?2)",
                 {company, bookings});
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(ReportPlans, ReportsAndListsReadWhatTheyShowWhateverTheStatistics) {
  // The statistics of a fresh installation: taken at the first start, before any booking.
  ASSERT_TRUE(db::refresh_statistics(server_.pool()).has_value());
  fill("acme", 6000, 2022, 3);
  fill("b1", 3000, 2024, 1);
  fill("b2", 3000, 2024, 1);
  const std::string acme = "?company_id=acme";
  const std::vector<std::string> reads{
      "/api/v1/vat/ob-worksheet" + acme + "&fiscal_year=2024&from_period=1&to_period=3",
      "/api/v1/vat/icp" + acme + "&year=2024&quarter=1",
      "/api/v1/kor/status" + acme + "&year=2024",
      "/api/v1/reports/trial-balance" + acme + "&fiscal_year=2024",
      "/api/v1/reports/profit-loss" + acme + "&fiscal_year=2024",
      "/api/v1/reports/balance-sheet" + acme + "&fiscal_year=2024",
      "/api/v1/reports/debtors" + acme + "&fiscal_year=2024",
      "/api/v1/reports/creditors" + acme + "&fiscal_year=2024",
      "/api/v1/reports/aging" + acme + "&fiscal_year=2024",
      "/api/v1/reports/aging" + acme + "&fiscal_year=2024&type=creditors",
      "/api/v1/reports/annual-accounts" + acme + "&fiscal_year=2024",
      "/api/v1/reports/comparison" + acme + "&year1=2023&year2=2024",
      "/api/v1/reports/monthly-trend" + acme + "&fiscal_year=2024",
      "/api/v1/reports/liquidity-trend" + acme + "&fiscal_year=2024",
      "/api/v1/reports/missing-bookings" + acme + "&fiscal_year=2024",
      "/api/v1/reports/liquidity-forecast" + acme,
      "/api/v1/reports/stats" + acme + "&fiscal_year=2024",
      "/api/v1/bank/open-items" + acme + "&kind=debtor",
      "/api/v1/bank/open-items" + acme + "&kind=creditor",
      "/api/v1/bank/open-items/summary" + acme + "&kind=debtor",
      "/api/v1/ledger/entries" + acme + "&id=13000&fiscal_year=2024",
      "/api/v1/ledger/balance" + acme + "&id=13000&fiscal_year=2024&up_to_period=6",
      "/api/v1/companies/dashboard",
      "/api/v1/custom-reports/dashboard" + acme,
      "/api/v1/action-items" + acme,
      "/api/v1/anomalies" + acme,
      "/api/v1/client/dashboard" + acme,
      "/api/v1/annual-report/generate" + acme + "&fiscal_year=2024",
      "/api/v1/annual-report/multi-year" + acme + "&fiscal_year=2024",
      "/api/v1/annual-report/capital-mutations" + acme + "&fiscal_year=2024",
      "/api/v1/search" + acme + "&q=Regel%2042",
      "/api/v1/transactions" + acme,
      "/api/v1/transactions" + acme + "&page=3",
      "/api/v1/relations" + acme,
      "/api/v1/ledger" + acme,
  };
  const auto statements = statements_of([&] {
    for (const auto& target : reads) {
      auto r = server_.get(target, admin_);
      EXPECT_EQ(r.status, 200) << target << "\n" << r.body.substr(0, 300);
    }
    auto r = server_.post("/api/v1/workbench/bulk-jaarrekening?company_id=acme",
                          R"({"company_ids":["acme","b1"],"fiscal_year":2024})", admin_);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
  });
  // The reports reached the ledger in each of their parts.
  for (std::string_view part : {"s.transaction_id = tl.transaction_id", "tax_ident",
                                "t.fiscal_year IN", "tl.relation_id IS NOT NULL",
                                "tl.invoice_ref IS NOT NULL", "doc_ref LIKE"})
    EXPECT_TRUE(std::ranges::any_of(statements, [&](const std::string& s) {
      return s.find(part) != std::string::npos;
    })) << part;
  expect_narrow_plans_in_every_state(server_.pool(), statements);
}

// The reads of one year's lines that a close, an audit file and the accountant's bundle make
// start from the year's bookings, whatever the statistics: the close holds the write lock while
// it reads, and the exports read every line of the year.
TEST_F(ReportPlans, YearReadsStartFromTheYearsBookings) {
  ASSERT_TRUE(db::refresh_statistics(server_.pool()).has_value());
  fill("acme", 6000, 2022, 3);
  server_.exec("INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
               "size_bytes, data, uploaded_at) SELECT 'doc' || id, company_id, id, 'f.pdf', "
               "'application/pdf', 1, X'25', datetime('now') FROM transactions WHERE company_id "
               "= 'acme' AND id % 50 = 0");
  // The statistics of a ledger of several years, as the server gathers them after an import.
  ASSERT_TRUE(db::refresh_statistics(server_.pool(), db::kLedgerTables).has_value());
  const auto statements = statements_of([&] {
    for (const std::string target :
         {"/api/v1/xaf/export?company_id=acme&year=2023",
          "/api/v1/exports/accountant?company_id=acme&year=2023&include_attachments=true",
          "/api/v1/ledger/entries?company_id=acme&id=13000&fiscal_year=2023&page=2&per_page=100"}) {
      auto r = server_.get(target, admin_);
      EXPECT_EQ(r.status, 200) << target << "\n" << r.body.substr(0, 300);
    }
    auto r = server_.post("/api/v1/yearend/2023/close?company_id=acme", "", admin_);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
  });
  std::set<std::string> year_reads;
  for (const auto& sql : statements)
    if (sql.find("fiscal_year = ?") != std::string::npos &&
        (sql.find("transaction_lines") != std::string::npos ||
         sql.find("documents") != std::string::npos))
      year_reads.insert(sql);
  // The close's one read, the audit file's two, the bundle's documents and the account card's
  // count and page were among them.
  for (std::string_view part : {"la.account_type IN ('ProfitLoss', 'Balance')",
                                "l.base_amount FROM transactions t", "ORDER BY t.journal_id",
                                "CROSS JOIN documents d", "SELECT COUNT(*) FROM transactions t CROSS JOIN transaction_lines tl",
                                "ORDER BY t.date, t.id, tl.line_nr LIMIT"})
    EXPECT_TRUE(std::ranges::any_of(year_reads, [&](const std::string& s) {
      return s.find(part) != std::string::npos;
    })) << part;
  expect_narrow_plans_in_every_state(server_.pool(), year_reads, true);
}

TEST(QueryPlanCheck, FindsTheReadsItLooksFor) {
  testing::TestServer server;
  auto conn = server.pool().acquire();
  ASSERT_TRUE(conn.has_value());
  const std::string year_lines =
      " ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE t.company_id = ?1 AND "
      "t.fiscal_year = ?2";
  struct Case {
    std::string sql;
    Reach reach;
    bool faulty;
  };
  const std::vector<Case> cases{
      {"SELECT count(*) FROM transaction_lines", Reach::Company, true},
      {"SELECT l.amount FROM transaction_lines l WHERE l.description = 'x'", Reach::Narrow, true},
      {"SELECT l.amount FROM transaction_lines AS l WHERE l.company_id = ?1", Reach::Narrow, true},
      {"SELECT id FROM transactions t WHERE t.description = ?1", Reach::Narrow, true},
      {"SELECT count(*) FROM transactions WHERE company_id = ?1", Reach::Narrow, true},
      {"SELECT count(*) FROM transactions WHERE company_id = ?1", Reach::Company, false},
      {"SELECT amount FROM transaction_lines WHERE company_id = ?1 AND relation_id IS NOT NULL",
       Reach::Narrow, true},
      {"SELECT amount FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2",
       Reach::Narrow, false},
      {"SELECT amount FROM transaction_lines WHERE company_id = ?1 AND account_id BETWEEN ?2 "
       "AND ?3",
       Reach::Narrow, false},
      {"SELECT t.id FROM transactions t WHERE t.company_id = ?1 AND t.id = ?2", Reach::Narrow,
       false},
      // The year's bookings, then their lines by booking.
      {"SELECT tl.amount FROM transactions t CROSS JOIN transaction_lines tl" + year_lines,
       Reach::Narrow, false},
      // Every line of the company, each looked up in the bookings for its year.
      {"SELECT tl.amount FROM transaction_lines tl CROSS JOIN transactions t" + year_lines,
       Reach::Narrow, true},
      // The year's bookings, each reading every line of an account.
      {"SELECT tl.amount FROM transactions t CROSS JOIN transaction_lines tl INDEXED BY "
       "idx_tl_account_amount" + year_lines + " AND tl.account_id = ?3",
       Reach::Narrow, true},
      // A subquery per line that reads every line of an account instead of the line's booking.
      {"SELECT tl.amount, EXISTS (SELECT 1 FROM transaction_lines s INDEXED BY "
       "idx_tl_account_amount WHERE s.company_id = tl.company_id AND s.transaction_id = "
       "tl.transaction_id AND s.account_id = ?3) FROM transactions t CROSS JOIN "
       "transaction_lines tl" + year_lines,
       Reach::Narrow, true},
  };
  for (const auto& c : cases) {
    const auto found = plan_faults(*conn, c.sql, c.reach);
    EXPECT_EQ(!found.empty(), c.faulty) << c.sql << (found.empty() ? "" : "\n  " + found.front());
  }
}

}  // namespace
}  // namespace korvanta

