// A year closed by the year-end close over real HTTP on a real database file: it stays closed to
// every route whatever journal is later saved as the memo journal, with or without periods; a
// copy of it made from its audit file is closed as it was and reopens whole; and its own
// bookings ask for no VAT return.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;

class ClosedYears : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("beheer", "default", "Admin")); }

  // A company with the accounts and the two memorial journals of these tests.
  void company(const std::string& id) {
    server_.add_company(id, id + " BV");
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, "
        "'8000', 'Omzet', 'ProfitLoss'), (?1, '1100', 'Bank', 'Balance'), (?1, '99997', 'Eigen "
        "vermogen', 'Balance'), (?1, '99998', 'Resultaat', 'Balance')",
        {id});
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, 'MEMO', "
        "'Memoriaal', 'Memorial'), (?1, 'MEMO2', 'Memoriaal 2', 'Memorial'), (?1, 'BEGIN', "
        "'Beginbalans', 'Opening')",
        {id});
  }
  RawResponse post(const std::string& target, const std::string& body = "") {
    return server_.request("POST", target, admin_, body);
  }
  // A sale of `amount` into the period, booked as a user books it.
  RawResponse book(const std::string& company, int year, int period, const std::string& date,
                   const std::string& amount) {
    return book_entry(company, year, period, date, amount, "MEMO", "Omzet", "8000");
  }
  // A user's own opening of the year: the bank against equity in the opening journal, period 0.
  RawResponse book_opening(const std::string& company, int year, const std::string& amount) {
    const std::string y = std::to_string(year);
    return book_entry(company, year, 0, y + "-01-01", amount, "BEGIN", "Opening balance " + y,
                      "99997");
  }
  RawResponse book_entry(const std::string& company, int year, int period,
                         const std::string& date, const std::string& amount,
                         const std::string& journal, const std::string& description,
                         const std::string& credit_account) {
    json lines = json::array();
    for (const auto& [account, side] :
         {std::pair<std::string, std::string>{"1100", "Debit"}, {credit_account, "Credit"}})
      lines.push_back({{"line_nr", lines.size() + 1}, {"account_id", account},
                       {"effective_date", date}, {"description", description},
                       {"amount", amount}, {"debit_credit", side}});
    return post("/api/v1/journals/book?company_id=" + company,
                json{{"company_id", company}, {"id", 0}, {"journal_id", journal},
                     {"description", description}, {"period_number", period},
                     {"fiscal_year", year}, {"date", date}, {"lines", lines}}
                    .dump());
  }
  // The company's audit file of the year, read into `into` with the opening-balance mode.
  RawResponse read_in(const std::string& from, int year, const std::string& into,
                      const std::string& mode = "keep_existing") {
    const RawResponse file = server_.get(
        "/api/v1/xaf/export?company_id=" + from + "&year=" + std::to_string(year), admin_);
    EXPECT_EQ(file.status, 200) << file.body;
    const std::string boundary = "kopie";
    const std::string form = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"jaar.xaf\"\r\n\r\n" +
                             file.body + "\r\n--" + boundary + "--\r\n";
    return server_.request(
        "POST", "/api/v1/xaf/import?company_id=" + into + "&opening_balance_mode=" + mode, admin_,
        form, "multipart/form-data; boundary=" + boundary);
  }
  json ok(const RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  json yearend(const std::string& company, int year, const std::string& action) {
    return ok(post("/api/v1/yearend/" + std::to_string(year) + "/" + action +
                   "?company_id=" + company));
  }
  // Whether the year-end status calls the year closed; none when it does not list the year.
  std::optional<bool> is_closed(const std::string& company, int year) {
    const json status = ok(server_.get("/api/v1/yearend/status?company_id=" + company, admin_));
    for (const auto& y : status["years"])
      if (y["year"] == year) return y["is_closed"].get<bool>();
    return std::nullopt;
  }
  std::string text(const std::string& sql, const std::string& company) {
    auto row = server_.pool().fetch_optional(sql, {company});
    if (!row || !*row || (*row)->is_null(0)) return "<none>";
    return std::string((*row)->text(0).value_or("<not text>"));
  }
  // Every booking of the company as "id:year/period:journal:description", in id order.
  std::string bookings(const std::string& company) {
    return text("SELECT group_concat(x, ' ') FROM (SELECT id || ':' || fiscal_year || '/' || "
                "period_number || ':' || journal_id || ':' || description AS x FROM "
                "transactions WHERE company_id = ?1 ORDER BY id)",
                company);
  }
  std::int64_t count(const std::string& sql, const std::string& company) {
    auto row = server_.pool().fetch_one(sql, {company});
    return row ? row->i64(0).value_or(-1) : -1;
  }

  testing::TestServer server_;
  Caller admin_;
};

TEST_F(ClosedYears, StayClosedWhateverIsLaterSavedAsTheMemoJournal) {
  for (const bool with_periods : {false, true}) {
    const std::string c = with_periods ? "periods" : "bare";
    SCOPED_TRACE(c);
    company(c);
    if (with_periods) {
      ASSERT_EQ(post("/api/v1/periods?company_id=" + c + "&year=2024").status, 200);
    }
    ASSERT_EQ(book(c, 2024, 3, "2024-03-15", "100.00").status, 200);
    const json closed = yearend(c, 2024, "close");
    EXPECT_EQ(closed["status"], "closed");
    // The report of the year leaves its closing booking out of the figures.
    ASSERT_EQ(post("/api/v1/annual-report/apply-template?company_id=" + c + "&legal_form=bv")
                  .status,
              200);
    for (const auto& [account, section] :
         {std::pair{"1100", "Liquide middelen"}, std::pair{"99997", "Eigen vermogen"}})
      server_.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, "
                   "account_id) SELECT id, company_id, ?2 FROM annual_report_sections WHERE "
                   "company_id = ?1 AND label = ?3",
                   {c, account, section});
    const auto report = [&] {
      json r = ok(server_.get(
          "/api/v1/annual-report/generate?company_id=" + c + "&fiscal_year=2024", admin_));
      r.erase("generated_at");
      return r;
    };
    const json figures = report();

    ASSERT_EQ(post("/api/v1/settings?company_id=" + c,
                   json{{"company_id", c}, {"key", "memo_journal"}, {"value", "MEMO2"}}.dump())
                  .status,
              200);
    EXPECT_EQ(is_closed(c, 2024), true);
    const RawResponse refused = book(c, 2024, 6, "2024-06-15", "50.00");
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_NE(refused.body.find("error.period_closed"), std::string::npos) << refused.body;
    // Closed again: the first close's bookings stand, nothing is written.
    const std::string before = bookings(c);
    const json again = yearend(c, 2024, "close");
    EXPECT_EQ(again["status"], "already_closed");
    EXPECT_EQ(again["result_booking_id"], closed["result_booking_id"]);
    EXPECT_EQ(again["opening_balance_generated"], false);
    EXPECT_EQ(bookings(c), before);
    EXPECT_EQ(report(), figures);
    // A scenario of the company has the year closed as the company has.
    const json scenario = ok(post("/api/v1/scenarios?company_id=" + c,
                                  json{{"company_id", c}, {"label", "Plan"}}.dump()));
    const std::string copy = scenario["scenario_id"];
    EXPECT_EQ(is_closed(copy, 2024), true);
    EXPECT_EQ(book(copy, 2024, 6, "2024-06-15", "50.00").status, 403);

    // The reopen removes the first close's closing booking and the next year's opening.
    const json reopened = yearend(c, 2024, "reopen");
    EXPECT_EQ(reopened["status"], "reopened");
    EXPECT_EQ(reopened["bookings_removed"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1", c), 1);
    EXPECT_EQ(is_closed(c, 2024), false);
    EXPECT_EQ(book(c, 2024, 6, "2024-06-15", "50.00").status, 200);
    // Closed anew, into the journal saved now, with one opening.
    EXPECT_EQ(yearend(c, 2024, "close")["status"], "closed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = "
                    "'MEMO2' AND description = 'Year-end closing 2024 - result to equity'",
                    c),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND description = "
                    "'Opening balance 2025'",
                    c),
              1);
  }
}

// An opening removed by hand before the reopen is neither removed again nor counted.
TEST_F(ClosedYears, AReopenCountsOnlyTheNamedBookingsThatStillStand) {
  company("weg");
  ASSERT_EQ(book("weg", 2024, 3, "2024-03-15", "100.00").status, 200);
  ASSERT_EQ(yearend("weg", 2024, "close")["status"], "closed");
  server_.exec("DELETE FROM transactions WHERE company_id = 'weg' AND description = 'Opening "
               "balance 2025'");
  const json reopened = yearend("weg", 2024, "reopen");
  EXPECT_EQ(reopened["status"], "reopened");
  EXPECT_EQ(reopened["bookings_removed"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1", "weg"), 1);
  EXPECT_EQ(is_closed("weg", 2024), false);
}

// The lines of a booking as "account side amount", in line order.
std::vector<std::string> lines_of(testing::TestServer& server, const std::string& company,
                                  std::int64_t id) {
  std::vector<std::string> out;
  auto rows = server.pool().fetch_all(
      "SELECT account_id || ' ' || debit_credit || ' ' || amount FROM transaction_lines WHERE "
      "company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr",
      {company, id});
  EXPECT_TRUE(rows);
  if (rows)
    for (const auto& r : *rows) out.push_back(*r.text(0));
  return out;
}

// A closed year whose next year's opening is replaced by an audit file of that year: the row
// names the file's opening when the file holds one, none when it holds two. Reopened, corrected
// and closed again, the next year opens with the closed year's balances, and an opening the
// close did not write is neither removed nor adopted.
TEST_F(ClosedYears, AnOpeningReadInAgainIsNamedAnewOrLeftToTheUser) {
  struct Case {
    const char* company;
    bool second_opening;
    std::int64_t removed_by_reopen;
  };
  for (const Case& c : {Case{"een", false, 2}, Case{"twee", true, 1}}) {
    SCOPED_TRACE(c.company);
    company(c.company);
    const std::string opening_of_2025 =
        "SELECT CAST(opening_transaction_id AS TEXT) FROM closed_years WHERE company_id = ?1 AND "
        "fiscal_year = 2025";
    const std::string openings_of_2026 =
        "SELECT group_concat(id) FROM (SELECT id FROM transactions WHERE company_id = ?1 AND "
        "fiscal_year = 2026 AND period_number = 0 ORDER BY id)";
    ASSERT_EQ(book(c.company, 2025, 3, "2025-03-15", "100.00").status, 200);
    ASSERT_EQ(yearend(c.company, 2025, "close")["status"], "closed");
    if (c.second_opening) {
      ASSERT_EQ(book_opening(c.company, 2026, "10.00").status, 200);
    }
    const std::string replaced = text(opening_of_2025, c.company);

    const RawResponse imported = read_in(c.company, 2026, c.company, "overwrite");
    ASSERT_EQ(imported.status, 200) << imported.body;
    const std::string read = text(openings_of_2026, c.company);
    ASSERT_EQ(std::count(read.begin(), read.end(), ',') + 1, c.second_opening ? 2 : 1) << read;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND id = " +
                        replaced,
                    c.company),
              0);
    EXPECT_EQ(text(opening_of_2025, c.company), c.second_opening ? "<none>" : read);

    const json reopened = yearend(c.company, 2025, "reopen");
    EXPECT_EQ(reopened["bookings_removed"], c.removed_by_reopen) << reopened.dump();
    EXPECT_EQ(text(openings_of_2026, c.company), c.second_opening ? read : "<none>");
    ASSERT_EQ(book(c.company, 2025, 6, "2025-06-15", "50.00").status, 200);
    const json closed = yearend(c.company, 2025, "close");
    if (c.second_opening) {
      // The user's openings stand, and the choice is the user's: nothing is written.
      EXPECT_EQ(closed, (json{{"status", "confirm_required"},
                              {"reason", "opening_exists"},
                              {"transaction_id", std::stoll(read)}}));
      EXPECT_EQ(is_closed(c.company, 2025), false);
      EXPECT_EQ(text(openings_of_2026, c.company), read);
      continue;
    }
    EXPECT_EQ(closed["status"], "closed") << closed.dump();
    EXPECT_EQ(closed["reused_opening"], false);
    EXPECT_EQ(closed["opening_balance_generated"], true);
    // 2025 closes with the bank at 150.00 and the result in equity; 2026 opens with the same.
    EXPECT_EQ(lines_of(server_, c.company, std::stoll(text(opening_of_2025, c.company))),
              (std::vector<std::string>{"1100 Debit 150.00", "99997 Credit 150.00"}));
    EXPECT_EQ(text(openings_of_2026, c.company), text(opening_of_2025, c.company));
  }
}

// The next year's opening deleted by hand, through the delete route or a bulk delete, or edited
// into another year: the row names none, and the close asked again writes it anew as the first close did, the open item
// included. With an opening of the user's standing by then it asks first and writes nothing.
TEST_F(ClosedYears, AnOpeningDeletedByHandIsWrittenAgainByTheNextClose) {
  const auto by_route = [&](const std::string& c, std::int64_t id) {
    const RawResponse r = server_.request(
        "DELETE", "/api/v1/transactions/delete?company_id=" + c + "&id=" + std::to_string(id),
        admin_);
    EXPECT_EQ(r.status, 200) << r.body;
  };
  const auto in_bulk = [&](const std::string& c, std::int64_t id) {
    const json answer =
        ok(post("/api/v1/transactions/bulk?company_id=" + c,
                json{{"company_id", c}, {"ids", {id}}, {"action", "delete"}}.dump()));
    EXPECT_EQ(answer["succeeded"], json::array({id})) << answer.dump();
  };
  // Edited into the year after: no longer the next year's opening, though it stands.
  const auto moved = [&](const std::string& c, std::int64_t id) {
    ASSERT_EQ(post("/api/v1/periods?company_id=" + c + "&year=2027").status, 200);
    json lines = json::array();
    for (const auto& [account, side, ref] :
         {std::tuple<const char*, const char*, json>{"13000", "Debit", "F1"},
          {"99997", "Credit", nullptr}})
      lines.push_back({{"line_nr", lines.size() + 1}, {"account_id", account},
                       {"effective_date", "2027-01-02"}, {"description", "Opening balance"},
                       {"amount", "100.00"}, {"debit_credit", side}, {"invoice_ref", ref}});
    const RawResponse r = server_.request(
        "PUT", "/api/v1/transactions/update?company_id=" + c, admin_,
        json{{"company_id", c}, {"id", id}, {"journal_id", "MEMO"},
             {"description", "Opening balance 2026"}, {"period_number", 1}, {"fiscal_year", 2027},
             {"date", "2027-01-02"}, {"lines", lines}}
            .dump());
    EXPECT_EQ(r.status, 200) << r.body;
  };
  struct Case {
    const char* company;
    std::function<void(const std::string&, std::int64_t)> remove;
  };
  const std::string named =
      "SELECT CAST(opening_transaction_id AS TEXT) FROM closed_years WHERE company_id = ?1 AND "
      "fiscal_year = 2025";
  for (const Case& c : {Case{"route", by_route}, Case{"bulk", in_bulk}, Case{"moved", moved}}) {
    SCOPED_TRACE(c.company);
    company(c.company);
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "(?1, '13000', 'Debiteuren', 'Balance')",
                 {c.company});
    ASSERT_EQ(post("/api/v1/journals/book?company_id=" + std::string(c.company),
                   json{{"company_id", c.company}, {"id", 0}, {"journal_id", "MEMO"},
                        {"description", "Factuur 1"}, {"period_number", 3},
                        {"fiscal_year", 2025}, {"date", "2025-03-15"},
                        {"lines",
                         {{{"line_nr", 1}, {"account_id", "13000"},
                           {"effective_date", "2025-03-15"}, {"description", "Factuur 1"},
                           {"amount", "100.00"}, {"debit_credit", "Debit"},
                           {"invoice_ref", "F1"}},
                          {{"line_nr", 2}, {"account_id", "8000"},
                           {"effective_date", "2025-03-15"}, {"description", "Factuur 1"},
                           {"amount", "100.00"}, {"debit_credit", "Credit"}}}}}
                       .dump())
                  .status,
              200);
    const json first = yearend(c.company, 2025, "close");
    ASSERT_EQ(first["opening_balance_generated"], true) << first.dump();
    // The opening as it stands, all but its id.
    const auto opening = [&](const std::string& id) {
      return text("SELECT t.journal_id || ' ' || t.fiscal_year || '/' || t.period_number || ' ' "
                  "|| t.date || ' ' || t.description || ' ' || t.is_posted || ': ' || "
                  "(SELECT group_concat(x, '; ') FROM (SELECT l.line_nr || ' ' || l.account_id "
                  "|| ' ' || l.debit_credit || ' ' || l.amount || ' ' || l.effective_date || ' "
                  "' || l.description || ' ' || COALESCE(l.relation_id, '-') || ' ' || "
                  "COALESCE(l.invoice_ref, '-') AS x FROM transaction_lines l WHERE "
                  "l.company_id = t.company_id AND l.transaction_id = t.id ORDER BY l.line_nr)) "
                  "FROM transactions t WHERE t.company_id = ?1 AND t.id = " + id,
                  c.company);
    };
    const std::string first_opening = text(named, c.company);
    ASSERT_NE(first_opening, "<none>");
    const std::string carried = opening(first_opening);
    ASSERT_EQ(carried,
              "BEGIN 2026/0 2026-01-01 Opening balance 2026 1: 1 13000 Debit 100.00 2026-01-01 "
              "Opening balance - F1; 2 99997 Credit 100.00 2026-01-01 Opening balance - -");

    c.remove(c.company, std::stoll(first_opening));
    EXPECT_EQ(text(named, c.company), "<none>");
    const json again = yearend(c.company, 2025, "close");
    EXPECT_EQ(again["status"], "already_closed") << again.dump();
    EXPECT_EQ(again["reused_memo"], true);
    EXPECT_EQ(again["reused_opening"], false);
    EXPECT_EQ(again["opening_balance_generated"], true);
    EXPECT_EQ(again["result_booking_id"], first["result_booking_id"]);
    const std::string second_opening = text(named, c.company);
    ASSERT_NE(second_opening, "<none>");
    EXPECT_EQ(opening(second_opening), carried);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = "
                    "2026",
                    c.company),
              1);

    // Gone again, and an opening of the user's in its place: the close asks, and told to skip
    // the opening it closes without one, leaving the user's as it stands.
    c.remove(c.company, std::stoll(second_opening));
    ASSERT_EQ(book_opening(c.company, 2026, "80.00").status, 200);
    const std::string users = text("SELECT CAST(MAX(id) AS TEXT) FROM transactions WHERE "
                                   "company_id = ?1",
                                   c.company);
    const std::string before = bookings(c.company);
    EXPECT_EQ(yearend(c.company, 2025, "close"), (json{{"status", "confirm_required"},
                                                       {"reason", "opening_exists"},
                                                       {"transaction_id", std::stoll(users)}}));
    EXPECT_EQ(bookings(c.company), before);
    EXPECT_EQ(text(named, c.company), "<none>");
    const json skipped = ok(post("/api/v1/yearend/2025/close?company_id=" +
                                 std::string(c.company) + "&skip_opening_balance=true"));
    EXPECT_EQ(skipped["status"], "already_closed") << skipped.dump();
    EXPECT_EQ(skipped["reused_opening"], false);
    EXPECT_EQ(skipped["opening_balance_generated"], false);
    EXPECT_EQ(bookings(c.company), before);
    EXPECT_EQ(text(named, c.company), "<none>");
  }
}

// A year never closed whose next year holds an "Opening balance" the close did not write,
// booked by hand or read in from an audit file: the close asks first and writes nothing; told
// to skip the opening it closes without one; the reopen removes only its own closing booking.
TEST_F(ClosedYears, AnOpeningThatStandsIsTheUsersAndNeverTouched) {
  company("bron");
  ASSERT_EQ(book_opening("bron", 2026, "80.00").status, 200);
  for (const bool imported : {false, true}) {
    const std::string c = imported ? "ingelezen" : "handmatig";
    SCOPED_TRACE(c);
    company(c);
    if (imported) {
      const RawResponse r = read_in("bron", 2026, c);
      ASSERT_EQ(r.status, 200) << r.body;
    } else {
      ASSERT_EQ(book_opening(c, 2026, "80.00").status, 200);
    }
    const std::string users =
        text("SELECT CAST(id AS TEXT) FROM transactions WHERE company_id = ?1 AND description = "
             "'Opening balance 2026'",
             c);
    ASSERT_NE(users, "<none>");
    const std::vector<std::string> user_lines = lines_of(server_, c, std::stoll(users));
    ASSERT_EQ(book(c, 2025, 3, "2025-03-15", "100.00").status, 200);
    const std::string before = bookings(c);

    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(yearend(c, 2025, "close"), (json{{"status", "confirm_required"},
                                                 {"reason", "opening_exists"},
                                                 {"transaction_id", std::stoll(users)}}));
      EXPECT_EQ(bookings(c), before);
      EXPECT_EQ(is_closed(c, 2025), false);
      EXPECT_EQ(count("SELECT COUNT(*) FROM closed_years WHERE company_id = ?1", c), 0);

      const json closed =
          ok(post("/api/v1/yearend/2025/close?company_id=" + c + "&skip_opening_balance=true"));
      EXPECT_EQ(closed["status"], "closed") << closed.dump();
      EXPECT_EQ(closed["reused_opening"], false);
      EXPECT_EQ(closed["opening_balance_generated"], false);
      EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND entity_id = "
                      "'2025' AND action = 'year_close'",
                      c),
                ask + 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM closed_years WHERE company_id = ?1 AND fiscal_year = "
                      "2025 AND opening_transaction_id IS NULL",
                      c),
                1);
      const json reopened = yearend(c, 2025, "reopen");
      EXPECT_EQ(reopened["bookings_removed"], 1) << reopened.dump();
      EXPECT_EQ(bookings(c), before);
    }
    EXPECT_EQ(lines_of(server_, c, std::stoll(users)), user_lines);
  }
}

// The copy of a closed year holds its closing booking and open periods: it is closed as the year
// was, to the status and the reopen as to the writers, and closed again it opens the next year
// once.
TEST_F(ClosedYears, ACopyOfAClosedYearIsClosedAndReopensWhole) {
  company("A");
  ASSERT_EQ(book("A", 2024, 1, "2024-01-15", "100.00").status, 200);
  ASSERT_EQ(yearend("A", 2024, "close")["status"], "closed");
  const RawResponse file = server_.get("/api/v1/xaf/export?company_id=A&year=2024", admin_);
  ASSERT_EQ(file.status, 200) << file.body;
  const std::string boundary = "kopie";
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"a_2024.xaf\"\r\n\r\n" +
                           file.body + "\r\n--" + boundary + "--\r\n";
  const RawResponse imported =
      server_.request("POST", "/api/v1/xaf/import?company_id=kopie", admin_, form,
                      "multipart/form-data; boundary=" + boundary);
  ASSERT_EQ(imported.status, 200) << imported.body;

  EXPECT_EQ(is_closed("kopie", 2024), true);
  EXPECT_EQ(book("kopie", 2024, 6, "2024-06-15", "50.00").status, 403);
  const json reopened = yearend("kopie", 2024, "reopen");
  EXPECT_EQ(reopened["status"], "reopened") << reopened.dump();
  EXPECT_EQ(reopened["bookings_removed"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND description = "
                  "'Year-end closing 2024 - result to equity'",
                  "kopie"),
            0);
  EXPECT_EQ(is_closed("kopie", 2024), false);
  for (const std::string expected : {"closed", "already_closed"}) {
    EXPECT_EQ(yearend("kopie", 2024, "close")["status"], expected);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND description = "
                    "'Opening balance 2025'",
                    "kopie"),
              1);
  }
}

core::Instant morning_of(const std::string& day) {
  return *core::parse_rfc3339(day + "T09:00:00Z");
}

// A bakery whose year is the calendar year, as a new user keeps it: its only VAT activity of
// 2025 is a sale in the second quarter, filed; it closes 2025 in January, and its first quarter
// of 2026 stays quiet until a purchase in February.
TEST(ClosedYearsWalk, AJanuaryCompanyWithAQuietFirstQuarterGetsNoVatReminderAfterItsClose) {
  core::FixedClock clock(morning_of("2025-04-02"));
  core::set_clock(&clock);
  {
    testing::TestServer server;
    const std::string password = "beheer-kiest-een-lang-wachtwoord";
    RawResponse r = server.post("/api/v1/auth/setup",
                                json{{"username", "beheer"}, {"password", password}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    Caller admin;
    const auto sign_in = [&] {
      const RawResponse login = server.post(
          "/api/v1/auth/login", json{{"username", "beheer"}, {"password", password}}.dump());
      ASSERT_EQ(login.status, 200) << login.body;
      admin = Caller{json::parse(login.body).value("session_id", ""), ""};
    };
    const auto on = [&](const std::string& day) {
      clock.set(morning_of(day));
      sign_in();
    };
    const auto ok = [&](const std::string& target, const json& body) {
      const RawResponse answer =
          server.request("POST", target, admin, body.is_null() ? "" : body.dump());
      EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
    };
    const auto book = [&](const std::string& journal, const std::string& date, int year,
                          int period, const std::string& debit, const std::string& credit) {
      json lines = json::array();
      for (const auto& [account, side] : {std::pair{debit, "Debit"}, std::pair{credit, "Credit"}})
        lines.push_back({{"line_nr", lines.size() + 1}, {"account_id", account},
                         {"effective_date", date}, {"description", journal},
                         {"amount", "100.00"}, {"debit_credit", side}});
      ok("/api/v1/journals/book?company_id=bakker",
         {{"company_id", "bakker"}, {"id", 0}, {"journal_id", journal},
          {"description", journal}, {"period_number", period}, {"fiscal_year", year},
          {"date", date}, {"lines", lines}});
    };
    // The quarter of the VAT reminder, "year Qq", or "" without one.
    const auto reminder = [&] {
      const RawResponse items = server.get("/api/v1/action-items?company_id=bakker", admin);
      EXPECT_EQ(items.status, 200) << items.body;
      const json answer = json::parse(items.body);
      for (const auto& item : answer["items"])
        if (item["type"] == "vat_not_filed")
          return std::to_string(item["title_params"]["year"].get<int>()) + " Q" +
                 std::to_string(item["title_params"]["quarter"].get<int>());
      return std::string();
    };

    sign_in();
    ok("/api/v1/companies", {{"id", "bakker"}, {"name", "Bakkerij Jansen"}});
    ok("/api/v1/coa-templates/apply?company_id=bakker",
       {{"company_id", "bakker"}, {"template_id", "algemeen"}});
    on("2025-04-15");
    book("VERKOOP", "2025-04-15", 2025, 4, "13000", "80000");
    on("2025-07-05");
    ok("/api/v1/vat/return-status?company_id=bakker",
       {{"company_id", "bakker"}, {"fiscal_year", 2025}, {"period_type", "quarter"},
        {"period_number", 2}});
    EXPECT_EQ(reminder(), "");

    // The close books the result on 31 December and the opening on 1 January: neither is VAT
    // activity of its quarter.
    on("2026-01-20");
    ok("/api/v1/yearend/2025/close?company_id=bakker", nullptr);
    EXPECT_EQ(reminder(), "");
    on("2026-05-10");
    EXPECT_EQ(reminder(), "");
    // A purchase of February is.
    book("BANK", "2026-02-14", 2026, 2, "40000", "11000");
    EXPECT_EQ(reminder(), "2026 Q1");
  }
  core::set_clock(nullptr);
}

}  // namespace
}  // namespace korvanta
