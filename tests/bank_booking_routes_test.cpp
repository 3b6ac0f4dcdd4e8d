// Booking bank lines over real HTTP: the bookings written, the staged lines they mark, splits
// and their refusals, all or nothing, one line booked once, and the approval gate.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <ctime>
#include <thread>

#include "app/testing/server.h"
#include "core/encoding.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// GoogleTest builds a new fixture, and with it a new server_, for each test; the absolute counts
// and ids in the tests rely on starting without transactions. A test usually stages lines, sends
// entries through book(), and then reads the tables directly with value() or text(), so both the
// answer and the stored rows are checked. SetUp creates the journal and accounts that request()
// and entry() name, so a refusal comes from what the test itself varies.
class BankBooking : public ::testing::Test {
 protected:
  // Journal BNK and accounts 1100 and 1300 are the ones written into the request bodies below, and
  // R1 is the relation the entries refer to. Changing an id here means changing it there too.
  void SetUp() override {
    bookkeeper_ = server_.login(server_.add_user("boekhouder", "default", "Boekhouder"));
    client_ = server_.login(server_.add_user("klant", "default", "Klant"));
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('default', 'BNK', 'Bank', 'Bank')");
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('default', '1100', 'Bank', 'Balance'), ('default', '1300', 'Debiteuren', "
                 "'Balance')");
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Klant')");
  }
  // A line staged as the import stages it: hashed over its texts.
  std::int64_t stage(const std::string& date, const std::string& amount, const std::string& side,
                     const std::string& description, std::string hash = "") {
    // With no hash given, it is the digest of the joined texts, for example
    // "default|2024-03-05|125.50|Credit|Factuur 1". A caller passes its own hash, such as
    // "psd2:abc", to stage a line that cannot be found through its texts.
    if (hash.empty())
      hash = core::sha256_hex("default|" + date + "|" + amount + "|" + side + "|" + description);
    // The status column is not set, so the row gets the column's default, which the tests read
    // back as "unbooked".
    server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, "
                 "debit_credit, description, dedup_hash) VALUES ('default', ?1, ?2, ?3, ?4, ?5)",
                 {date, amount, side, description, hash});
    // The highest id is the row just inserted, as long as nothing else stages lines at the same
    // moment.
    return value("SELECT MAX(id) FROM bank_staging_lines");
  }
  // For queries that surely give a row with a whole number in its first column. Where a missing
  // row or NULL is possible, text() is the one to use.
  std::int64_t value(const std::string& sql) {
    return server_.pool().fetch_one(sql)->i64(0).value();
  }
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    if (!row) return "<none>";
    if (auto t = row->text(0)) return *t;
    if (auto i = row->i64(0)) return std::to_string(*i);
    return "<null>";
  }
  // The extra text is inserted as it stands after the counter account, so it has to begin with a
  // comma and hold whole JSON members, as in ,"relation_id":"R1". The other texts are not escaped
  // either: a quote in a description would break the body.
  static std::string entry(const std::string& date, const std::string& amount,
                           const std::string& side, const std::string& description,
                           const std::string& extra = "") {
    return R"({"date":")" + date + R"(","amount":")" + amount + R"(","credit_debit":")" + side +
           R"(","description":")" + description + R"(","counter_account_id":"1300")" + extra +
           "}";
  }
  // Entries are joined with commas by hand; an empty vector gives "entries":[]. The fiscal year is
  // 2024 whatever the dates of the entries.
  static std::string request(const std::vector<std::string>& entries) {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    return R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)" +
           list + "]}";
  }
  // Without a caller the request goes out as the bookkeeper.
  testing::RawResponse book(const std::vector<std::string>& entries,
                            const testing::Caller* who = nullptr) {
    return server_.request("POST", "/api/v1/bank/book", who ? *who : bookkeeper_,
                           request(entries));
  }
  // Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value, which
  // is no object. The raw body is then returned and appears in the failure message instead of a
  // key.
  static std::string key_of(const testing::RawResponse& r) {
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error_key") ? j["error_key"].get<std::string>() : r.body;
  }
  // Counts booking headers over all companies, so an entry with splits still counts as one.
  std::int64_t bookings() { return value("SELECT COUNT(*) FROM transactions"); }

  testing::TestServer server_;
  testing::Caller bookkeeper_, client_;
};

// The two staged lines are found in different ways: the first by the digest of its texts, the
// second by staging_id, since its hash "psd2:abc" is not a digest of its texts.
TEST_F(BankBooking, BooksStagedLinesByTextsAndById) {
  const auto by_texts = stage("2024-03-05", "125.50", "Credit", "Factuur 1");
  const auto psd2 = stage("2024-01-07", "9.99", "Debit", "Abonnement", "psd2:abc");
  auto r = book({entry("2024-03-05", "125.50", "Credit", "Factuur 1",
                       R"(,"relation_id":"R1","invoice_ref":"F1")"),
                 entry("2024-01-07", "9.99", "Debit", "Abonnement",
                       R"(,"staging_id":)" + std::to_string(psd2))});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"booked","count":2})");

  // Money received debits the bank; paid out credits it. Fiscal year and period those of the date.
  auto lines = server_.pool().fetch_all(
      "SELECT t.fiscal_year || '/' || t.period_number || ' ' || l.line_nr || ' ' || l.account_id "
      "|| ' ' || l.debit_credit || ' ' || l.amount || ' ' || COALESCE(l.relation_id, '-') || ' ' "
      "|| COALESCE(l.invoice_ref, '-') || ' ' || COALESCE(l.doc_ref, '-') FROM transactions t "
      "JOIN transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id ORDER "
      "BY t.id, l.line_nr");
  ASSERT_TRUE(lines);
  std::vector<std::string> got;
  for (const auto& row : lines->rows) got.push_back(row.text(0).value());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "2024/3 1 1100 Debit 125.50 - - -", "2024/3 2 1300 Credit 125.50 R1 F1 F1",
                     "2024/1 1 1100 Credit 9.99 - - -", "2024/1 2 1300 Debit 9.99 - - -"}));
  for (auto id : {by_texts, psd2})
    EXPECT_EQ(text("SELECT status || ' ' || (booked_transaction_id IS NOT NULL) || ' ' || "
                   "(booked_at IS NOT NULL) FROM bank_staging_lines WHERE id = " +
                   std::to_string(id)),
              "booked 1 1");

  // A staged line booked already is refused by texts and by id; an unknown id is not found.
  struct Case {
    std::string entry;
    int status;
    std::string key;
  } cases[] = {
      {entry("2024-03-05", "125.50", "Credit", "Factuur 1"), 400, "error.bank.line_not_open"},
      {entry("2024-01-01", "1.00", "Credit", "x", R"(,"staging_id":)" + std::to_string(psd2)), 400,
       "error.bank.line_not_open"},
      {entry("2024-01-01", "1.00", "Credit", "x", R"(,"staging_id":999)"), 404, "error.not_found"},
  };
  // Both cases with a staging_id carry texts that match no staged line, so their answers can only
  // come from the id. Without it those texts would book a manual line.
  for (const auto& c : cases) {
    r = book({c.entry});
    EXPECT_EQ(r.status, c.status) << c.entry;
    EXPECT_EQ(key_of(r), c.key) << c.entry;
  }
  // The request named no id, so the one in the error parameters is that of the line found through
  // its texts. It is sent as a string.
  EXPECT_EQ(json::parse(book({cases[0].entry}).body)["error_params"]["id"], std::to_string(by_texts));
  EXPECT_EQ(bookings(), 2);

  // Texts that differ from the staged ones (12.5 against 12.50, "credit" in small letters) book
  // a manual line and leave the staged one open.
  const auto open = stage("2024-04-01", "12.50", "Credit", "Rente");
  EXPECT_EQ(book({entry("2024-04-01", "12.5", "Credit", "Rente"),
                  entry("2024-04-01", "12.50", "credit", "Rente")})
                .status,
            200);
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = " + std::to_string(open)),
            "unbooked");
  // The last transaction is the entry sent with "credit". Its bank line is on the credit side, as
  // for money paid out: only the exact spelling "Credit" counts as received.
  EXPECT_EQ(text("SELECT debit_credit FROM transaction_lines WHERE transaction_id = (SELECT "
                 "MAX(id) FROM transactions) AND line_nr = 1"),
            "Credit");
}

// The entry names invoice X beside its splits, and the counter lines show F1 and F2 instead: the
// references of the splits win, while relation R1 is carried over to both lines.
TEST_F(BankBooking, SplitsMakeOneCounterLinePerInvoiceAndRefuseWrongSums) {
  auto r = book({entry("2024-05-02", "100.00", "Credit", "Betaling",
                       R"(,"relation_id":"R1","invoice_ref":"X","splits":[{"invoice_ref":"F1","amount":"60.00"},{"invoice_ref":"F2","amount":"40"}])")});
  ASSERT_EQ(r.status, 200) << r.body;
  auto rows = server_.pool().fetch_all(
      "SELECT description || '|' || amount || '|' || debit_credit || '|' || invoice_ref || '|' || "
      "relation_id FROM transaction_lines WHERE line_nr > 1 ORDER BY line_nr");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // The amounts keep the text they were sent with: the second split stays "40" and does not become
  // "40.00".
  EXPECT_EQ(rows->rows[0].text(0).value(), "Betaling (factuur F1)|60.00|Credit|F1|R1");
  EXPECT_EQ(rows->rows[1].text(0).value(), "Betaling (factuur F2)|40|Credit|F2|R1");

  // The first case adds up to 60.00 + 39.98 = 99.98, which is 0.02 short and so outside the
  // tolerance. The third is short by 0.01 and gets past that check, to be refused later.
  struct Case {
    std::string amount, splits;
    int status;
    std::string error;
  } cases[] = {
      {"100.00", R"([{"invoice_ref":"F1","amount":"60.00"},{"invoice_ref":"F2","amount":"39.98"}])",
       400, "Som van splits (99.98) klopt niet met bank-regel bedrag (100.00)"},
      {"100.00", R"([{"invoice_ref":"F1","amount":"6x"}])", 400,
       "Invalid split[0].amount '6x': "},
      // Within 0.01 passes the split test; the booking is then not balanced.
      {"100.00", R"([{"invoice_ref":"F1","amount":"60.00"},{"invoice_ref":"F2","amount":"39.99"}])",
       400, ""},
      {"0.50", "[]", 400, "Som van splits (0) klopt niet met bank-regel bedrag (0.50)"},
  };
  for (const auto& c : cases) {
    r = book({entry("2024-05-02", c.amount, "Credit", "B", R"(,"splits":)" + c.splits)});
    EXPECT_EQ(r.status, c.status) << c.splits;
    // rfind with position 0 tests whether the message starts with c.error. An empty c.error
    // accepts any message, so that case pins the status alone.
    EXPECT_EQ(json::parse(r.body)["error"].get<std::string>().rfind(c.error, 0), 0u)
        << c.splits << ": " << r.body;
  }
  // The one booking is the valid one from the start of the test; the refused cases added none.
  EXPECT_EQ(bookings(), 1);
  // An empty split of a zero amount books the bank line alone.
  EXPECT_EQ(book({entry("2024-05-02", "0.00", "Credit", "Nul", R"(,"splits":[])")}).status, 200);
  // An empty list sums to 0, which equals 0.00, and yields no counter lines. It is not the same as
  // leaving splits out, which gives one counter line on 1300.
  EXPECT_EQ(value("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = (SELECT MAX(id) "
                  "FROM transactions)"),
            1);
}

TEST_F(BankBooking, ARequestBooksAllItsEntriesOrNone) {
  // This line is matched by the first entry of the batches below, so its status shows whether the
  // work on earlier entries survives a later refusal.
  const auto first = stage("2024-06-01", "10.00", "Credit", "Een");
  const std::string one = entry("2024-06-01", "10.00", "Credit", "Een");
  const std::string two = entry("2024-06-02", "20.00", "Debit", "Twee");
  struct Case {
    std::string third, error_start;
  } cases[] = {
      {entry("2024-13-01", "1.00", "Credit", "Drie"), "Invalid date: "},
      {entry("2024-06-03", "abc", "Credit", "Drie"), "Invalid amount: "},
      {entry("2024-06-03", "-1.00", "Credit", "Drie"), "Line 1 has negative amount"},
      // The same staged line twice in one request: the second is no longer open.
      {one, "error.bank.line_not_open"},
  };
  for (const auto& c : cases) {
    // The bad entry comes third, with two good ones ahead of it and one behind. A handler that
    // saved entry by entry would leave two bookings here.
    auto r = book({one, two, c.third, two});
    EXPECT_EQ(r.status, 400) << c.third;
    EXPECT_EQ(json::parse(r.body)["error"].get<std::string>().rfind(c.error_start, 0), 0u)
        << r.body;
    EXPECT_FALSE(json::parse(r.body).contains("count")) << r.body;
    EXPECT_EQ(bookings(), 0) << c.third;
    EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = " + std::to_string(first)),
              "unbooked");
  }
  // An empty list is no error: it is answered as booked with a count of 0.
  EXPECT_EQ(book({}).body, R"({"status":"booked","count":0})");
  // The entry itself is valid and its staged line still open, so the refusal is about the caller.
  EXPECT_EQ(key_of(book({one}, &client_)), "error.permission_denied");
  EXPECT_EQ(bookings(), 0);
}

TEST_F(BankBooking, RefusesCompaniesAccountsAndRelationsThatDoNotExist) {
  const auto admin = server_.login(server_.add_user("beheerder", "default", "Admin"));
  const auto open = stage("2024-09-01", "872.00", "Credit", "Rente");
  // Builds a body whose entry may replace the counter account. The 28 characters erased are the
  // length of "counter_account_id":"1300", with its comma; they go only if a second
  // counter_account_id follows, as otherwise the object would hold the same member twice.
  auto with = [](std::string entry, const std::string& company) {
    // An entry that names a counter account of its own drops the usual one.
    if (auto at = entry.find(R"("counter_account_id":"1300",)");
        at != std::string::npos && entry.find("counter_account_id", at + 28) != std::string::npos)
      entry.erase(at, 28);
    std::string body = request({std::move(entry)});
    // The company prefix brings its own opening brace, so substr(1) drops the one request() wrote.
    return company.empty() ? body : R"({"company_id":")" + company + "\"," + body.substr(1);
  };
  struct Case {
    const char* what;
    std::string body;
    std::string key, error;
  } cases[] = {
      {"a counter account the chart lacks",
       with(entry("2024-09-01", "872.00", "Credit", "Rente", R"(,"counter_account_id":"80002")"), ""),
       "error.validation", "account '80002' does not exist"},
      {"a relation the company lacks",
       with(entry("2024-09-01", "872.00", "Credit", "Rente", R"(,"relation_id":"R9")"), ""),
       "error.validation", "relation 'R9' does not exist"},
      {"a company that does not exist, before its accounts",
       with(entry("2024-09-01", "872.00", "Credit", "Rente", R"(,"counter_account_id":"80002")"),
            "bestaat-niet"),
       "error.invalid_company_id", "Invalid company reference"},
  };
  for (const auto& c : cases) {
    auto r = server_.request("POST", "/api/v1/bank/book", admin, c.body);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    auto body = json::parse(r.body, nullptr, false);
    // value() falls back to an empty string when the object lacks the member, so a different
    // answer fails the comparison instead of throwing.
    EXPECT_EQ(body.value("error_key", ""), c.key) << c.what;
    EXPECT_EQ(body.value("error", ""), c.error) << c.what;
  }
  EXPECT_EQ(bookings(), 0);
  // The texts of the cases match this staged line, so it would have been marked had a refusal come
  // too late.
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = " + std::to_string(open)),
            "unbooked");
}

TEST_F(BankBooking, DeletingOrReversingItsBookingGivesALineBackToTheInbox) {
  const auto admin = server_.login(server_.add_user("beheerder", "default", "Admin"));
  const auto first = stage("2024-03-05", "125.50", "Credit", "Factuur 1");
  const auto second = stage("2024-03-06", "60.00", "Debit", "Huur");
  const std::string one = entry("2024-03-05", "125.50", "Credit", "Factuur 1");
  const std::string two = entry("2024-03-06", "60.00", "Debit", "Huur");
  // An open line reads "unbooked - -": the transaction id and the booking time must both be NULL
  // again, not just the status.
  auto state = [&](std::int64_t id) {
    return text("SELECT status || ' ' || COALESCE(booked_transaction_id, '-') || ' ' || "
                "COALESCE(booked_at, '-') FROM bank_staging_lines WHERE id = " +
                std::to_string(id));
  };
  auto booking_of = [&](std::int64_t id) {
    return value("SELECT booked_transaction_id FROM bank_staging_lines WHERE id = " +
                 std::to_string(id));
  };
  ASSERT_EQ(book({one, two}).status, 200);
  // Read before the delete, which clears the column.
  const auto booked_first = booking_of(first);

  // Deleting the first booking opens its line only; the line can then be booked anew.
  auto r = server_.request("DELETE",
                           "/api/v1/transactions/delete?id=" + std::to_string(booked_first),
                           admin);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(state(first), "unbooked - -");
  EXPECT_EQ(state(second).rfind("booked ", 0), 0u);
  ASSERT_EQ(book({one}).status, 200);
  EXPECT_EQ(state(first).rfind("booked ", 0), 0u);

  // A reversal refused (its period, today's, is closed) leaves the line booked.
  const std::string reverse = R"({"id":)" + std::to_string(booking_of(second)) + "}";
  // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2 and needs the
  // additions below. The time is taken in UTC.
  const auto now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  // The dates of this period lie in January 2000, so the refusal shows that a closed period is
  // found by its year and number, not by its dates.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, "
               "description, start_date, end_date, status) VALUES ('default', ?1, ?2, 'nu', "
               "'2000-01-01', '2000-01-31', 'Closed')",
               {today.tm_year + 1900, today.tm_mon + 1});
  r = server_.request("POST", "/api/v1/transactions/reverse", admin, reverse);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(state(second).rfind("booked ", 0), 0u);
  // With no period rows left the same request passes: a period without a row does not block a
  // reversal.
  server_.exec("DELETE FROM fiscal_periods");
  r = server_.request("POST", "/api/v1/transactions/reverse", admin, reverse);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(state(second), "unbooked - -");
  EXPECT_EQ(state(first).rfind("booked ", 0), 0u);
  // A line given back by a reversal can be booked again, as after a delete.
  EXPECT_EQ(book({two}).status, 200);
}

TEST_F(BankBooking, TheSameLineSentTwiceAtOnceIsBookedOnce) {
  stage("2024-07-01", "50.00", "Debit", "Huur");
  const std::string one = entry("2024-07-01", "50.00", "Debit", "Huur");
  // Each thread writes its own element, so the two need no lock.
  int statuses[2] = {0, 0};
  {
    // The jthreads join when the enclosing block ends, so both statuses are final before they are
    // read below.
    std::jthread a([&] { statuses[0] = book({one}).status; });
    std::jthread b([&] { statuses[1] = book({one}).status; });
  }
  // One request gets 200 and the other 400, in either order, so the sum is checked rather than the
  // places.
  EXPECT_EQ(statuses[0] + statuses[1], 600) << statuses[0] << " " << statuses[1];
  EXPECT_EQ(bookings(), 1);
  // The subquery relies on there being one transaction. The comparison shows that the staged line
  // points at the booking that was kept.
  EXPECT_EQ(text("SELECT booked_transaction_id = (SELECT id FROM transactions) FROM "
                 "bank_staging_lines"),
            "1");
}

TEST_F(BankBooking, AHardApprovalRuleHoldsTheBookingWithOneRequestPerRule) {
  // Rule r1 is hard and looks at debit amounts over 1000; r2 is soft and covers journal BNK. The
  // approver id is selected from the Admin group: without that group the inserts would add no rows
  // and raise no error.
  for (const char* sql :
       {"INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
        "SELECT 'r1', 'default', 'groot', '{\"type\":\"amount_over\",\"amount\":\"1000\","
        "\"side\":\"debit\"}', id, 'hard' FROM groups WHERE company_id = 'default' AND name = "
        "'Admin'",
        "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
        "SELECT 'r2', 'default', 'bank', '{\"type\":\"journal\",\"journal_id\":\"BNK\"}', id, "
        "'soft' FROM groups WHERE company_id = 'default' AND name = 'Admin'"})
    server_.exec(sql);
  auto r = book({entry("2024-08-01", "1500.00", "Credit", "Groot"),
                 entry("2024-08-02", "5.00", "Credit", "Klein")});
  ASSERT_EQ(r.status, 200) << r.body;
  // A booking held for approval still counts as booked in the answer.
  EXPECT_EQ(r.body, R"({"status":"booked","count":2})");
  // The 1500.00 booking meets the hard rule and stays unposted; the 5.00 one meets just the soft
  // rule and is posted. The inner query sorts the rows before they are joined.
  EXPECT_EQ(text("SELECT group_concat(is_posted, ',') FROM (SELECT is_posted FROM transactions "
                 "ORDER BY id)"),
            "0,1");
  // Each item is transaction, rule, mode and status run together: "1r2softpending" is transaction
  // 1 under r2. The soft rule also leaves a request, although it holds nothing back.
  EXPECT_EQ(text("SELECT group_concat(transaction_id || rule_id || mode || status, ',') FROM "
                 "(SELECT * FROM approval_requests ORDER BY transaction_id, rule_id)"),
            "1r1hardpending,1r2softpending,2r2softpending");
}

}  // namespace
}  // namespace korvanta
