/*
 * Runs the booking checks against a real seeded database and compares their findings with worked
 * examples. The fixture's book() stores a booking and returns the same booking in memory, and
 * run() hands that to a single check for company "acme", so a check meets a booking that is
 * already stored, as it does after a real booking. The first tests cover the frame: switch texts,
 * settings, running order and failures. The rest take the checks in turn, and many are tables
 * whose cases share one database. Bookings from earlier cases stay in it, so those tables give
 * each case a relation of its own or rely on the order of the cases.
 */
#include "checks/checks.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/booking_checks.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "testing/log_capture.h"
#include "json/json.h"

namespace korvanta::checks {
namespace {

using DebitCredit = Side;
using Transaction = Booking;
using TransactionLine = BookingLine;
constexpr auto D = Side::Debit;
constexpr auto C = Side::Credit;

// Tests fill this by position, so the order of the fields matters. Amounts stay text, so the
// stored form keeps the decimals as written. An absent relation or invoice (nullopt) and an empty
// one ("") are different inputs, and some tests depend on that.
struct LineSpec {
  std::string account;
  std::string amount;
  DebitCredit side = D;
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> invoice = std::nullopt;
};

// The text must be a valid date, as the parse result is used without a look at whether it holds
// one.
core::Date date(std::string_view text) { return *core::Date::parse(text); }

// Googletest builds a new fixture object for each test, so bookings, settings and ids never carry
// over from one test to the next. Within a test they add up.
class BookingChecks : public ::testing::Test {
 protected:
  // Stores a booking of company "acme" the way the store does and answers it with its id.
  Transaction book(std::string_view day, std::string description,
                   const std::vector<LineSpec>& lines) {
    // The booking is built twice from the same specs, as the object the check receives and as the
    // rows its queries read, so a new field has to go into both. The accounts pointer stays null,
    // which makes the checks read the company's accounts from the database.
    Transaction tx;
    tx.id = ++last_id_;
    tx.description = std::move(description);
    tx.date = date(day);
    // The period is the month of the date, so a booking made here never lands in period 0, which
    // the history checks treat as opening balances. A test that wants period 0 updates the row
    // afterwards.
    testing::SeedBooking seed{.id = tx.id,
                              .date = tx.date.to_string(),
                              .description = tx.description,
                              .period = static_cast<int>(tx.date.month())};
    for (const auto& spec : lines) {
      TransactionLine l;
      l.account_id = spec.account;
      l.amount = *core::Decimal::parse(spec.amount);
      l.debit_credit = spec.side;
      l.relation_id = spec.relation;
      l.invoice_ref = spec.invoice;
      seed.lines.push_back({.account = spec.account,
                            .amount = spec.amount,
                            .side = std::string(side_text(spec.side)),
                            .relation = spec.relation,
                            .invoice_ref = spec.invoice});
      tx.lines.push_back(std::move(l));
    }
    testing::seed_booking(db_.pool(), seed);
    return tx;
  }

  std::vector<Warning> run(const Check& check, const Transaction& tx) {
    // A failed acquire throws because googletest's ASSERT macros only work in functions returning
    // void; the exception fails the test all the same. The connection has to stay alive until the
    // check returns, since the context only borrows it.
    auto conn = db_.pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().text());
    // The booking's own id is passed as the one to exclude: it is already in the tables and would
    // otherwise count as an earlier use of its own invoice.
    return check.run(CheckContext{"acme", tx, tx.id, *conn});
  }

  void account(std::string_view id, std::string_view description, std::string_view type) {
    db_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', ?1, ?2, ?3)",
             {id, description, type});
  }

  // Revenue 8000 and the VAT account 1600 that the company's one VAT code pays to.
  void sales_accounts() {
    account("8000", "Omzet", "ProfitLoss");
    account("1600", "Af te dragen btw", "Balance");
    db_.exec("INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES "
             "('acme', 'H', 'Hoog', '1600')");
  }

  // The booking held by a hard approval request of the given status ("pending", "rejected").
  std::int64_t held(const Transaction& tx, std::string_view request) {
    // A held booking takes two changes: it is no longer posted, and a hard request with the given
    // status points at it. The request id is derived from the booking id, so two bookings do not
    // share one; holding the same booking again needs the old request deleted first. The id is
    // returned so that calls can be nested.
    db_.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = ?1", {tx.id});
    db_.exec("INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
             "status) VALUES (?1, 'acme', ?2, 'r1', 'hard', ?3)",
             {"q" + std::to_string(tx.id), tx.id, request});
    return tx.id;
  }

  testing::CompanyDatabase db_;
  // Raised before use, so the first booking of a test gets id 1 and later ones get higher ids in
  // the order they are stored, whatever their dates.
  std::int64_t last_id_ = 0;
};

// A parameter that is missing or holds another type gives a marker text instead of an exception,
// so the comparison fails with a readable value and the test goes on.
std::string text_param(const Warning& w, std::string_view name) {
  auto* v = w.params.find(name);
  return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<absent>";
}
// The same for numbers: -999 is a value no test expects.
std::int64_t int_param(const Warning& w, std::string_view name) {
  auto* v = w.params.find(name);
  return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -999;
}

// ------------------------------------------------------------------ frame

TEST(CheckFlagsText, ReadsSwitchTexts) {
  // For texts that are recognised the fallback is the opposite of the expected result, so a parser
  // that merely returned the fallback would fail. For the others the two are equal, which shows
  // that the Dutch "ja" and "nee" are not switch words: "nee" with fallback true stays true.
  struct Case {
    const char* text;
    bool fallback;
    bool expected;
  } cases[] = {
      {" TRUE ", false, true}, {"\tOn", false, true}, {"yes", false, true}, {"1", false, true},
      {"off", true, false},    {"NO ", true, false},  {"0", true, false},   {"False", true, false},
      {"ja", true, true},      {"nee", true, true},   {"", true, true},     {"  ", false, false},
      {"2", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_flag(c.text, c.fallback), c.expected) << '"' << c.text << '"';
}

// The views refer to what each check's name() returns. The tests use them within the same
// statement that creates the list, while the checks still exist.
std::vector<std::string_view> names(const std::vector<std::unique_ptr<Check>>& list) {
  std::vector<std::string_view> out;
  for (const auto& c : list) out.push_back(c->name());
  return out;
}

TEST(EnabledChecks, FollowTheSwitchesInRunningOrder) {
  EXPECT_EQ(names(enabled_checks({})),
            (std::vector<std::string_view>{"duplicate_invoice", "private_account",
                                           "vat_rate_consistency", "outlier_amount"}));
  // Only the master switch is named, so the four others keep their default of true; the list is
  // empty all the same.
  EXPECT_TRUE(enabled_checks({.enabled = false}).empty());
  EXPECT_EQ(names(enabled_checks({.private_account = false})),
            (std::vector<std::string_view>{"duplicate_invoice", "vat_rate_consistency",
                                           "outlier_amount"}));
}

TEST_F(BookingChecks, SwitchesComeFromTheCompanyThenDefault) {
  EXPECT_EQ(names(enabled_checks(load_flags(db_.pool(), "acme"))).size(), 4u)
      << "no settings anywhere: every check runs";
  db_.exec("INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie')");
  db_.exec("INSERT INTO settings (company_id, key, value) VALUES "
           "('default', 'checks_enabled', 'off'), "
           "('default', 'checks_outlier_amount_enabled', '0'), "
           "('acme', 'checks_outlier_amount_enabled', ' Yes ')");
  // Two levels are mixed here: "acme" has no master switch of its own and takes 'off' from
  // "default", while its own ' Yes ' is trimmed and lower-cased to on and beats the '0' of
  // "default".
  auto acme = load_flags(db_.pool(), "acme");
  EXPECT_FALSE(acme.enabled);
  EXPECT_TRUE(acme.outlier_amount) << "the company's own value wins over default's";
  EXPECT_FALSE(load_flags(db_.pool(), "other").outlier_amount);
  // The company's empty value is found first and ends the lookup; parse_flag does not recognise it
  // and gives the default, on. If an empty value were taken as missing, the 'off' of "default"
  // would apply and the result would be false.
  db_.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'checks_enabled', '')");
  EXPECT_TRUE(load_flags(db_.pool(), "acme").enabled) << "an empty value counts as on";
}

class Throwing final : public Check {
 public:
  std::string_view name() const override { return "throwing"; }
  std::vector<Warning> run(const CheckContext&) const override {
    throw std::runtime_error("boom");
  }
};
// Returns two findings, the second with ".2" after the key, so that a test can see the order
// within one check as well as between checks.
class Fixed final : public Check {
 public:
  explicit Fixed(std::string key) : key_(std::move(key)) {}
  std::string_view name() const override { return "fixed"; }
  std::vector<Warning> run(const CheckContext&) const override {
    return {{"fixed", Severity::Info, key_, {}}, {"fixed", Severity::Info, key_ + ".2", {}}};
  }

 private:
  std::string key_;
};

TEST_F(BookingChecks, RunAllKeepsCheckOrderAndSurvivesFailures) {
  auto tx = book("2024-05-01", "Priv\xc3\xa9 opname", {{"1000", "10", D, "R1", "INV-1"}});
  std::vector<std::unique_ptr<Check>> list;
  // The throwing check stands in the middle: "check.a" shows that findings gathered before the
  // failure are kept, "check.b" that the checks after it still run. The booking's content plays no
  // part, as these checks ignore the context.
  list.push_back(std::make_unique<Fixed>("check.a"));
  list.push_back(std::make_unique<Throwing>());
  list.push_back(std::make_unique<Fixed>("check.b"));
  auto conn = db_.pool().acquire();
  ASSERT_TRUE(conn);
  auto found = run_all(list, {"acme", tx, tx.id, *conn});
  std::vector<std::string> keys;
  for (const auto& w : found) keys.push_back(w.message_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"check.a", "check.a.2", "check.b", "check.b.2"}));
}

TEST_F(BookingChecks, FailingQueriesAreLoggedAndFindNothing) {
  // The capture has to exist before the checks run, or their warnings would not be in it.
  korvanta::testing::LogCapture log("korvanta::checks", spdlog::level::warn);
  // A booking every check would report, on a database whose tables the checks cannot read.
  for (int i = 0; i < 6; ++i)
    book("2024-0" + std::to_string(i + 1) + "-01", "x", {{"1600", "100", C, "R1", "INV-1"}});
  // The description holds both an explicit private word and a shopping word. The explicit one
  // takes precedence, so the private check gives one finding and not two.
  auto tx = book("2024-07-01", "Privé boodschappen", {{"1600", "5000", C, "R1", "INV-1"}});
  // The tables are renamed only after the bookings are stored, because book() needs them. From
  // here on queries that name them fail while the connection itself still works, which is the case
  // the checks must survive.
  db_.exec("ALTER TABLE transaction_lines RENAME TO lines_away");
  db_.exec("ALTER TABLE ledger_accounts RENAME TO accounts_away");
  auto conn = db_.pool().acquire();
  ASSERT_TRUE(conn);
  auto found = run_all(enabled_checks({}), {"acme", tx, tx.id, *conn});
  // Only the explicit private word, which needs no query, is reported.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message_key, "check.private_account.explicit");
  std::size_t skipped = 0;
  for (const auto& e : log.at(spdlog::level::warn))
    if (e.text.find("skipped a query") != std::string::npos)
      ++skipped;
  // duplicate invoice (its pair), private account (the accounts), VAT (the profit-and-loss
  // accounts, after which there is no revenue), outlier (its line)
  EXPECT_EQ(skipped, 4u);
}

TEST(WarningRecord, WritesItsMembersInOrder) {
  Warning w{"duplicate_invoice", Severity::Warning, "check.duplicate_invoice.match", {}};
  // Parameters are written in the order they are added, and the id list keeps its own order too: 3
  // before 1 is not sorted on the way.
  w.params.add("invoice_ref", std::string("INV-1"))
      .add("relation_id", std::string("R1"))
      .add("matches", std::vector<std::int64_t>{3, 1});
  const std::string text = json::to_text(w);
  EXPECT_EQ(text,
            R"({"check_name":"duplicate_invoice","severity":"warning",)"
            R"("message_key":"check.duplicate_invoice.match",)"
            R"("params":{"invoice_ref":"INV-1","relation_id":"R1","matches":[3,1]}})");
  // Reading the text back has to restore the type of each parameter as well, text as text and the
  // ids as a list of integers, or the comparison with the original would fail.
  auto back = json::read_whole<Warning>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
}

// ------------------------------------------------------------------ duplicate invoice

TEST_F(BookingChecks, DuplicateInvoiceWindowIsOneYearEachWay) {
  // The window is counted in days, not by calendar date. 29 February 2024 lies between 2023-07-01
  // and 2024-07-01, which makes 366 days and no match, while the same calendar date a year later
  // is 365 days away and does match.
  struct Case {
    const char* earlier;
    bool match;
  } cases[] = {
      {"2023-07-02", true},   // 365 days before 2024-07-01
      {"2023-07-01", false},  // 366 days before
      {"2025-07-01", true},   // 365 days after
      {"2025-07-02", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A relation per case keeps the bookings of earlier cases, which carry the same invoice
    // reference, from matching this one.
    const std::string rel = "R" + std::to_string(++n);
    // Earlier means stored earlier: in the last two cases its date lies after that of the booking
    // checked, as the window looks both ways.
    auto earlier = book(c.earlier, "x", {{"1600", "10", C, rel, "INV-1"}});
    auto tx = book("2024-07-01", "x", {{"1600", "10", C, rel, "INV-1"}});
    auto found = run(DuplicateInvoiceCheck(), tx);
    if (!c.match) {
      EXPECT_TRUE(found.empty()) << c.earlier;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.earlier;
    EXPECT_EQ(found[0].severity, Severity::Warning);
    EXPECT_EQ(found[0].message_key, "check.duplicate_invoice.match");
    EXPECT_EQ(text_param(found[0], "invoice_ref"), "INV-1");
    EXPECT_EQ(text_param(found[0], "relation_id"), rel);
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(*found[0].params.find("matches")),
              std::vector<std::int64_t>{earlier.id});
  }
}

TEST_F(BookingChecks, DuplicateInvoicePairsAreExactAndDistinct) {
  book("2024-01-10", "x", {{"1600", "10", C, "R1", "INV-1"}});
  book("2024-01-11", "x", {{"1600", "10", C, "R2", "inv-1"}});  // other relation
  const auto first = book("2024-02-01", "x", {{"1600", "10", C, "R9", "INV-9"}});
  EXPECT_TRUE(run(DuplicateInvoiceCheck(), first).empty()) << "a first use reports nothing";

  auto tx = book("2024-03-01", "x",
                 {{"1600", "10", C, "R1", "INV-1"},
                  {"1601", "10", C, "R1", "INV-1"},  // the same pair again: one finding
                  {"1602", "10", C, "R1", "inv-1"},  // case counts: a pair of its own, no match
                  {"1603", "10", C, std::nullopt, "INV-1"},
                  {"1604", "10", C, "R2", ""}});
  // Five lines give one finding. The first two share a pair, "inv-1" was used before only with R2,
  // the fourth line has no relation and the last has an empty reference.
  auto found = run(DuplicateInvoiceCheck(), tx);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(text_param(found[0], "invoice_ref"), "INV-1");
  EXPECT_EQ(text_param(found[0], "relation_id"), "R1");
}

TEST_F(BookingChecks, DuplicateInvoiceListsAtMostFiveOthers) {
  std::vector<std::int64_t> earlier;
  for (int i = 1; i <= 7; ++i)
    earlier.push_back(book("2024-01-0" + std::to_string(i), "x", {{"1600", "1", C, "R1", "A"}}).id);
  auto tx = book("2024-02-01", "x", {{"1600", "1", C, "R1", "A"}});
  auto found = run(DuplicateInvoiceCheck(), tx);
  ASSERT_EQ(found.size(), 1u);
  const auto& ids = std::get<std::vector<std::int64_t>>(*found[0].params.find("matches"));
  // Seven others exist, but the answer is capped at five. Four is accepted too, which leaves room
  // for a limit that counts the new booking before it is taken out of the list. Which of the seven
  // are listed is left open.
  EXPECT_GE(ids.size(), 4u);
  EXPECT_LE(ids.size(), 5u);
  for (auto id : ids) {
    EXPECT_NE(id, tx.id);
    EXPECT_NE(std::find(earlier.begin(), earlier.end(), id), earlier.end());
  }
}

// An earlier booking is a use of the invoice while it is posted or held by a hard request still
// pending, in a closed period too; a rejected one is none, and six of them, left out before the
// limit, take no place of the two that are.
TEST_F(BookingChecks, DuplicateInvoiceLeavesRejectedBookingsOut) {
  db_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
           "start_date, end_date, status) VALUES ('acme', 2024, 1, 'jan', '2024-01-01', "
           "'2024-01-31', 'Closed')");
  // The reference stands on a credit line of account 1600, the side on which a purchase invoice is
  // booked; on the debit side it would be a payment and not count as a use.
  const std::vector<LineSpec> purchase = {{"4000", "50", D}, {"1600", "50", C, "L1", "P-1"}};
  std::set<std::int64_t> uses;
  // The rejected bookings come first, with lower ids and earlier dates than the two that count. If
  // they were dropped only after the limit of five, they could fill the places and hide the real
  // uses.
  for (int day = 1; day <= 6; ++day)
    held(book("2024-01-0" + std::to_string(day), "afgekeurd", purchase), "rejected");
  uses.insert(held(book("2024-01-20", "wacht", purchase), "pending"));
  uses.insert(book("2024-01-21", "geboekt", purchase).id);

  auto found = run(DuplicateInvoiceCheck(), book("2024-02-01", "opnieuw", purchase));
  ASSERT_EQ(found.size(), 1u);
  const auto& ids = std::get<std::vector<std::int64_t>>(*found[0].params.find("matches"));
  // Compared as sets, since this test asks which bookings are listed and not in what order.
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()), uses);
}

// The checks that learn from a relation's history learn only from its business that stands: not
// from a rejected booking, nor from a year's carried balances (an opening entry, by its period or
// its journal, or a closing booking a closed year names); a booking held by a hard request still
// pending is history as a posted one is.
TEST_F(BookingChecks, HistoryChecksLearnOnlyFromBusinessThatStands) {
  account("4000", "Kosten", "ProfitLoss");
  sales_accounts();
  db_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
           "'BEGIN', 'Beginbalans', 'Opening')");
  // Five purchases and three sales are just enough history for the two checks: with four samples
  // or two earlier bookings they report nothing. The sales carry 21 VAT on 100 revenue, the
  // purchases 1000 each.
  std::vector<Transaction> history;
  for (int day = 1; day <= 5; ++day)
    history.push_back(book("2024-06-0" + std::to_string(day), "inkoop",
                           {{"4000", "1000", D, "L1"}, {"1000", "1000", C}}));
  for (int day = 1; day <= 3; ++day)
    history.push_back(book("2024-06-1" + std::to_string(day), "verkoop",
                           {{"1300", "121", D, "K1"}, {"8000", "100", C, "K1"}, {"1600", "21", C, "K1"}}));
  // The two bookings to be checked are outliers by design: 10 is far below a tenth of 1000, and 16
  // % against 21 % is a difference of exactly 5, which still warns. They are kept out of the
  // history list, so marking and resetting leave them alone.
  const auto small = book("2024-07-01", "inkoop", {{"4000", "10", D, "L1"}, {"1000", "10", C}});
  const auto low_vat = book("2024-07-01", "verkoop",
                            {{"1300", "116", D, "K1"}, {"8000", "100", C, "K1"}, {"1600", "16", C, "K1"}});

  struct Case {
    const char* what;
    std::function<void(const Transaction&)> mark;
    bool counts;
  };
  // Raised before each use, so the eight history bookings are named by closed years 2001 to 2008,
  // one each. Those are not the bookings' own year, 2024: what makes a booking a closing one is
  // that a closed year names its id.
  std::int64_t closed_year = 2000;
  const std::vector<Case> cases = {
      {"posted", [](const Transaction&) {}, true},
      {"held by a pending request", [&](const Transaction& tx) { held(tx, "pending"); }, true},
      {"rejected", [&](const Transaction& tx) { held(tx, "rejected"); }, false},
      {"in period 0",
       [&](const Transaction& tx) {
         db_.exec("UPDATE transactions SET period_number = 0 WHERE id = ?1", {tx.id});
       },
       false},
      {"in an opening journal",
       [&](const Transaction& tx) {
         db_.exec("UPDATE transactions SET journal_id = 'BEGIN' WHERE id = ?1", {tx.id});
       },
       false},
      {"a closing booking",
       [&](const Transaction& tx) {
         db_.exec("INSERT INTO closed_years (company_id, fiscal_year, closing_transaction_id) "
                  "VALUES ('acme', ?1, ?2)",
                  {++closed_year, tx.id});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every history booking back to posted, in its month and journal, no year closed.
    db_.exec("DELETE FROM approval_requests WHERE company_id = 'acme'");
    db_.exec("DELETE FROM closed_years WHERE company_id = 'acme'");
    // This undoes whatever the previous case changed. Without it marks would pile up, and a later
    // case could find nothing because of an earlier case's mark. A new kind of mark needs its
    // reset here too.
    for (const auto& tx : history)
      db_.exec("UPDATE transactions SET is_posted = 1, period_number = 6, journal_id = 'MEMO' "
               "WHERE id = ?1",
               {tx.id});
    // The mark goes on the whole history, so a case that does not count leaves both checks with no
    // history at all.
    for (const auto& tx : history) c.mark(tx);
    auto outlier = run(OutlierAmountCheck(), small);
    auto vat = run(VatRateConsistencyCheck(), low_vat);
    // An assertion and not an expectation, because the lines below read the first element.
    ASSERT_EQ(outlier.size(), c.counts ? 1u : 0u);
    ASSERT_EQ(vat.size(), c.counts ? 1u : 0u);
    if (!c.counts) continue;
    EXPECT_EQ(outlier[0].message_key, "check.outlier_amount.too_low");
    EXPECT_EQ(int_param(outlier[0], "samples"), 5);
    EXPECT_EQ(int_param(vat[0], "history_txs"), 3);
    EXPECT_EQ(int_param(vat[0], "history_pct"), 21);
  }
}

TEST_F(BookingChecks, DuplicateInvoiceCountsOnlyInvoices) {
  // A sale debits the customer's receivable (130%), a purchase credits the supplier's payable
  // (160%); the payment, a part payment and the credit note of the reference stand on the other
  // side and are none, neither as the booking checked nor as an earlier match.
  const auto sale = book("2024-03-01", "factuur", {{"1300", "121", D, "K1", "F-1"}, {"8000", "121", C}});
  const auto purchase =
      book("2024-03-01", "inkoop", {{"4000", "50", D}, {"1600", "50", C, "L1", "P-1"}});
  struct Case {
    const char* what;
    std::vector<LineSpec> lines;
    std::vector<std::int64_t> matches;  // empty: no finding
  } cases[] = {
      {"payment", {{"1100", "121", D}, {"1300", "121", C, "K1", "F-1"}}, {}},
      {"part payment", {{"1100", "21", D}, {"1300", "21", C, "K1", "F-1"}}, {}},
      {"credit note", {{"8000", "121", D}, {"1300", "121", C, "K1", "F-1"}}, {}},
      {"purchase paid", {{"1600", "50", D, "L1", "P-1"}, {"1100", "50", C}}, {}},
      {"sale again", {{"1300", "121", D, "K1", "F-1"}, {"8000", "121", C}}, {sale.id}},
      {"purchase again", {{"4000", "50", D}, {"1600", "50", C, "L1", "P-1"}}, {purchase.id}},
  };
  // The order of the cases matters, as each one stays stored. By the time "sale again" runs, the
  // payment, the part payment and the credit note with F-1 are in the database, yet only the first
  // sale is listed; the same goes for the paid purchase and P-1.
  for (const auto& c : cases) {
    auto found = run(DuplicateInvoiceCheck(), book("2024-03-10", c.what, c.lines));
    if (c.matches.empty()) {
      EXPECT_TRUE(found.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(*found[0].params.find("matches")), c.matches)
        << c.what;
  }

  // The company's own pattern decides what a debtors account is.
  db_.exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', "
           "'debtor_account_pattern', '14_0')");
  // The underscore stands for one character, as in SQL LIKE, so 1410 fits the pattern 14_0. This
  // is the first use of F-2 and finds nothing; the booking after it must find this one.
  const auto own = book("2024-04-01", "factuur", {{"1410", "10", D, "K2", "F-2"}, {"8000", "10", C}});
  EXPECT_TRUE(run(DuplicateInvoiceCheck(), own).empty());
  auto again = run(DuplicateInvoiceCheck(),
                   book("2024-04-02", "factuur", {{"1410", "10", D, "K2", "F-2"}, {"8000", "10", C}}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(*again[0].params.find("matches")),
            std::vector<std::int64_t>{own.id});
  // F-1 was used before on 1300, so under the default pattern this booking would be reported. That
  // it is not shows that the company's pattern replaces the default and is not added to it.
  EXPECT_TRUE(run(DuplicateInvoiceCheck(),
                  book("2024-04-03", "factuur", {{"1300", "10", D, "K1", "F-1"}, {"8000", "10", C}}))
                  .empty())
      << "130% is no longer a debtors account";
}

// ------------------------------------------------------------------ private account

TEST_F(BookingChecks, PrivateAccountKeywordsInTheDescription) {
  // The accented letters are written as UTF-8 bytes. A hex escape takes in any hex digits that
  // follow it, so a letter from a to f directly after one would change the byte; the texts here
  // continue with a space, another letter or the end of the string.
  struct Case {
    const char* description;
    std::vector<std::pair<std::string, std::string>> expected;  // message key suffix, param
  } cases[] = {
      {"Priv\xc3\xa9 opname Lidl", {{"explicit", "priv\xc3\xa9"}}},
      {"PRIV\xc3\x89STORTING", {{"explicit", "priv\xc3\xa9"}}},  // Unicode lower-casing
      {"Private dinner", {{"explicit", "private"}}},
      {"Personal", {{"explicit", "personal"}}},
      {"Boodschappen Jumbo", {{"suspicious_category", "boodschappen"}}},
      {"Hotel Zara", {{"suspicious_category", "zara"}}},  // list order, not text order
      {"Dinerbon", {{"suspicious_category", "diner"}}},
      {"H&M jassen", {{"suspicious_category", "h&m"}}},
      {"Kantoorartikelen", {}},
      {"", {}},
  };
  // The account gets a neutral name, so a finding in this test can come only from the description.
  account("4000", "Kantoorkosten", "ProfitLoss");
  for (const auto& c : cases) {
    auto tx = book("2024-05-01", c.description, {{"4000", "10", D}, {"1000", "10", C}});
    auto found = run(PrivateAccountCheck(), tx);
    ASSERT_EQ(found.size(), c.expected.size()) << c.description;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto& [suffix, value] = c.expected[i];
      EXPECT_EQ(found[i].message_key, "check.private_account." + suffix);
      if (suffix == "explicit") {
        EXPECT_EQ(found[i].severity, Severity::Critical);
        EXPECT_EQ(text_param(found[i], "keyword"), value);
      } else {
        EXPECT_EQ(found[i].severity, Severity::Warning);
        EXPECT_EQ(text_param(found[i], "category"), value);
      }
    }
  }
}

TEST_F(BookingChecks, PrivateAccountNamedAccounts) {
  account("1800", "Priv\xc3\xa9-opnamen", "Balance");
  account("4000", "Kantoorkosten", "ProfitLoss");
  // The company's booking uses account 1000 too, but "acme" has no such account stored. A lookup
  // that forgot the company would find this private-sounding name and give a second finding.
  db_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('other', '1000', 'Private account of another company', 'Balance')");

  auto neutral = book("2024-05-01", "Opname", {{"1800", "5", D}, {"1800", "5", D},
                                               {"1000", "10", C}});
  auto found = run(PrivateAccountCheck(), neutral);
  ASSERT_EQ(found.size(), 1u) << "two lines on one account give one finding";
  EXPECT_EQ(found[0].severity, Severity::Info);
  EXPECT_EQ(found[0].message_key, "check.private_account.account_named_private");
  EXPECT_EQ(text_param(found[0], "account_id"), "1800");
  EXPECT_EQ(text_param(found[0], "account_description"), "Priv\xc3\xa9-opnamen");

  auto shop = book("2024-05-01", "Supermarkt", {{"1800", "10", D}, {"4000", "10", C}});
  found = run(PrivateAccountCheck(), shop);
  ASSERT_EQ(found.size(), 2u);
  // The account finding comes before the description's category, and unlike an explicit word it
  // does not suppress it.
  EXPECT_EQ(found[0].message_key, "check.private_account.account_named_private");
  EXPECT_EQ(found[1].message_key, "check.private_account.suspicious_category");
  EXPECT_EQ(text_param(found[1], "category"), "supermarkt");
}

// ------------------------------------------------------------------ VAT-rate consistency

TEST_F(BookingChecks, VatRateConsistencyComparesWithTheRelationsHistory) {
  sales_accounts();
  account("1300", "Debiteuren", "Balance");

  struct Sale {
    const char* day;
    const char* revenue;
    const char* vat;
    bool vat_line_has_relation = true;
  };
  // The percentages are chosen on the edge. History 20.5 becomes 21, and 21 less 16 is 5, a
  // warning; rounded to even it would be 20 and a difference of 4, none. A current 20.5 becomes
  // 20, and 25 less 20 is 5; rounded up it would be 21 and no warning. In the window case,
  // counting the two 0 % bookings would give 63 on 500 instead of 21 %.
  struct Case {
    const char* name;
    std::vector<Sale> history;
    Sale booking;
    std::optional<std::array<std::int64_t, 3>> expected;  // current, history, transactions
  } cases[] = {
      {"16 against 21: a difference of exactly 5",
       {{"2024-06-01", "100", "21"}, {"2024-06-02", "100", "21"}, {"2024-06-03", "100", "21"}},
       {"2024-07-01", "100", "16"},
       std::array<std::int64_t, 3>{16, 21, 3}},
      {"17 against 21",
       {{"2024-06-01", "100", "21"}, {"2024-06-02", "100", "21"}, {"2024-06-03", "100", "21"}},
       {"2024-07-01", "100", "17"},
       std::nullopt},
      {"two earlier bookings are too few",
       {{"2024-06-01", "100", "21"}, {"2024-06-02", "100", "21"}},
       {"2024-07-01", "100", "9"},
       std::nullopt},
      {"the window runs from 180 days to 1 day before",
       {{"2024-01-02", "100", "0"},  // 181 days before: outside
        {"2024-01-03", "100", "21"},
        {"2024-06-30", "100", "21"},
        {"2024-06-30", "100", "21"},
        {"2024-07-01", "100", "0"}},  // the same day: outside
       {"2024-07-01", "100", "9"},
       std::array<std::int64_t, 3>{9, 21, 3}},
      {"history 20.5 rounds away from zero to 21",
       {{"2024-06-01", "100", "20.5"}, {"2024-06-02", "100", "20.5"}, {"2024-06-03", "100", "20.5"}},
       {"2024-07-01", "100", "16"},
       std::array<std::int64_t, 3>{16, 21, 3}},
      {"current 20.5 rounds to even, 20",
       {{"2024-06-01", "100", "25"}, {"2024-06-02", "100", "25"}, {"2024-06-03", "100", "25"}},
       {"2024-07-01", "100", "20.5"},
       std::array<std::int64_t, 3>{20, 25, 3}},
      // The relation on the revenue line only, as the quick booking books a sale: the VAT
      // lines of those bookings count all the same, on both sides.
      {"history VAT lines without the relation count as the booking's VAT",
       {{"2024-06-01", "100", "21", false}, {"2024-06-02", "100", "21", false},
        {"2024-06-03", "100", "21", false}},
       {"2024-07-01", "100", "21", false},
       std::nullopt},
      {"a real change still warns when the relation is on the revenue line only",
       {{"2024-06-01", "100", "21", false}, {"2024-06-02", "100", "21", false},
        {"2024-06-03", "100", "21", false}},
       {"2024-07-01", "100", "9", false},
       std::array<std::int64_t, 3>{9, 21, 3}},
      // 14.5 % exactly rounds to 15, a difference of 5; summed as floating point it is
      // 14.4999… and no warning.
      {"the history is summed exactly",
       {{"2024-06-01", "50", "14.5"}, {"2024-06-02", "25", "0"}, {"2024-06-03", "25", "0"}},
       {"2024-07-01", "100", "10"},
       std::array<std::int64_t, 3>{10, 15, 3}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string rel = "R" + std::to_string(++n);
    // The share is the VAT amount over the revenue, 21 on 100 being 21 %. The receivable line is 0
    // because its amount plays no part; it is there to carry the relation first. The flag decides
    // whether the VAT line names the relation as well.
    auto sale = [&](const Sale& s) {
      return book(s.day, "Verkoop",
                  {{"1300", "0", D, rel},
                   {"8000", s.revenue, C, rel},
                   {"1600", s.vat, C, s.vat_line_has_relation ? std::optional(rel) : std::nullopt}});
    };
    for (const auto& h : c.history) sale(h);
    // The booking is stored only now, after its history, and is then checked as the newest one.
    auto found = run(VatRateConsistencyCheck(), sale(c.booking));
    if (!c.expected) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].message_key, "check.vat_rate_consistency.diff");
    EXPECT_EQ(text_param(found[0], "relation_id"), rel) << c.name;
    EXPECT_EQ(int_param(found[0], "current_pct"), (*c.expected)[0]) << c.name;
    EXPECT_EQ(int_param(found[0], "history_pct"), (*c.expected)[1]) << c.name;
    EXPECT_EQ(int_param(found[0], "history_txs"), (*c.expected)[2]) << c.name;
  }
}

TEST_F(BookingChecks, VatRateConsistencyNeedsARelationFirstAndRevenue) {
  sales_accounts();
  account("4000", "Inkoop", "ProfitLoss");
  // Three bookings at 21 %, the least history that is compared, so in the cases below a missing
  // finding is not due to too few of them.
  for (const char* day : {"2024-06-01", "2024-06-02", "2024-06-03"})
    book(day, "Verkoop", {{"8000", "100", C, "R1"}, {"1600", "21", C, "R1"}});

  // The first relation found decides, even when it is empty.
  auto empty_first = book("2024-07-01", "x", {{"1300", "100", D, ""}, {"8000", "100", C, "R1"}});
  // The first line's relation is present but empty. It is taken as the booking's relation and ends
  // the search, so R1 on the revenue line is not tried.
  EXPECT_TRUE(run(VatRateConsistencyCheck(), empty_first).empty());
  // A purchase on the debit side has no revenue.
  auto purchase = book("2024-07-01", "x", {{"4000", "100", D, "R1"}, {"1600", "9", C, "R1"}});
  EXPECT_TRUE(run(VatRateConsistencyCheck(), purchase).empty());
  // With a relation on a later line only, the comparison is made.
  auto later = book("2024-07-01", "x", {{"1300", "100", D}, {"8000", "100", C, "R1"}});
  // This booking has no VAT line, so its share is 0 % against the history's 21 %. The bookings of
  // the two cases above do not disturb it, as they share its date and the window ends the day
  // before.
  EXPECT_EQ(run(VatRateConsistencyCheck(), later).size(), 1u);
}

// ------------------------------------------------------------------ outlier amount

TEST_F(BookingChecks, OutlierAmountAgainstTheMedian) {
  // The limits are ten times and a tenth of the median, both included: 400 against 40 is too high,
  // 10 against 100 too low, 999 against 100 neither. The proposal moves the decimal point one
  // place: 1400 gives 140, 10 gives 100, and 12.25 gives 1.225, rounded to 1.22. With six samples
  // the fourth in order, 40, is the median.
  struct Case {
    const char* name;
    std::vector<std::string> history;  // debit amounts on 4000 for the relation
    const char* amount;
    const char* key;  // nullptr: no finding
    const char* median = "";
    std::int64_t samples = 0;
    const char* suggested = "";
  } cases[] = {
      {"ten times and more", {"100", "110", "120", "130", "140"}, "1400", "too_high", "120", 5,
       "140"},
      {"four samples are too few", {"100", "110", "120", "130"}, "1400", nullptr},
      {"a zero sample does not count", {"0", "100", "110", "120", "130"}, "1400", nullptr},
      {"an even count takes the upper middle", {"10", "20", "30", "40", "50", "60"}, "400",
       "too_high", "40", 6, "40"},
      {"exactly a tenth", {"100", "100", "100", "100", "100"}, "10", "too_low", "100", 5, "100"},
      {"9.99 times", {"100", "100", "100", "100", "100"}, "999", nullptr},
      {"stored decimals kept, proposal rounded half to even",
       {"1.00", "1.00", "1.00", "1.00", "1.00"}, "12.25", "too_high", "1.00", 5, "1.22"},
  };
  account("4000", "Kosten", "ProfitLoss");
  int n = 0;
  for (const auto& c : cases) {
    const std::string rel = "R" + std::to_string(++n);
    // One sample a month from January on. At most six fit: a seventh would be dated 15 July, after
    // the booking checked, and would not count as history.
    for (std::size_t i = 0; i < c.history.size(); ++i)
      book("2024-0" + std::to_string(i + 1) + "-15", "x",
           {{"4000", c.history[i], D, rel}, {"1000", c.history[i], C}});
    // The balancing line has the same amount but no relation, so it is not checked and one finding
    // remains.
    auto tx = book("2024-07-01", "x", {{"4000", c.amount, D, rel}, {"1000", c.amount, C}});
    auto found = run(OutlierAmountCheck(), tx);
    if (!c.key) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].message_key, std::string("check.outlier_amount.") + c.key) << c.name;
    EXPECT_EQ(text_param(found[0], "account_id"), "4000");
    EXPECT_EQ(text_param(found[0], "relation_id"), rel);
    // Amount and median are compared as text, so the number of decimals counts: a median of 1.00
    // must not come back as 1.
    EXPECT_EQ(text_param(found[0], "amount"), c.amount) << c.name;
    EXPECT_EQ(text_param(found[0], "median"), c.median) << c.name;
    EXPECT_EQ(int_param(found[0], "samples"), c.samples) << c.name;
    EXPECT_EQ(text_param(found[0], "suggested_amount"), c.suggested) << c.name;
  }
}

TEST_F(BookingChecks, OutlierAmountHistoryIsSameAccountRelationSideWithinAYear) {
  account("4000", "Kosten", "ProfitLoss");
  account("4001", "Andere kosten", "ProfitLoss");
  // Four samples that count: 365 days before, and three more.
  for (const char* day : {"2023-07-02", "2024-02-01", "2024-03-01", "2024-06-30"})
    book(day, "x", {{"4000", "100", D, "R1"}});
  // None of these count: too early, the booking's own day, other side, account, relation.
  book("2023-07-01", "x", {{"4000", "100", D, "R1"}});
  book("2024-07-01", "x", {{"4000", "100", D, "R1"}});
  book("2024-04-01", "x", {{"4000", "100", C, "R1"}});
  book("2024-04-01", "x", {{"4001", "100", D, "R1"}});
  book("2024-04-01", "x", {{"4000", "100", D, "R2"}});
  // The amount is exactly ten times the usual 100, enough for a finding as soon as there are five
  // samples. Only four count, so if just one of the bookings left out were let in, this would
  // report.
  auto tx = book("2024-07-01", "x", {{"4000", "1000", D, "R1"}, {"1000", "1000", C}});
  EXPECT_TRUE(run(OutlierAmountCheck(), tx).empty());

  // Nothing else changes, so the findings below are due to this sample alone.
  book("2024-05-01", "x", {{"4000", "100", D, "R1"}});  // the fifth sample
  // Two eligible outliers give two findings in line order; no relation or amount 0: skipped.
  auto two = book("2024-07-01", "x",
                  {{"4000", "1000", D, "R1"}, {"4000", "5", D, "R1"}, {"4000", "0", D, "R1"},
                   {"4000", "1", D}, {"1000", "1006", C}});
  // With a median of 100, the line of 1000 is too high and the line of 5 too low. The lines of 0
  // and of 1 would be too low as well, but the first has no amount to compare and the second no
  // relation.
  auto found = run(OutlierAmountCheck(), two);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message_key, "check.outlier_amount.too_high");
  EXPECT_EQ(found[1].message_key, "check.outlier_amount.too_low");
  // Ten times the 5 that was booked, not the median of 100.
  EXPECT_EQ(text_param(found[1], "suggested_amount"), "50");
}

}  // namespace
}  // namespace korvanta::checks
