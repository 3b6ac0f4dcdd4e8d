// The plans of the hot statements: every statement a booking, the list, a bank import, a bank
// booking, the open items and the payment matching run is caught from the query log and
// explained, with and without planner statistics. None may read the ledger tables whole: no
// SCAN of transactions or transaction_lines, and no search of transaction_lines on the company
// alone (in a database of one company that reads every line just the same).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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

// The statement of one query-log line: its text without the trailing " (N ms)".
std::string statement_of(const std::string& line) {
  static const std::regex timing(R"( \(\d+ ms\)$)");
  return std::regex_replace(line, timing, "");
}

// The names a statement gives the two ledger tables: the tables themselves and their aliases.
std::set<std::string> ledger_names(const std::string& sql) {
  std::set<std::string> names{"transactions", "transaction_lines"};
  static const std::regex alias(
      R"(\b(transactions|transaction_lines)\s+(?:AS\s+)?([A-Za-z_][A-Za-z_0-9]*))",
      std::regex::icase);
  static const std::set<std::string> keywords{"WHERE", "JOIN", "ON", "LEFT", "INNER", "GROUP",
                                              "ORDER", "LIMIT", "SET", "VALUES", "USING",
                                              "CROSS", "UNION", "EXCEPT", "INTERSECT", "AND"};
  for (std::sregex_iterator it(sql.begin(), sql.end(), alias), end; it != end; ++it) {
    std::string name = (*it)[2];
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!keywords.contains(upper)) names.insert(name);
  }
  return names;
}

// The plan lines of one statement that read a ledger table whole.
std::vector<std::string> full_reads(db::Executor& ex, const std::string& sql) {
  std::vector<std::string> out;
  // Every parameter NULL: the plan is made before any value is known.
  const std::vector<db::Param> nulls(64);
  auto plan = ex.fetch_all("EXPLAIN QUERY PLAN " + sql, nulls);
  if (!plan) return {"cannot explain: " + plan.error().text()};
  const auto names = ledger_names(sql);
  static const std::regex step(R"(^(SCAN|SEARCH) ([A-Za-z_][A-Za-z_0-9]*)\b(.*)$)");
  for (const auto& row : *plan) {
    const std::string detail = row.text(3).value_or("");
    std::smatch m;
    if (!std::regex_match(detail, m, step) || !names.contains(m[2])) continue;
    const bool lines = m[2] == "transaction_lines" ||
                       std::regex_search(sql, std::regex("transaction_lines\\s+(AS\\s+)?" +
                                                         std::string(m[2]) + "\\b",
                                                         std::regex::icase));
    if (m[1] == "SCAN" || (lines && std::string(m[3]).ends_with("(company_id=?)")))
      out.push_back(detail);
  }
  return out;
}

class QueryPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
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

  // Every distinct statement the work runs, from the query log.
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
    for (const auto& e : log.events()) {
      auto sql = statement_of(e.text);
      // Only statements that read: the plans of plain inserts and of the session's own settings
      // say nothing here.
      if (sql.find("transaction") == std::string::npos || sql.starts_with("PRAGMA") ||
          sql.starts_with("EXPLAIN") || sql.find("--") != std::string::npos)
        continue;
      out.insert(sql);
    }
    return out;
  }

  void expect_no_full_reads(const std::set<std::string>& statements, const std::string& when) {
    auto conn = server_.pool().acquire();
    ASSERT_TRUE(conn.has_value());
    for (const auto& sql : statements)
      for (const auto& line : full_reads(*conn, sql))
        ADD_FAILURE() << when << ": " << line << "\n  in: " << sql;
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
    EXPECT_EQ(found.matched_invoice_id, std::optional<std::string>("20"));
    integrations::PaymentToMatch by_amount{
        "tr_2", "EUR", "Bestelling", *core::Decimal::parse("145.00"), nullptr, "2024-01-20"};
    found = integrations::matching::match_payment(server_.pool(), "default", by_amount);
    EXPECT_EQ(found.matched_invoice_id, std::optional<std::string>("45"));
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

  expect_no_full_reads(statements, "without statistics");
  ASSERT_TRUE(db::refresh_statistics(server_.pool(), db::kLedgerTables).has_value());
  expect_no_full_reads(statements, "with statistics");
}

TEST(QueryPlanCheck, FindsTheFullReadsItLooksFor) {
  testing::TestServer server;
  auto conn = server.pool().acquire();
  ASSERT_TRUE(conn.has_value());
  struct Case {
    std::string sql;
    bool full;
  };
  const std::vector<Case> cases{
      {"SELECT count(*) FROM transaction_lines", true},
      {"SELECT l.amount FROM transaction_lines l WHERE l.description = 'x'", true},
      {"SELECT l.amount FROM transaction_lines AS l WHERE l.company_id = ?1", true},
      {"SELECT id FROM transactions t WHERE t.description = ?1", true},
      {"SELECT amount FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2", false},
      {"SELECT count(*) FROM transactions WHERE company_id = ?1", false},
      {"SELECT t.id FROM transactions t WHERE t.company_id = ?1 AND t.id = ?2", false},
  };
  for (const auto& c : cases) {
    const auto found = full_reads(*conn, c.sql);
    EXPECT_EQ(!found.empty(), c.full) << c.sql << (found.empty() ? "" : "\n  " + found.front());
  }
}

}  // namespace
}  // namespace korvanta
