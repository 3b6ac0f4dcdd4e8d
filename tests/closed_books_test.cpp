// Closed books stay closed: every writer that changes a stored booking's lines or posted state
// refuses a period closed by hand, a year closed by the year-end close and a year closed before
// it had periods, each with its own refusal, and changes nothing; what touches neither the lines
// nor the posted state stays allowed. Over real HTTP on a real database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "core/uuid.h"
#include "journal/approval_gate.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;

// The reversal is dated today, so the books are kept in today's period.
const core::Date kToday = core::today_local();
// Year and month come from kToday, so the fiscal year, period and date of a fixture booking agree.
// On 14 May 2025 they are 2025 and 5.
const int kYear = kToday.year();
const int kMonth = static_cast<int>(kToday.month());
// Numbered past what the booking writers draw, so that the close's own bookings fit in.
constexpr std::int64_t kPosted = 901, kHeld = 902;
const std::string kPostedText = std::to_string(kPosted);

// Both lines carry the same amount, so the booking balances whatever amount is passed. The line
// number is worked out before the push: the array is empty for 4000, which gives 1, and holds one
// line for 1100, which gives 2.
json lines_json(const std::string& amount) {
  json lines = json::array();
  for (const auto& [account, side] : {std::pair{"4000", "Debit"}, std::pair{"1100", "Credit"}})
    lines.push_back({{"line_nr", lines.size() + 1}, {"account_id", account},
                     {"effective_date", kToday.to_string()}, {"description", "Huur"},
                     {"amount", amount}, {"debit_credit", side}});
  return lines;
}

// Id 0 asks for a new booking and kPosted rewrites the stored one. The journal is MEMO, which the
// approval rule on INK does not match, so a refusal here comes from the closure and not from the
// gate.
json booking_json(std::int64_t id, const std::string& amount) {
  return {{"company_id", "A"},     {"id", id},          {"journal_id", "MEMO"},
          {"description", "Huur"}, {"period_number", kMonth}, {"fiscal_year", kYear},
          {"date", kToday.to_string()}, {"lines", lines_json(amount)}};
}

// One company's books in today's period: a posted booking, a booking held by a hard rule on
// the purchase journal with its pending request, and a provider draft dated today.
class Books {
 public:
  // The order matters: accounts, journals, users and the approval rule must stand before the
  // bookings, since hold() expects the gate to find the rule.
  Books() {
    server_.add_company("A", "A BV");
    // No seeded booking uses 4100. It is the target of the bulk edit, so an edit that slipped
    // through would show as a changed account in state().
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('A', "
        "'4000', 'Huur', 'ProfitLoss'), ('A', '4100', 'Pacht', 'ProfitLoss'), ('A', '1100', "
        "'Bank', 'Balance'), ('A', '99997', 'Eigen vermogen', 'Balance'), ('A', '99998', "
        "'Resultaat', 'Balance')");
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', 'MEMO', "
        "'Memoriaal', 'Memorial'), ('A', 'INK', 'Inkoop', 'Purchase')");
    admin_ = server_.login(server_.add_user("admin_a", "A", "Admin"));
    // The id is kept next to the login because hold() names this user to the gate as the booker.
    // The decision on the request is later made by another user of the same role.
    booker_id_ = server_.add_user("boek", "A", "Boekhouder");
    boek_ = server_.login(booker_id_);
    approver_ = server_.login(server_.add_user("approver", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    // The rule takes its approver group from a SELECT, so without a group named Boekhouder no row
    // is inserted and no error is raised. The hard_locked assertion in hold() would then catch it.
    server_.exec(
        "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
        "SELECT 'r-ink', 'A', 'Inkoop', '{\"type\":\"journal\",\"journal_id\":\"INK\"}', id, "
        "'hard' FROM groups WHERE company_id = 'A' AND name = 'Boekhouder'");
    seed(kPosted, "MEMO");
    hold(kHeld);
    draft_ = core::new_uuid_v4();
    // A suggestion that balances at 50.00 and lists no issues, so that the closed books are what
    // stands in the way of confirming it.
    const json suggestion = {
        {"date", kToday.to_string()},
        {"description", "Uitbetaling"},
        {"lines", json::array({{{"account_id", "1100"}, {"debit", "50.00"}, {"credit", "0"},
                                {"description", "in"}},
                               {{"account_id", "4000"}, {"debit", "0"}, {"credit", "50.00"},
                                {"description", "uit"}}})},
        {"issues", json::array()}};
    // The draft's id serves as its external id too, through the repeated ?1. The status
    // pending_review is part of state(), so a confirmation that changed it would be noticed.
    server_.exec(
        "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
        "event_type, payload_json, processed_at, suggested_lines_json, match_status) VALUES (?1, "
        "'int-1', 'A', 'mollie', ?1, 'settlement.paid', '{}', '2026-01-01T00:00:00Z', ?2, "
        "'pending_review')",
        {draft_, suggestion.dump()});
  }

  RawResponse send(const std::string& method, const std::string& target, const Caller& who,
                   const std::string& body = "") {
    return server_.request(method, target, who, body);
  }
  // A failed query, a missing row and an SQL NULL all read as "NULL". Queries for a number append
  // || '' so that the column arrives as text.
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    return row && !row->is_null(0) ? row->text(0).value_or("") : "NULL";
  }
  // Everything a refused writer could have changed, as one text.
  std::string state() {
    // The inner ORDER BY keeps bookings and lines in a fixed order, so two calls can be compared
    // as plain text. In May 2025 the posted booking starts with "901:2025/5:". In SQL a part
    // without rows would turn the whole concatenation into NULL and hide the other parts, so the
    // fixture needs at least one booking, line, request and draft. Documents and the private mark
    // are not included.
    return text(
        "SELECT (SELECT group_concat(x, ' ') FROM (SELECT id || ':' || fiscal_year || '/' || "
        "period_number || ':' || is_posted || ':' || description AS x FROM transactions WHERE "
        "company_id = 'A' ORDER BY id)) || ' | ' || (SELECT group_concat(x, ' ') FROM (SELECT "
        "transaction_id || '/' || line_nr || ':' || account_id || ':' || amount || ':' || "
        "debit_credit AS x FROM transaction_lines WHERE company_id = 'A' ORDER BY "
        "transaction_id, line_nr)) || ' | ' || (SELECT group_concat(status, ' ') FROM "
        "approval_requests WHERE company_id = 'A') || ' | ' || (SELECT group_concat(match_status) "
        "FROM integration_events WHERE company_id = 'A')");
  }
  // The request's id is not known to the fixture, so it is looked up by booking. This relies on
  // the held booking having a single request.
  std::string request_of_held() {
    return text("SELECT id FROM approval_requests WHERE company_id = 'A' AND transaction_id = " +
                std::to_string(kHeld));
  }
  std::string decide(const std::string& decision) {
    return json{{"company_id", "A"}, {"id", request_of_held()}, {"decision", decision}}.dump();
  }

  testing::TestServer server_;
  Caller admin_, boek_, approver_, klant_;
  std::string booker_id_, draft_;

 private:
  // Without tx the booking is written straight to the pool. With tx it joins the caller's
  // transaction, so that a booking and its approval request can be committed together.
  void seed(std::int64_t id, const std::string& journal, db::Executor* tx = nullptr) {
    testing::SeedBooking b{.company = "A", .id = id, .journal = journal,
                           .date = kToday.to_string(), .description = "Huur", .period = kMonth,
                           .fiscal_year = kYear};
    b.lines = {{.account = "4000", .amount = "100.00", .side = "Debit"},
               {.account = "1100", .amount = "100.00", .side = "Credit"}};
    if (tx)
      testing::seed_booking(*tx, b);
    else
      testing::seed_booking(server_.pool(), b);
  }
  // Stored and passed through the gate in one transaction, as a booking route does.
  void hold(std::int64_t id) {
    // A failed ASSERT returns from hold() but not from the constructor that called it, so the test
    // goes on and later checks fail as well.
    auto tx = server_.pool().begin_immediate();
    ASSERT_TRUE(tx);
    seed(id, "INK", &*tx);
    // The gate gets just the journal and the description, without lines. That is enough here
    // because the rule's trigger looks at the journal.
    journal::Transaction booking;
    booking.journal_id = "INK";
    booking.description = "Huur";
    auto gate = journal::approval_gate_booking(*tx, "A", id, booking, booker_id_);
    ASSERT_TRUE(gate) << gate.error().text();
    // A booking that is not hard locked would leave the release case with nothing to release.
    ASSERT_TRUE(gate->hard_locked);
    ASSERT_TRUE(tx->commit());
  }
};

// Parsing runs without exceptions: a body that is not JSON gives a discarded value, which is not
// an object, and so an empty key. The caller's comparison then fails with the body in its message
// instead of a throw.
std::string error_key(const RawResponse& r) {
  auto body = json::parse(r.body, nullptr, false);
  return body.is_object() ? body.value("error_key", "") : "";
}

TEST(ClosedBooks, NoWriterChangesABookingInAClosedPeriodOrYear) {
  const std::string year = std::to_string(kYear);
  const std::string period = std::to_string(kMonth);
  // A way of closing the books, applied to a fresh Books before the writers run; `how` labels the
  // failures.
  struct Closure {
    std::string how;
    std::function<void(Books&)> close;
  };
  const auto generate = [&](Books& b) {
    ASSERT_EQ(b.send("POST", "/api/v1/periods?company_id=A&year=" + year, b.admin_).status, 200);
  };
  // Works with or without periods, so two of the closures share it.
  const auto close_year = [&](Books& b) {
    RawResponse r = b.send("POST", "/api/v1/yearend/" + year + "/close?company_id=A", b.admin_);
    ASSERT_EQ(r.status, 200) << r.body;
  };
  const std::vector<Closure> closures = {
      {"period closed by hand",
       [&](Books& b) {
         generate(b);
         ASSERT_EQ(b.send("POST",
                          "/api/v1/periods/close?company_id=A&year=" + year + "&period=" + period,
                          b.admin_)
                       .status,
                   200);
       }},
      {"year closed by the year-end",
       [&](Books& b) {
         generate(b);
         close_year(b);
       }},
      // The closing booking alone says so: the year has no periods to be closed.
      {"year closed before it had periods", close_year},
  };

  // A request that must be refused, with the status and error key expected under all three
  // closures.
  struct Writer {
    std::string what;
    std::function<RawResponse(Books&)> call;
    int status;
    std::string key;
  };
  const std::vector<Writer> refused = {
      {"new booking",
       [](Books& b) {
         return b.send("POST", "/api/v1/journals/book?company_id=A&force=true", b.boek_,
                       booking_json(0, "25.00").dump());
       },
       403, "error.period_closed"},
      {"update",
       [](Books& b) {
         // The amount differs from the stored 100.00, so an update that went through would change
         // state().
         return b.send("PUT", "/api/v1/transactions/update?company_id=A", b.boek_,
                       booking_json(kPosted, "30.00").dump());
       },
       403, "error.period_closed"},
      {"delete",
       [](Books& b) {
         return b.send("DELETE", "/api/v1/transactions/delete?company_id=A&id=" + kPostedText,
                       b.admin_);
       },
       403, "error.period_closed"},
      {"reversal",
       [](Books& b) {
         return b.send("POST", "/api/v1/transactions/reverse?company_id=A", b.boek_,
                       json{{"company_id", "A"}, {"id", kPosted}}.dump());
       },
       403, "error.period_closed"},
      {"release of the held booking",
       [](Books& b) {
         return b.send("POST", "/api/v1/approvals/decide?company_id=A", b.approver_,
                       b.decide("approve"));
       },
       403, "error.period_closed"},
      {"bulk edit",
       [](Books& b) {
         // The filter matches the posted booking in MEMO and passes over the held one in INK. The
         // refusal is a 400 with a key of its own, unlike the 403 of the single-booking routes.
         return b.send("POST", "/api/v1/bulk-edit/apply?company_id=A", b.boek_,
                       json{{"company_id", "A"},
                            {"filter", {{"journal_id", "MEMO"}, {"fiscal_year", kYear}}},
                            {"action", {{"type", "move_account"}, {"new_account_id", "4100"}}}}
                           .dump());
       },
       400, "error.bulk_edit.closed_periods_blocked"},
      {"draft confirmation",
       [](Books& b) {
         // The draft is dated today, so confirming it would book into the closed period.
         return b.send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + b.draft_,
                       b.boek_, R"({"journal_id":"MEMO"})");
       },
       400, "error.integrations.config"},
  };

  for (const Closure& closure : closures) {
    SCOPED_TRACE(closure.how);
    Books books;
    closure.close(books);
    // Taken after the closure, because a year-end close adds bookings of its own that must not
    // count as a writer's change.
    const std::string before = books.state();
    // The writers share one Books, which works because none may change anything. The snapshot is
    // not renewed, so one that got through also fails the state check of those after it.
    for (const Writer& w : refused) {
      RawResponse r = w.call(books);
      EXPECT_EQ(r.status, w.status) << w.what << ": " << r.body;
      EXPECT_EQ(error_key(r), w.key) << w.what << ": " << r.body;
      EXPECT_EQ(books.state(), before) << w.what;
    }
    // The comparisons with `before` show only that nothing moved. This pins the actual values: the
    // request is pending and is_posted is 0, joined as "pending0".
    EXPECT_EQ(books.text("SELECT status || is_posted FROM approval_requests r JOIN transactions "
                         "t ON t.company_id = r.company_id AND t.id = r.transaction_id WHERE "
                         "t.id = " + std::to_string(kHeld)),
              "pending0");

    // Neither an attachment nor the client's private mark touches the lines or the posting.
    RawResponse attached = books.send(
        "POST", "/api/v1/bulk-edit/apply?company_id=A", books.boek_,
        json{{"company_id", "A"},
             {"filter", {{"journal_id", "MEMO"}, {"fiscal_year", kYear}}},
             {"action", {{"type", "add_attachment"}, {"filename", "bon.pdf"},
                         {"mime_type", "application/pdf"}, {"data_base64", "JVBERi0xLjQK"}}}}
            .dump());
    EXPECT_EQ(attached.status, 200) << attached.body;
    // state() does not cover documents, so the stored attachment is counted here to show that the
    // bulk edit really reached the booking in the closed period.
    EXPECT_EQ(books.text("SELECT COUNT(*) || '' FROM documents WHERE company_id = 'A' AND "
                         "transaction_id = " + kPostedText),
              "1");
    RawResponse marked = books.send(
        "POST", "/api/v1/client/transactions/" + kPostedText + "/toggle-private?company_id=A",
        books.klant_);
    EXPECT_EQ(marked.status, 200) << marked.body;
    // One comparison covers both the attachment and the private mark.
    EXPECT_EQ(books.state(), before);
  }
}

// The refused release leaves the request pending: it is approved once the year is reopened.
// Until then the year-end checklist names it as an open step.
TEST(ClosedBooks, AHeldBookingIsReleasedOnceItsYearIsReopened) {
  Books books;
  const std::string year = std::to_string(kYear);
  // Gives the step as an array of its status and its detail, such as [false, {"pending": 1}].
  const auto approvals_step = [&](int in_year) {
    const std::string path =
        "/api/v1/yearend/" + std::to_string(in_year) + "/checklist?company_id=A";
    json steps = json::parse(books.send("GET", path, books.boek_).body)["steps"];
    // The step is found by position, so its key is checked too: a reordered checklist fails here
    // instead of comparing another step's values.
    EXPECT_EQ(steps[8]["key"], "bookings_approved");
    return json{steps[8]["auto_status"], steps[8]["auto_detail"]};
  };
  // The held booking is the one pending request. The year before has none, which shows that the
  // step counts per year.
  EXPECT_EQ(approvals_step(kYear), (json{false, {{"pending", 1}}}));
  EXPECT_EQ(approvals_step(kYear - 1), (json{true, {{"pending", 0}}}));
  ASSERT_EQ(books.send("POST", "/api/v1/periods?company_id=A&year=" + year, books.admin_).status,
            200);
  const std::string trial_balance =
      "/api/v1/reports/trial-balance?company_id=A&fiscal_year=" + year;
  ASSERT_EQ(books.send("POST", "/api/v1/yearend/" + year + "/close?company_id=A", books.admin_)
                .status,
            200);
  const std::string closed = books.send("GET", trial_balance, books.boek_).body;
  EXPECT_EQ(books.send("POST", "/api/v1/approvals/decide?company_id=A", books.approver_,
                       books.decide("approve"))
                .status,
            403);
  // The whole response is compared with the one fetched after the close, so a refused approval
  // that still moved any figure of the year would fail.
  EXPECT_EQ(books.send("GET", trial_balance, books.boek_).body, closed);

  ASSERT_EQ(books.send("POST", "/api/v1/yearend/" + year + "/reopen?company_id=A", books.admin_)
                .status,
            200);
  // The same request is decided a second time, now with the year open. Had the refusal settled or
  // removed it, this approval could not succeed.
  RawResponse approved = books.send("POST", "/api/v1/approvals/decide?company_id=A",
                                    books.approver_, books.decide("approve"));
  EXPECT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(books.text("SELECT is_posted || '' FROM transactions WHERE company_id = 'A' AND id = " +
                         std::to_string(kHeld)),
            "1");
  // With the booking posted, the count drops from 1 to 0 and the step turns to done.
  EXPECT_EQ(approvals_step(kYear), (json{true, {{"pending", 0}}}));
}

}  // namespace
}  // namespace korvanta
