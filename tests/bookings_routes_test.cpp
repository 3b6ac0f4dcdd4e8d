// The booking and journal routes over real HTTP on a real database: who may call which route in
// which company, a booking's whole road from entry to delete, the answers of reversal, update,
// review and bulk actions, paging, and concurrent entry from several clients.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit_log.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "testing/write_lock.h"
#include "testing/smtp_server.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// A balanced booking of two lines, 4000 debit against 1100 credit for the same amount. Period 3 of
// 2024 is fixed whatever the date, so a test that wants another period changes the JSON
// afterwards. An id of 0 goes with a new booking; an update passes the number of the booking it
// replaces.
std::string booking_json(const std::string& company, const std::string& description,
                         const std::string& amount, const std::string& date = "2024-03-15",
                         const std::string& journal = "MEMO", std::int64_t id = 0) {
  json b = {{"company_id", company},  {"id", id},       {"journal_id", journal},
            {"description", description}, {"period_number", 3}, {"fiscal_year", 2024},
            {"date", date}};
  b["lines"] = json::array(
      {{{"line_nr", 1}, {"account_id", "4000"}, {"doc_ref", nullptr}, {"effective_date", date},
        {"description", "Huur"}, {"amount", amount}, {"debit_credit", "Debit"},
        {"relation_id", nullptr}, {"invoice_ref", nullptr}},
       {{"line_nr", 2}, {"account_id", "1100"}, {"doc_ref", nullptr}, {"effective_date", date},
        {"description", "Bank"}, {"amount", amount}, {"debit_credit", "Credit"},
        {"relation_id", nullptr}, {"invoice_ref", nullptr}}});
  return b.dump();
}

// Two companies with the same account and journal ids, plus a few rows that only B has. A check
// that looked up an id without its company would pass on the shared ids and be caught on those of
// B. The callers all belong to A, each in a different group.
class BookingRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    for (const char* company : {"A", "B"}) {
      // The ids repeat across the companies, so they are told apart by company_id together with
      // id.
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                   "(?1, '4000', 'Huur', 'ProfitLoss'), (?1, '1100', 'Bank', 'Balance')",
                   {company});
      server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                   "(?1, 'MEMO', 'Memoriaal', 'Memorial')",
                   {company});
    }
    // What B has and A lacks.
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('B', '8888', 'Van B', 'ProfitLoss')");
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('B', 'VANB', 'Van B', 'Sales')");
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant een'), "
                 "('B', 'RB', 'Klant van B')");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    admin_ = server_.login(server_.add_user("admin_a", "A", "Admin"));
    api_user_ = server_.add_user("shop", "A", "Api");
    // The key acts for the user shop in company A. The user's id is kept as well, because a review
    // by key must be recorded under it.
    key_ = server_.api_key(api_user_, "A");
  }

  // Books through the route, forced; answers the new id.
  std::int64_t book(const std::string& description, const std::string& amount = "100.00",
                    const std::string& date = "2024-03-15") {
    // Forced, because tests book the same amount on the same day several times; unforced, such a
    // request may be answered with a duplicate warning that carries no id. The status is checked
    // with EXPECT, since ASSERT cannot be used in a function that returns a value.
    RawResponse r = server_.request("POST", "/api/v1/journals/book?company_id=A&force=true", boek_,
                                    booking_json("A", description, amount, date));
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("id").get<std::int64_t>();
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }

  TestServer server_;
  Caller boek_, klant_, admin_, key_;
  std::string api_user_;
};

// The rows run in order against one database, so an accepted request changes what the later rows
// meet. Status and, where given, error key are checked for each row, and the database is checked
// once at the end.
TEST_F(BookingRoutes, GuardMatrix) {
  // Three bookings, so that accepted actions do not get in each other's way: b1 is updated and
  // reviewed, b2 is deleted and b3 is reversed.
  const std::int64_t b1 = book("een"), b2 = book("twee"), b3 = book("drie");
  // A caller left at its defaults carries no session and no key.
  const Caller none;
  struct Case {
    std::string what;
    Caller caller;
    std::string method, target, body;
    int status;
    std::string error_key;  // expected in the body; empty: bare or success
  };
  // The company in the body can differ from the one in the query string. The rows that send B in
  // the body under company_id=A test that the body's company is checked too.
  auto upd = [&](const std::string& company) {
    return booking_json(company, "gewijzigd", "100.00", "2024-03-15", "MEMO", b1);
  };
  auto rev = [](std::int64_t id, const std::string& company) {
    return json{{"company_id", company}, {"id", id}}.dump();
  };
  auto review = json{{"company_id", "A"}, {"id", b1}, {"status", "question"}}.dump();
  auto bulk_delete = json{{"company_id", "A"}, {"ids", {b2}}, {"action", "delete"}}.dump();
  // The journal VK is refused to the client first and then made by the bookkeeper. By the time the
  // key tries to update it the journal exists, so that refusal is about permission and not about a
  // missing journal.
  auto journal = json{{"company_id", "A"}, {"id", "VK"}, {"description", "Verkoop"},
                      {"journal_type", "Sales"}}.dump();
  const std::string del1 = "/api/v1/transactions/delete?company_id=A&id=" + std::to_string(b1);
  const std::string del2 = "/api/v1/transactions/delete?company_id=A&id=" + std::to_string(b2);
  // Answered with status 400 when the caller may enter the company but lacks the permission for
  // the action.
  const std::string denied = "error.permission_denied";
  // Answered with status 403 when the body names another company than the caller's. When the query
  // string names it, the rows expect 403 as well but check no key.
  const std::string other = "error.access_denied";
  std::vector<Case> cases = {
      // No caller: the middleware answers before any route.
      {"anonymous list", none, "GET", "/api/v1/transactions?company_id=A", "", 401, ""},
      {"anonymous book", none, "POST", "/api/v1/journals/book?company_id=A",
       booking_json("A", "x", "1"), 401, ""},
      // A client of the company reads, but changes nothing.
      {"client lists", klant_, "GET", "/api/v1/transactions?company_id=A", "", 200, ""},
      {"client reads", klant_, "GET", "/api/v1/transactions/get?company_id=A&id=1", "", 200, ""},
      {"client years", klant_, "GET", "/api/v1/transactions/years?company_id=A", "", 200, ""},
      {"client journals", klant_, "GET", "/api/v1/journals?company_id=A", "", 200, ""},
      {"client books", klant_, "POST", "/api/v1/journals/book?company_id=A",
       booking_json("A", "x", "1"), 400, denied},
      {"client updates", klant_, "PUT", "/api/v1/transactions/update?company_id=A", upd("A"), 400,
       denied},
      {"client reverses", klant_, "POST", "/api/v1/transactions/reverse?company_id=A",
       rev(b1, "A"), 400, denied},
      {"client reviews", klant_, "POST", "/api/v1/transactions/review?company_id=A", review, 400,
       denied},
      {"client deletes", klant_, "DELETE", del1, "", 400, denied},
      {"client journal", klant_, "POST", "/api/v1/journals?company_id=A", journal, 400, denied},
      // A bookkeeper does everything but delete, and only in its own company.
      {"bookkeeper deletes", boek_, "DELETE", del1, "", 400, denied},
      {"bookkeeper bulk-deletes", boek_, "POST", "/api/v1/transactions/bulk?company_id=A",
       bulk_delete, 400, denied},
      {"bookkeeper lists B", boek_, "GET", "/api/v1/transactions?company_id=B", "", 403, ""},
      {"bookkeeper books into B", boek_, "POST", "/api/v1/journals/book?company_id=A",
       booking_json("B", "x", "1"), 403, other},
      {"bookkeeper reverses in B", boek_, "POST", "/api/v1/transactions/reverse?company_id=A",
       rev(b1, "B"), 403, other},
      {"bookkeeper deletes in B", boek_, "DELETE", "/api/v1/transactions/delete?company_id=B&id=1",
       "", 403, ""},
      {"bookkeeper reviews", boek_, "POST", "/api/v1/transactions/review?company_id=A", review,
       200, ""},
      {"bookkeeper updates", boek_, "PUT", "/api/v1/transactions/update?company_id=A", upd("A"),
       200, ""},
      {"bookkeeper makes a journal", boek_, "POST", "/api/v1/journals?company_id=A", journal, 200,
       ""},
      // An API key is its user (group Api) in its key's company.
      {"key books", key_, "POST", "/api/v1/journals/book?company_id=A&force=true",
       booking_json("A", "van de shop", "1"), 200, ""},
      {"key updates", key_, "PUT", "/api/v1/transactions/update?company_id=A", upd("A"), 200, ""},
      {"key books into B", key_, "POST", "/api/v1/journals/book?company_id=A",
       booking_json("B", "x", "1"), 403, other},
      {"key reverses", key_, "POST", "/api/v1/transactions/reverse?company_id=A", rev(b3, "A"),
       400, denied},
      {"key reviews", key_, "POST", "/api/v1/transactions/review?company_id=A", review, 400,
       denied},
      {"key deletes", key_, "DELETE", del1, "", 400, denied},
      {"key manages journals", key_, "PUT", "/api/v1/journals/update?company_id=A", journal, 400,
       denied},
      // The delete key counts in the booking's company: the administrator of A holds it there.
      {"administrator of A deletes", admin_, "DELETE", del2, "", 200, ""},
      {"administrator of A reverses", admin_, "POST", "/api/v1/transactions/reverse?company_id=A",
       rev(b3, "A"), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawResponse r = server_.request(c.method, c.target, c.caller, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // The key is searched in the raw text, so the check does not depend on the body's shape. Rows
    // with an empty key check the status alone.
    if (!c.error_key.empty()) {
      EXPECT_NE(r.body.find(c.error_key), std::string::npos) << r.body;
    }
  }
  // Refused requests changed nothing: b1 stands with its last accepted state, b2 is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'B'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id = " +
                  std::to_string(b2)),
            0);
  // b1 was the target of three refused deletes, by the client, the bookkeeper and the key, and has
  // to be there still.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id = " +
                  std::to_string(b1)),
            1);
}

// One booking of 1500.00 goes through entry, duplicate check, audit, reading, reversal and delete.
// Each part uses the state left by the one before, and the counts of 1 in between guard against a
// refused request having stored something.
TEST_F(BookingRoutes, ABookingsWholeRoad) {
  // A hard rule on large debit amounts holds the booking until it is approved.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'groot', '{\"type\":\"amount_over\",\"amount\":\"1000\",\"side\":\"debit\"}', "
      "id, 'hard' FROM groups WHERE company_id = 'A' AND name = 'Admin'"));
  // Sent without force, so the duplicate check runs too and finds nothing in an empty table. The
  // debit of 1500.00 is above the rule's 1000.
  RawResponse made = server_.request("POST", "/api/v1/journals/book?company_id=A", boek_,
                                     booking_json("A", "Laptop", "1500.00", "2024-03-15"));
  ASSERT_EQ(made.status, 200) << made.body;
  json created = json::parse(made.body);
  EXPECT_EQ(created.at("status"), "created");
  EXPECT_EQ(created.at("warnings"), json::array());
  // One request for approval was made, and because the rule is hard the booking is locked until it
  // is decided.
  EXPECT_EQ(created.at("approval"), (json{{"count", 1}, {"hard_locked", true}}));
  const std::int64_t id = created.at("id");
  // A held booking is stored with its number but not posted.
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE company_id = 'A' AND id = " +
                  std::to_string(id)),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE company_id = 'A' AND "
                  "transaction_id = " + std::to_string(id) + " AND mode = 'hard' AND status = "
                  "'pending'"),
            1);

  // The same booking again, two days later: a duplicate warning, nothing stored.
  RawResponse again = server_.request("POST", "/api/v1/journals/book?company_id=A", boek_,
                                      booking_json("A", "Laptop?", "1500.00", "2024-03-17"));
  json warning = json::parse(again.body);
  // The second entry has another description and a date two days later and still counts as the
  // same booking, so neither has to be equal for a match.
  EXPECT_EQ(warning.at("status"), "duplicate_warning");
  ASSERT_EQ(warning.at("candidates").size(), 1u);
  // The candidate shows the stored booking, not the one just sent: the 15th and "Laptop" rather
  // than the 17th and "Laptop?". The user decides on these values whether to save anyway.
  EXPECT_EQ(warning.at("candidates")[0],
            (json{{"id", id}, {"date", "2024-03-15"}, {"description", "Laptop"},
                  {"journal_id", "MEMO"}, {"amount", "1500.00"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  // A lookalike that could not be stored anyway is refused as it would be with force, not
  // offered to be saved: one that does not balance, names a journal or an account the company
  // does not have, or falls into a closed period.
  const struct {
    // Each entry takes a lookalike that would draw the duplicate warning and breaks one thing in
    // it. Only the credit line or the journal is touched, so the debit of 1500.00 keeps resembling
    // the stored booking.
    const char* what;
    std::function<void(json&)> spoil;
  } unstorable[] = {
      {"unbalanced", [](json& b) { b["lines"][1]["amount"] = "1400.00"; }},
      {"unknown journal", [](json& b) { b["journal_id"] = "NOPE"; }},
      {"unknown account", [](json& b) { b["lines"][1]["account_id"] = "9999"; }},
  };
  for (const auto& u : unstorable) {
    // Built anew for each entry, so that the damage of one does not carry over into the next.
    json b = json::parse(booking_json("A", "Laptop?", "1500.00", "2024-03-17"));
    u.spoil(b);
    // Without force on purpose. If the duplicate question came before these checks, the answer
    // would be a warning with an offer to save what cannot be saved.
    RawResponse r =
        server_.request("POST", "/api/v1/journals/book?company_id=A", boek_, b.dump());
    EXPECT_EQ(r.status, 400) << u.what << ": " << r.body;
  }
  RawResponse refused;
  // Closes the period after the booking was stored in it, so the stored booking stays while new
  // ones are refused.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2024, 3, 'mrt', '2024-03-01', "
               "'2024-03-31', 'Closed')");
  refused = server_.request("POST", "/api/v1/journals/book?company_id=A", boek_,
                            booking_json("A", "Laptop?", "1500.00", "2024-03-17"));
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_NE(refused.body.find("error.period_closed"), std::string::npos) << refused.body;
  // The period is removed again because the rest of the test goes on with a booking that lies in
  // it.
  server_.exec("DELETE FROM fiscal_periods WHERE company_id = 'A'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  // The request audit recorded the booking.
  audit::flush_deferred();
  // Audit rows of requests are written with a delay, so the flush above must come first. At least
  // one is asked for, since other requests may be recorded as well.
  EXPECT_GE(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A'"), 1);

  // List and detail.
  json list = json::parse(server_.get("/api/v1/transactions?company_id=A", klant_).body);
  // The request gives no paging, so page 1 and 50 per page are the defaults. The client reads
  // here, and list items bring their lines along.
  EXPECT_EQ(list.at("total"), 1);
  EXPECT_EQ(list.at("page"), 1);
  EXPECT_EQ(list.at("per_page"), 50);
  EXPECT_EQ(list.at("items")[0].at("lines").size(), 2u);
  json detail = json::parse(
      server_.get("/api/v1/transactions/get?company_id=A&id=" + std::to_string(id), klant_).body);
  EXPECT_EQ(detail.at("description"), "Laptop");
  // Fields of a reversal or a foreign currency are left out altogether when they do not apply,
  // while reviewed_by_name below is present and null. A reader of the JSON has to allow for both.
  EXPECT_FALSE(detail.contains("reverses_id"));
  EXPECT_FALSE(detail.contains("currency"));
  EXPECT_EQ(detail.at("review_status"), "open");
  EXPECT_TRUE(detail.at("reviewed_by_name").is_null());
  RawResponse missing = server_.get("/api/v1/transactions/get?company_id=A&id=999", klant_);
  EXPECT_EQ(missing.status, 404);
  // The id comes back as a string, although it was looked up as a number.
  EXPECT_NE(missing.body.find("\"entity\":\"Transaction\",\"id\":\"999\""), std::string::npos);

  // Reversal: once, never of a reversal, dated today, with both audit rows.
  auto reverse = [&](std::int64_t which, const std::string& reason) {
    json body = {{"company_id", "A"}, {"id", which}};
    if (!reason.empty()) body["reason"] = reason;
    return server_.request("POST", "/api/v1/transactions/reverse?company_id=A", boek_,
                           body.dump());
  };
  // The booking is still waiting for approval at this point, and it can be reversed all the same.
  RawResponse reversed = reverse(id, "   ");
  ASSERT_EQ(reversed.status, 200) << reversed.body;
  json rev = json::parse(reversed.body);
  const std::int64_t rid = rev.at("reversal_id");
  const std::string today = core::today_local().to_string();
  // The blank reason was replaced by a standard text with the number of the original. Comparing
  // the whole object also fails on an extra or a missing field.
  EXPECT_EQ(rev, (json{{"status", "reversed"}, {"original_id", id}, {"reversal_id", rid},
                       {"date", today}, {"reason", "Storno van boeking #" + std::to_string(id)}}));
  json rdetail = json::parse(
      server_.get("/api/v1/transactions/get?company_id=A&id=" + std::to_string(rid), boek_).body);
  EXPECT_EQ(rdetail.at("reverses_id"), id);
  // The original's first line was a debit on 4000; the reversal swaps its side and puts a prefix
  // before its description.
  EXPECT_EQ(rdetail.at("lines")[0].at("debit_credit"), "Credit");
  EXPECT_EQ(rdetail.at("lines")[0].at("description"), "Storno — Huur");
  EXPECT_EQ(rdetail.at("date"), today);
  // Both refusals are told by their key: the original already has a reversal, and a reversal
  // cannot itself be reversed.
  EXPECT_NE(reverse(id, "").body.find("error.already_reversed"), std::string::npos);
  EXPECT_NE(reverse(rid, "").body.find("error.cannot_reverse_reversal"), std::string::npos);
  // One row is filed under the original and one under the reversal, so either can be traced to the
  // other. A count of exactly 1 shows that the refused second try added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'reverse' AND entity_id = '" +
                  std::to_string(id) + "'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'reversed_from' AND entity_id "
                  "= '" + std::to_string(rid) + "'"),
            1);

  // Delete: the booking and its lines go; again it is not found.
  const std::string del = "/api/v1/transactions/delete?company_id=A&id=" + std::to_string(id);
  // The administrator does this, since a bookkeeper lacks the delete permission. That the booking
  // has been reversed does not stop it.
  EXPECT_EQ(server_.request("DELETE", del, admin_).body, R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = " +
                  std::to_string(id)),
            0);
  EXPECT_EQ(server_.request("DELETE", del, admin_).status, 404);
}

TEST_F(BookingRoutes, TheApproversAreMailedOnceABookingUnderTheirRuleIsStored) {
  testing::SmtpServer mail{{}};
  for (auto [key, value] : {std::pair<std::string, std::string>{"smtp_host", "127.0.0.1"},
                            {"smtp_port", std::to_string(mail.port())},
                            {"smtp_tls", "none"}})
    ASSERT_TRUE(db::set_setting(server_.pool(), "default", key, value));
  // Without an address the only member of the approver group could not be mailed.
  ASSERT_TRUE(server_.pool().execute(
      "UPDATE users SET email = 'admin@a.example' WHERE username = 'admin_a'"));
  // A soft rule this time: a mail is expected for it just as for one that holds the booking.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'groot', '{\"type\":\"amount_over\",\"amount\":\"1000\",\"side\":\"debit\"}', "
      "id, 'soft' FROM groups WHERE company_id = 'A' AND name = 'Admin'"));
  // Below the rule's amount: no request, no mail.
  const std::int64_t small = book("klein", "10.00");
  EXPECT_TRUE(mail.messages().empty());
  // Above it: one mail to the approver group's member, naming the stored booking.
  const std::int64_t big = book("groot", "1500.00", "2024-03-20");
  // Read straight after the request is answered, without waiting, so the test counts on the mail
  // having been sent by then.
  auto sent = mail.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["to"], "admin@a.example");
  EXPECT_EQ(sent[0]["subject"],
            "Goedkeuring gevraagd: boeking #" + std::to_string(big) + " in dagboek MEMO");
  // An edit that brings the small booking under the rule asks again.
  json b = json::parse(booking_json("A", "nu groot", "2500.00", "2024-03-15", "MEMO", small));
  ASSERT_EQ(server_.request("PUT", "/api/v1/transactions/update?company_id=A", boek_, b.dump())
                .status,
            200);
  sent = mail.messages();
  ASSERT_EQ(sent.size(), 2u);
  // Index 1 is the newest message; the first is still the one about the big booking.
  EXPECT_EQ(sent[1]["subject"],
            "Goedkeuring gevraagd: boeking #" + std::to_string(small) + " in dagboek MEMO");
}

// Takes a posted booking over the limit and back under it, then tries updates that must fail.
// After those the booking must still have the amount of the last accepted update.
TEST_F(BookingRoutes, UpdateReevaluatesApprovalsInItsOwnTransaction) {
  const std::int64_t id = book("klein", "10.00");
  // Added after the booking was stored, so no request for approval exists yet and the first one
  // comes from the update.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'groot', '{\"type\":\"amount_over\",\"amount\":\"1000\",\"side\":\"debit\"}', "
      "id, 'hard' FROM groups WHERE company_id = 'A' AND name = 'Admin'"));
  // A dismissed finding belongs to the booking as it was judged. It has to disappear when the
  // booking changes, or it would hide a finding about the new contents.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('A', ?1, "
      "'amount_outlier')", {id}));
  // Only amount, target booking and period vary. The period is a parameter because booking_json
  // fixes it at 3.
  auto update = [&](const std::string& amount, std::int64_t which, int period = 3) {
    json b = json::parse(booking_json("A", "gewijzigd", amount, "2024-03-15", "MEMO", which));
    b["period_number"] = period;
    return server_.request("PUT", "/api/v1/transactions/update?company_id=A", boek_, b.dump());
  };
  RawResponse big = update("5000.00", id);
  ASSERT_EQ(big.status, 200) << big.body;
  EXPECT_EQ(json::parse(big.body),
            (json{{"status", "updated"}, {"approval", {{"count", 1}, {"hard_locked", true}}}}));
  // The edit takes back the posting: a booking that was posted becomes a held one.
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = " + std::to_string(id)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM anomaly_dismissals"), 0);
  // Back below the limit: the pending request is cancelled and the booking posted again.
  EXPECT_EQ(json::parse(update("20.00", id).body).at("approval"),
            (json{{"count", 0}, {"hard_locked", false}}));
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = " + std::to_string(id)), 1);
  // The earlier request is kept and marked as cancelled with a fixed reason, so the history shows
  // that no person decided it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'cancelled' AND "
                  "decision_reason = 'auto: tx gewijzigd'"),
            1);
  // A number the company does not have is not found; a closed target period is refused.
  EXPECT_EQ(update("1.00", 777).status, 404);
  // Period 3, where the booking is now, is open; period 4, where the update wants it, is closed.
  // So the refusal can come only from the target.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
      "start_date, end_date, status) VALUES ('A', 2024, 3, 'mrt', '2024-03-01', '2024-03-31', "
      "'Open'), ('A', 2024, 4, 'apr', '2024-04-01', '2024-04-30', 'Closed')"));
  RawResponse closed = update("1.00", id, 4);
  EXPECT_EQ(closed.status, 403);
  EXPECT_NE(closed.body.find("error.period_closed"), std::string::npos);
  // An unreadable rule cannot be judged: the update is refused as a whole, nothing changes.
  ASSERT_TRUE(server_.pool().execute("DROP TABLE approval_rules"));
  EXPECT_EQ(update("30.00", id).status, 500);
  json detail = json::parse(
      server_.get("/api/v1/transactions/get?company_id=A&id=" + std::to_string(id), boek_).body);
  // 20.00 is the last amount that was accepted. Neither the 30.00 of the failed update nor the
  // 1.00 of the closed period was kept, so the change of the lines was rolled back with the rest.
  EXPECT_EQ(detail.at("lines")[0].at("amount"), "20.00");
}

// Reviews one booking as a user and one by key, then handles several at once. A bulk action
// reports per booking and does not fail as a whole, whereas a malformed request is refused before
// any booking is touched.
TEST_F(BookingRoutes, ReviewAndBulk) {
  const std::int64_t a = book("a"), b = book("b");
  auto review = [&](const Caller& who, const json& body) {
    return server_.request("POST", "/api/v1/transactions/review?company_id=A", who, body.dump());
  };
  RawResponse marked = review(boek_, {{"company_id", "A"}, {"id", a}, {"status", "question"},
                                      {"note", "bon?"}});
  // Compared as text, so the order of the fields is fixed as well.
  EXPECT_EQ(marked.body, R"({"status":"ok","review_status":"question"})");
  json detail = json::parse(
      server_.get("/api/v1/transactions/get?company_id=A&id=" + std::to_string(a), boek_).body);
  EXPECT_EQ(detail.at("review_note"), "bon?");
  EXPECT_EQ(detail.at("reviewed_by_name"), "boek");
  // The time carries an explicit UTC offset, so a reader does not have to guess the zone.
  EXPECT_TRUE(detail.at("reviewed_at").get<std::string>().ends_with("+00:00"));
  // The administrator, with no x-session-id of its own but a key: recorded as the key's user.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT 'A', id, "
      "'booking.review' FROM groups WHERE company_id = 'A' AND name = 'Api'"));
  // The same request by key is refused in the guard matrix; the permission inserted above for the
  // group Api is all that differs.
  EXPECT_EQ(review(key_, {{"company_id", "A"}, {"id", b}, {"status", "approved"}}).status, 200);
  // The column holds the user's id. The key itself is not what gets recorded.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM transactions WHERE id = ?1 AND reviewed_by = ?2",
                           {b, api_user_}),
            1);
  // The status is compared with its case: "Approved" is refused where "approved" was accepted just
  // before. An unknown number is reported as not found.
  struct Refusal {
    json body;
    int status;
    std::string key;
  } refusals[] = {
      {{{"company_id", "A"}, {"id", a}, {"status", "Approved"}}, 400, "error.review.invalid_status"},
      {{{"company_id", "A"}, {"id", 999999}, {"status", "open"}}, 404, "error.not_found"},
  };
  for (const auto& r : refusals) {
    RawResponse got = review(boek_, r.body);
    EXPECT_EQ(got.status, r.status);
    EXPECT_NE(got.body.find(r.key), std::string::npos) << got.body;
  }

  auto bulk = [&](const json& body) {
    return server_.request("POST", "/api/v1/transactions/bulk?company_id=A", admin_, body.dump());
  };
  // One more than the 500 a request may hold. It is the same id each time, so repeated ids count
  // towards the limit.
  std::vector<std::int64_t> many(501, a);
  // The first refusal has two things wrong, no ids and an unknown action, and must report the ids:
  // they are checked before the action.
  struct BulkRefusal {
    json body;
    std::string key;
  } bulk_refusals[] = {
      {{{"company_id", "A"}, {"ids", json::array()}, {"action", "nope"}}, "error.bulk.no_ids"},
      {{{"company_id", "A"}, {"ids", many}, {"action", "approve"}}, "\"max\":\"500\""},
      {{{"company_id", "A"}, {"ids", {a}}, {"action", "approved"}}, "error.bulk.invalid_action"},
  };
  for (const auto& r : bulk_refusals) {
    RawResponse got = bulk(r.body);
    EXPECT_EQ(got.status, 400);
    EXPECT_NE(got.body.find(r.key), std::string::npos) << got.body;
  }
  // 99 does not exist. The other two are approved all the same and the answer remains "ok", with
  // the failure listed per id.
  json approved = json::parse(bulk({{"company_id", "A"}, {"ids", {a, b, 99}}, {"action", "approve"}}).body);
  EXPECT_EQ(approved, (json{{"status", "ok"}, {"action", "approve"}, {"succeeded", {a, b}},
                            {"failed", {{{"id", 99}, {"error", "not_found"}}}},
                            {"succeeded_count", 2}, {"failed_count", 1}}));
  // Delete: a booking in a closed period stays and reports the period; a missing one fails.
  const std::int64_t c = book("c");
  // The period is changed directly in the database, while 5 is not yet set up as a closed period.
  ASSERT_TRUE(server_.pool().execute("UPDATE transactions SET period_number = 5 WHERE id = ?1", {c}));
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
      "start_date, end_date, status) VALUES ('A', 2024, 3, 'mrt', '2024-03-01', '2024-03-31', "
      "'Open'), ('A', 2024, 5, 'mei', '2024-05-01', '2024-05-31', 'Closed')"));
  // The id a is given twice. The ids are handled in order, so the first a is deleted, c is refused
  // over its period, and the second a finds nothing left.
  json deleted = json::parse(bulk({{"company_id", "A"}, {"ids", {a, c, a}}, {"action", "delete"}}).body);
  EXPECT_EQ(deleted.at("succeeded"), json::array({a}));
  // The failures stand in the order of the request. c carries the whole sentence about the period,
  // while a missing booking gets a short code.
  EXPECT_EQ(deleted.at("failed"),
            (json{{{"id", c}, {"error", "Period 5 of year 2024 is closed - no mutations allowed"}},
                  {{"id", a}, {"error", "not_found"}}}));
}

TEST_F(BookingRoutes, PagingAndYears) {
  // All three have the same date, so their order in the list has to come from something else, the
  // number they got. The amounts differ, 1.00 to 3.00.
  for (int i = 0; i < 3; ++i) book("boeking " + std::to_string(i), std::to_string(i + 1) + ".00");
  // Without a direction the newest comes first. Only "asc" in small letters turns the list round;
  // "ASC" is treated like no direction. Page 0 and zero per page give an empty list and not an
  // error. Two per page puts bookings 2 and 1 on the first page and leaves booking 0 for the
  // second.
  struct Case {
    std::string query;
    std::size_t items;
    std::string first_description;
  } cases[] = {
      {"", 3, "boeking 2"},
      {"&sort_dir=asc", 3, "boeking 0"},
      {"&sort_dir=ASC", 3, "boeking 2"},
      {"&page=0", 0, ""},
      {"&per_page=0", 0, ""},
      {"&page=2&per_page=2", 1, "boeking 0"},
      {"&search=ing%201", 1, "boeking 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    RawResponse r = server_.get("/api/v1/transactions?company_id=A" + c.query, boek_);
    ASSERT_EQ(r.status, 200) << r.body;
    json page = json::parse(r.body);
    EXPECT_EQ(page.at("items").size(), c.items);
    // The total counts all matches and not the page, so it stays 3 even where no items are
    // returned. The search row is left out because its total is not fixed here.
    if (c.query.find("search") == std::string::npos) {
      EXPECT_EQ(page.at("total"), 3);
    }
    // An empty page has no first item to look at.
    if (c.items > 0) {
      EXPECT_EQ(page.at("items")[0].at("description"), c.first_description);
    }
  }
  RawResponse twice = server_.get("/api/v1/transactions?company_id=A&page=1&page=2", boek_);
  EXPECT_EQ(twice.status, 400);
  // A parameter given twice is refused with plain text, so this answer cannot be parsed as JSON
  // like the others.
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `page`");
  EXPECT_EQ(server_.get("/api/v1/transactions/years?company_id=A", boek_).body,
            R"({"years":[2024],"min":2024,"max":2024})");
  // An administrator of A has no access to B, not even to the list of its years.
  EXPECT_EQ(server_.get("/api/v1/transactions/years?company_id=B", admin_).status, 403);
}

// Creates, lists, holds and deletes journals. The rule inserted halfway applies to every later
// request on a journal, which is why the plain creations come first.
TEST_F(BookingRoutes, Journals) {
  auto journal = [](const std::string& id) {
    return json{{"company_id", "A"}, {"id", id}, {"description", "Verkoop"},
                {"journal_type", "Sales"}}.dump();
  };
  EXPECT_EQ(server_.post("/api/v1/journals?company_id=A", journal("VK"), boek_).body,
            R"({"status":"created","id":"VK"})");
  // The same id a second time is a conflict and does not overwrite the journal.
  EXPECT_EQ(server_.post("/api/v1/journals?company_id=A", journal("VK"), boek_).status, 409);
  // The client may read the list. It comes ordered, MEMO before VK, and the test compares the text
  // as a whole.
  EXPECT_EQ(server_.get("/api/v1/journals?company_id=A", klant_).body,
            R"([{"company_id":"A","id":"MEMO","description":"Memoriaal","journal_type":"Memorial"},)"
            R"({"company_id":"A","id":"VK","description":"Verkoop","journal_type":"Sales"}])");
  // A hard rule on journal creations holds the new journal.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'dagboeken', "
      "'{\"type\":\"entity_change\",\"entity_type\":\"journal\",\"operation\":\"any\"}', id, "
      "'hard' FROM groups WHERE company_id = 'A' AND name = 'Admin'"));
  // The creation is accepted but set aside: the answer carries the id of a pending change instead
  // of the journal's.
  json held = json::parse(server_.post("/api/v1/journals?company_id=A", journal("IK"), boek_).body);
  EXPECT_EQ(held.at("status"), "pending_approval");
  EXPECT_TRUE(held.at("pending_change_id").get<std::string>().starts_with("pc_"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'IK'"), 0);
  // Update and delete of a journal that does not exist are not found; a used one stays.
  EXPECT_EQ(server_.request("PUT", "/api/v1/journals/update?company_id=A", boek_, journal("XX")).status,
            404);
  EXPECT_EQ(server_.request("DELETE", "/api/v1/journals/delete?company_id=A&id=XX", boek_).status,
            404);
  // Puts one booking in VK, which is what blocks the delete below.
  server_.request("POST", "/api/v1/journals/book?company_id=A&force=true", boek_,
                  booking_json("A", "verkoop", "5.00", "2024-03-15", "VK"));
  RawResponse used = server_.request("DELETE", "/api/v1/journals/delete?company_id=A&id=VK", boek_);
  EXPECT_EQ(used.status, 400);
  // The message gives the number of bookings in the way, here the one just made.
  EXPECT_NE(used.body.find("Cannot delete journal 'VK': 1 transactions exist"), std::string::npos);
}

// Each request is forced, so it is stored without a duplicate question, and the findings of the
// checks come back with the stored booking. They inform and do not refuse.
TEST_F(BookingRoutes, TheChecksFindingsComeWithTheStoredBooking) {
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '13000', 'Debiteuren', 'Balance')");
  // A sales invoice debits the customer's receivable; its payment credits it with the same
  // relation and reference, as the bank booking of a customer's payment does.
  auto invoice_booking = [](const std::string& description, const std::string& amount,
                            bool payment = false) {
    json b = json::parse(booking_json("A", description, amount));
    auto& relation_line = b["lines"][payment ? 1 : 0];
    b["lines"][payment ? 0 : 1]["account_id"] = payment ? "1100" : "4000";
    relation_line["account_id"] = "13000";
    relation_line["relation_id"] = "R1";
    relation_line["invoice_ref"] = "F-17";
    return b.dump();
  };
  const std::string target = "/api/v1/journals/book?company_id=A&force=true";
  json first = json::parse(server_.post(target, invoice_booking("eerste", "10.00"), boek_).body);
  EXPECT_EQ(first.at("warnings"), json::array());
  // The same amount, relation and reference as the invoice, but on the credit side, which must not
  // count as using the invoice again.
  json paid = json::parse(server_.post(target, invoice_booking("betaling", "10.00", true), boek_).body);
  ASSERT_EQ(paid.at("status"), "created");
  EXPECT_EQ(paid.at("warnings"), json::array()) << "a payment is no second invoice";
  // The amount is 11.00 instead of 10.00, so the finding rests on relation and reference and not
  // on equal amounts.
  json second = json::parse(server_.post(target, invoice_booking("tweede", "11.00"), boek_).body);
  ASSERT_EQ(second.at("status"), "created");
  ASSERT_EQ(second.at("warnings").size(), 1u);
  EXPECT_EQ(second.at("warnings")[0].at("check_name"), "duplicate_invoice");
  // The first invoice only: its payment carries the reference but is none.
  EXPECT_EQ(second.at("warnings")[0].at("params").at("matches"), json::array({first.at("id")}));
  // Accounts named private: their descriptions as the booking's own read of its accounts found
  // them, one finding per account in the database's order.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '4600', 'Privé-opnamen', 'Balance'), ('A', '0900', 'Private lening', "
               "'Balance')");
  json on_private = json::parse(booking_json("A", "opname", "25.00"));
  // The first line uses 4600 and the second 0900, while the findings below come as 0900 and then
  // 4600. This proves they follow the order of the accounts and not that of the lines.
  on_private["lines"][0]["account_id"] = "4600";
  on_private["lines"][1]["account_id"] = "0900";
  RawResponse named = server_.post(target, on_private.dump(), boek_);
  EXPECT_EQ(named.status, 200);
  // Compared as raw text, so the order of the findings, their fields and the accented letter in
  // the description are all checked.
  EXPECT_NE(named.body.find(
                R"("warnings":[{"check_name":"private_account","severity":"info","message_key":)"
                R"("check.private_account.account_named_private","params":{"account_id":"0900",)"
                R"("account_description":"Private lening"}},{"check_name":"private_account",)"
                R"("severity":"info","message_key":"check.private_account.account_named_private",)"
                R"("params":{"account_id":"4600","account_description":"Privé-opnamen"}}])"),
            std::string::npos)
      << named.body;
  // The master switch off: no findings, whatever the other switches say.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO settings (company_id, key, value) VALUES ('A', 'checks_enabled', ' OFF ')"));
  // The same relation and reference as before, which gave a warning for the second invoice. The
  // setting is stored as " OFF ", so spaces and capitals in it must not matter.
  json third = json::parse(server_.post(target, invoice_booking("derde", "12.00"), boek_).body);
  EXPECT_EQ(third.at("status"), "created");
  EXPECT_EQ(third.at("warnings"), json::array());
}

// A purchase rejected by the second pair of eyes and booked again under its invoice, which is
// how it is mended, is no duplicate: the route stores it without asking and the checks find no
// earlier use of the invoice, and the number control counts the invoice once. Against a purchase
// still held, both warn as they do against a posted one.
TEST_F(BookingRoutes, ARejectedPurchaseIsNoDuplicateOfTheOneThatMendsIt) {
  // A purchase needs the creditors' account and a purchase journal, which the fixture does not
  // have.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1600', 'Crediteuren', 'Balance')");
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('A', 'INK', 'Inkoop', 'Purchase')");
  // The rule looks at the journal and not at an amount, so every purchase in this test is held,
  // the repeated ones included.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'inkoop', '{\"type\":\"journal\",\"journal_id\":\"INK\"}', id, "
      "'hard' FROM groups WHERE company_id = 'A' AND name = 'Admin'"));
  // Puts invoice and relation on the credit line, the creditor's side. A duplicate warning is also
  // answered 200, so the caller has to look at the status before it asks for an id.
  const auto purchase = [&](const std::string& invoice, const std::string& amount, bool force) {
    json b = json::parse(booking_json("A", "inkoop " + invoice, amount, "2024-03-15", "INK"));
    b["lines"][1]["account_id"] = "1600";
    b["lines"][1]["relation_id"] = "R1";
    b["lines"][1]["invoice_ref"] = invoice;
    RawResponse r = server_.request(
        "POST", std::string("/api/v1/journals/book?company_id=A") + (force ? "&force=true" : ""),
        boek_, b.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  };
  // Keeps the order and any repeats, so comparing with a list of one name also shows that no other
  // check had something to say.
  const auto warned = [](const json& created) {
    std::vector<std::string> names;
    for (const auto& w : created.at("warnings")) names.push_back(w.at("check_name"));
    return names;
  };
  // The number control's duplicates of the purchase journal.
  const auto duplicates = [&] {
    RawResponse r =
        server_.get("/api/v1/number-control/invoice-refs?company_id=A&fiscal_year=2024", boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    const json answer = json::parse(r.body);
    // Finds the journal by its id, since the answer has a part for each journal. If INK is missing
    // the null returned below equals none of the expected lists, and the test fails.
    for (const auto& j : answer.at("journals"))
      if (j.at("journal_id") == "INK") return j.at("duplicates");
    return json();
  };

  // The same steps for a rejected purchase and for one still held. Invoice and amount differ
  // between the two, so the second case cannot be taken for a repeat of the first.
  struct Case {
    const char* what;
    const char* invoice;
    const char* amount;
    bool rejected;
    json duplicates;
  } cases[] = {
      {"rejected", "INK-7", "121.00", true, json::array()},
      {"held", "INK-8", "242.00", false, json::array({{{"ref", "INK-8"}, {"count", 2}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json first = purchase(c.invoice, c.amount, true);
    // Without the lock there would be no request to reject in the first case and no held purchase
    // in the second.
    ASSERT_EQ(first.at("approval").at("hard_locked"), true) << first;
    const std::int64_t id = first.at("id");
    if (c.rejected) {
      // The booking's answer gives only the number of requests, so the id of the request is read
      // from the database.
      const std::string request = *testing::first_text(
          server_.pool(), "SELECT id FROM approval_requests WHERE company_id = 'A' AND "
                          "transaction_id = ?1", {id});
      RawResponse decided = server_.request(
          "POST", "/api/v1/approvals/decide?company_id=A", admin_,
          json{{"company_id", "A"}, {"id", request}, {"decision", "reject"}}.dump());
      // The administrator is in the approver group and decides. The test stops if that fails,
      // because the rest depends on the rejection.
      ASSERT_EQ(decided.body, R"({"status":"rejected"})");
    }
    // The same invoice, amount and date again, now without force, so that the server may ask.
    const json again = purchase(c.invoice, c.amount, false);
    if (c.rejected) {
      // Stored at once and without findings: the rejected purchase counts neither for the question
      // nor for the check.
      ASSERT_EQ(again.at("status"), "created") << again;
      EXPECT_EQ(warned(again), std::vector<std::string>{});
    } else {
      ASSERT_EQ(again.at("status"), "duplicate_warning") << again;
      ASSERT_EQ(again.at("candidates").size(), 1u) << again;
      // The candidate is the purchase that is still waiting. Being held does not make it
      // invisible.
      EXPECT_EQ(again.at("candidates")[0].at("id"), id);
      // The question stored nothing, so this is the second purchase and not the third. Force skips
      // the question but not the check, which then reports the first one.
      const json forced = purchase(c.invoice, c.amount, true);
      ASSERT_EQ(forced.at("status"), "created") << forced;
      EXPECT_EQ(warned(forced), std::vector<std::string>{"duplicate_invoice"});
      EXPECT_EQ(forced.at("warnings")[0].at("params").at("matches"), json::array({id}));
    }
    // INK-7 is in the database twice, but one of them is rejected, so it is not listed. INK-8
    // counts 2, the held one and the forced one, and is the only reference in the list of the
    // second case.
    EXPECT_EQ(duplicates(), c.duplicates);
  }
}

// Sends each foreign or unknown id through booking, update and, for the journal, reversal. All
// must give the same kind of refusal, with the id named, and leave the two bookings made at the
// start as they were.
TEST_F(BookingRoutes, JournalsAccountsAndRelationsMustBeTheCompanysOwn) {
  const std::int64_t stored = book("bewaard");
  // Stored before the journal check, in a journal the company never had: its reversal, which
  // books into the same journal, is refused like any other booking.
  const std::int64_t old = book("oud");
  // Written in SQL, as no route would accept a journal the company does not have.
  server_.exec("UPDATE transactions SET journal_id = 'OUD' WHERE company_id = 'A' AND id = ?1",
               {old});
  // Changes one thing at a time: the account goes on the debit line, the relation on the credit
  // line, and the journal on the booking itself. A null relation leaves that line without one.
  auto with = [](std::int64_t id, const std::string& account, const char* relation,
                 const std::string& journal = "MEMO") {
    json b = json::parse(booking_json("A", "vreemd", "100.00", "2024-03-15", journal, id));
    b["lines"][0]["account_id"] = account;
    if (relation) b["lines"][1]["relation_id"] = relation;
    return b.dump();
  };
  // 8888, RB and VANB do exist, but in company B; nobody and NOPE exist nowhere. Both sorts get
  // the same sentence, so the answer does not reveal that another company has the id.
  const struct {
    std::string method, target, body, error;
  } cases[] = {
      {"POST", "/api/v1/journals/book?company_id=A&force=true", with(0, "8888", nullptr),
       "account '8888' does not exist"},
      {"POST", "/api/v1/journals/book?company_id=A&force=true", with(0, "4000", "RB"),
       "relation 'RB' does not exist"},
      {"PUT", "/api/v1/transactions/update?company_id=A", with(stored, "8888", nullptr),
       "account '8888' does not exist"},
      {"PUT", "/api/v1/transactions/update?company_id=A", with(stored, "4000", "nobody"),
       "relation 'nobody' does not exist"},
      {"POST", "/api/v1/journals/book?company_id=A&force=true", with(0, "4000", nullptr, "NOPE"),
       "journal_id 'NOPE' is not a journal of the company"},
      {"POST", "/api/v1/journals/book?company_id=A&force=true", with(0, "4000", nullptr, "VANB"),
       "journal_id 'VANB' is not a journal of the company"},
      {"PUT", "/api/v1/transactions/update?company_id=A", with(stored, "4000", nullptr, "NOPE"),
       "journal_id 'NOPE' is not a journal of the company"},
      {"POST", "/api/v1/transactions/reverse?company_id=A",
       json{{"company_id", "A"}, {"id", old}}.dump(),
       "journal_id 'OUD' is not a journal of the company"},
  };
  for (const auto& c : cases) {
    RawResponse r = server_.request(c.method, c.target, boek_, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(json::parse(r.body).value("error", ""), c.error) << r.body;
    EXPECT_EQ(json::parse(r.body).value("error_key", ""), "error.validation") << r.body;
  }
  // The two from the start and no more: the bookings and the reversal of the old one were all
  // refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE account_id = '8888' OR "
                  "relation_id IN ('RB', 'nobody')"),
            0);
  // The refused updates would have changed this description to "vreemd".
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'bewaard'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id NOT IN ('MEMO', 'OUD')"), 0);
}

// Six clients reverse the same booking at once. Checking for an earlier reversal and storing a new
// one must be one step on the server, or two of them could both find none and both store theirs.
TEST_F(BookingRoutes, ConcurrentReversalsOfOneBookingStoreOne) {
  const std::int64_t id = book("eenmalig");
  // Atomic, because the client threads raise them at the same moment.
  std::atomic<int> reversed{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&] {
      RawResponse r = server_.request("POST", "/api/v1/transactions/reverse?company_id=A", boek_,
                                      json{{"company_id", "A"}, {"id", id}}.dump());
      // An answer that is neither success nor this refusal is not counted, so the two totals would
      // then no longer add up to 6.
      if (r.status == 200) ++reversed;
      else if (r.body.find("error.already_reversed") != std::string::npos) ++refused;
    });
  // The threads use locals of this test by reference, so they must be finished before the counters
  // are read and before the test returns.
  for (auto& t : clients) t.join();
  EXPECT_EQ(reversed.load(), 1);
  EXPECT_EQ(refused.load(), 5);
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM transactions WHERE reverses_id = ?1", {id}),
            1);
}

// Eight clients make six bookings each. The numbers are handed out under load and must come out as
// exactly 1 to 48.
TEST_F(BookingRoutes, EightClientsGetDistinctGapFreeNumbers) {
  std::vector<std::thread> clients;
  std::mutex m;
  std::set<std::int64_t> ids;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 6; ++i) {
        // Forced, since each client uses the same six amounts on the same date and the bookings
        // would look like duplicates of each other.
        RawResponse r = server_.request(
            "POST", "/api/v1/journals/book?company_id=A&force=true", boek_,
            booking_json("A", "client " + std::to_string(c), std::to_string(i + 1) + ".00"));
        ASSERT_EQ(r.status, 200) << r.body;
        // The set is shared by all clients. The lock is taken after the request, so it does not
        // put the requests in line and take away the concurrency that is tested.
        std::lock_guard lock(m);
        ids.insert(json::parse(r.body).at("id").get<std::int64_t>());
      }
    });
  for (auto& t : clients) t.join();
  // A number given out twice would be stored once and make the set smaller than 48.
  ASSERT_EQ(ids.size(), 48u);
  EXPECT_EQ(*ids.begin(), 1);
  // With 48 different whole numbers, the lowest 1 and the highest 48, there is no room for a gap.
  // The lowest is 1 because the database starts without bookings.
  EXPECT_EQ(*ids.rbegin(), 48);
}

// A booking that meets the write lock held past the pool's wait (another writer's long import)
// is answered 503 with a time to try again, stores nothing, and goes through once the lock is
// free.
TEST_F(BookingRoutes, ABusyDatabaseAnswers503AndStoresNothing) {
  // Taken before the lock, as the number that must still hold after the refused request.
  const std::int64_t before = count("SELECT COUNT(*) FROM transactions");
  {
    // The holder lives in this inner block, so the lock is given up at its closing brace, before
    // the second booking is tried.
    testing::WriteLockHolder lock(server_.pool().path(), std::chrono::seconds(30));
    // Gives the request time to outlast the pool's own wait, so that the answer of the server is
    // seen and not a client that gave up.
    server_.set_request_wait(std::chrono::seconds(30));
    RawResponse r = server_.request("POST", "/api/v1/journals/book?company_id=A&force=true", boek_,
                                    booking_json("A", "tijdens import", "10.00"));
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("error_key", ""), "error.busy") << r.body;
    // The number of seconds after which the caller may try again.
    EXPECT_EQ(r.get("retry-after"), "10");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before);
  // The helper checks for a 200 itself, so this also shows that the server recovered without a
  // restart.
  book("na import", "10.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), before + 1);
}

// The read that identifies the caller meets a pool whose every connection is taken past its
// wait: it is answered as a busy database, 503 with Retry-After, never a 500 without a body.
TEST_F(BookingRoutes, ACallersReadPastThePoolsWaitAnswers503) {
  // Holding the connections here is what keeps them out of the pool; each goes back when it leaves
  // this list.
  std::vector<db::Conn> taken;
  for (;;) {
    auto conn = server_.pool().acquire();
    ASSERT_TRUE(conn);
    taken.push_back(std::move(*conn));
    // Five is taken as the size of the pool. With a larger pool a connection would stay free and
    // the request below would succeed; with a smaller one the loop would meet a failed acquire.
    if (taken.size() == 5) break;
  }
  server_.set_request_wait(std::chrono::seconds(60));
  // The session has to be looked up in the database before the route can answer, so this request
  // already fails at identifying the caller.
  RawResponse r = server_.get("/api/v1/auth/me", boek_);
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("error_key", ""), "error.busy") << r.body;
  EXPECT_EQ(r.get("retry-after"), "10");
  // Gives all connections back; without it the last request would meet the same full pool.
  taken.clear();
  EXPECT_EQ(server_.get("/api/v1/auth/me", boek_).status, 200);
}

}  // namespace
}  // namespace korvanta
