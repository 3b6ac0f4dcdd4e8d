// The VAT routes over real HTTP on a real database: the return worksheet through the built-in
// and a company's own box mapping, saving the mapping, the ICP listing and its CSV file read
// back by Python's csv module, VAT codes with their rate periods and the effective rate, and
// the filed status of returns with who may mark it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/database.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Runs the Python oracle with fixed arguments; answers what it printed.
std::string oracle(const std::vector<std::string>& args) {
  // The command goes through the shell, with the script path and the arguments each in single
  // quotes. Blanks and semicolons thus reach the script untouched, but an argument must not hold a
  // single quote itself, since that would end the quoting early.
  std::string cmd = "/usr/bin/python3 '" +
                    (testing::source_dir() / "tests/tools/vat_oracle.py").string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start python3");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // popen succeeds as soon as a shell runs, so a missing interpreter or a Python exception shows
  // up only here, as a nonzero wait status. Without this check a crashed script would hand its
  // partial output to the caller as an answer.
  if (::pclose(p) != 0) throw std::runtime_error("the oracle failed: " + cmd);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The texts are added by the Python script and its printed answer becomes a double once, here.
// Adding 0.1 and 0.2 as doubles gives 0.30000000000000004, not the double nearest 0.3, and
// expect_numbers compares exactly, so the expected value must not come from C++ addition.
double decimal_sum(const std::vector<std::string>& amounts) {
  std::vector<std::string> args{"sum"};
  args.insert(args.end(), amounts.begin(), amounts.end());
  return std::stod(oracle(args));
}

// One line of a seeded booking, filled by position: account, side ("Debit" or "Credit"), amount,
// base amount, relation. Amounts stay decimal texts so that no double comes between the test and
// the database. To give a relation without a base amount, std::nullopt has to stand in the fourth
// place.
struct Line {
  std::string account, side, amount;
  // When present, this amount is counted in place of amount: a credit of 120.00 with base 100.00
  // adds 100 to its box, and a line without a base adds its amount.
  std::optional<std::string> base_amount = std::nullopt;
  // The id of a relation, which the ICP listing groups by. It need not exist: the ICP test books
  // on "ghost" to get a warning for it.
  std::optional<std::string> relation = std::nullopt;
};

// The 23 numeric members of the worksheet in the order the answer must write them. expect_numbers
// walks this list in step with the answer, so a new or moved box has to change here too, along
// with the count of 24, which includes kor_enabled.
const std::vector<std::string> kNumbers = {
    "r1a_rev", "r1a_vat", "r1b_rev", "r1b_vat", "r1e_rev", "r2a_rev", "r2a_vat", "r3a_rev",
    "r3b_rev", "r3c_vat", "r3d_vat", "r4a_rev", "r4a_vat", "r4b_rev", "r4b_vat", "r5b_vat",
    "r5d_kor", "r5ef",    "r5a",     "r5c",     "r5g",     "rc",      "afdracht"};

// The common fixture. GoogleTest builds a new object for each test, so every test starts with its
// own server member, callers and counters, and may drop tables or change default settings without
// disturbing another test.
class VatRoutes : public ::testing::Test {
 protected:
  // Companies come first, then the users placed in them, then their logins. The callers differ in
  // what they may do: boek_ changes A's VAT data, klant_ reads A, admin_ administers A, root_
  // belongs to default and is used for the companies made along the way, mix_ and key_ cover the
  // mixed cases.
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    admin_ = server_.login(server_.add_user("admin_a", "A", "Admin"));
    root_ = server_.login(server_.add_user("root", "default", "Admin"));
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    // Holds ledger.manage in B only, and is a client of A.
    const std::string mix = server_.add_user("mix", "B", "Boekhouder");
    // The group's id is looked up by name, because ids are given out by the database. If A had no
    // group Klant, the SELECT would yield no row and the statement would insert nothing without an
    // error.
    server_.exec(
        "INSERT INTO user_groups (company_id, user_id, group_id) "
        "SELECT 'A', ?1, id FROM groups WHERE company_id = 'A' AND name = 'Klant'",
        {mix});
    // Membership of the company is a row apart from the group. With it, mix_ is refused in A with
    // 400 for the missing permission, not with the 403 that boek_ gets in B, where he has no
    // membership.
    server_.exec("INSERT INTO user_companies (user_id, company_id) VALUES (?1, 'A')", {mix});
    // The login follows both inserts, so the session starts when the user's groups and companies
    // are complete.
    mix_ = server_.login(mix);
    // An API key counts as its user in its key's company; that user's group may manage here.
    key_ = server_.api_key(server_.add_user("shop", "A", "Api"), "A");
    // The grant is for the Api group of A alone. The tests rely on that: key_ saves a mapping in A
    // and gets 403 for the same save in B.
    server_.exec(
        "INSERT INTO group_permissions (company_id, group_id, permission_key) "
        "SELECT 'A', id, 'ledger.manage' FROM groups WHERE company_id = 'A' AND name = 'Api'");
  }

  // Stores a booking as the booking service leaves it.
  void book(const std::string& company, int fiscal_year, int period, const std::vector<Line>& lines,
            bool posted = true) {
    // Dated in its own period (the calendar's: these companies' years start in January).
    const int month = std::clamp(period, 1, 12);
    // The id comes from one counter for all companies, so two bookings of a test never share one.
    // The row is seeded directly and not posted through a route, which lets tests store what they
    // need: held bookings, bookings that do not balance, and relations that do not exist.
    testing::SeedBooking b{.company = company, .id = ++next_id_,
                           .date = fmt::format("{}-{:02}-15", fiscal_year, month),
                           .description = "test", .period = period, .fiscal_year = fiscal_year,
                           .posted = posted};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation, .base_amount = l.base_amount,
                         .description = "r"});
    testing::seed_booking(server_.pool(), b);
  }

  // Asks as root_, who may read the companies made by add_company. The status check is an EXPECT
  // because ASSERT cannot be used in a method that returns a value. The result is an ordered_json,
  // which keeps the members in the order they were sent, as expect_numbers needs.
  json worksheet(const std::string& company, int year, int from, int to) {
    RawResponse r = server_.get("/api/v1/vat/ob-worksheet?company_id=" + company +
                                    "&fiscal_year=" + std::to_string(year) +
                                    "&from_period=" + std::to_string(from) +
                                    "&to_period=" + std::to_string(to),
                                root_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }

  // The company is sent twice, in the query and in the body, and they are the same unless
  // query_company is given. The refusal table sets them apart: with A in the query and B in the
  // body, boek_ must get 403, so the company in the body is the one that is judged.
  RawResponse save_mapping(const std::string& company, const std::string& rubriek,
                           const std::vector<std::string>& accounts, const Caller& caller,
                           const std::string& description = "", std::string query_company = "") {
    if (query_company.empty()) query_company = company;
    return server_.post(
        "/api/v1/vat/ob-mapping?company_id=" + query_company,
        json{{"company_id", company}, {"rubriek", rubriek}, {"account_ids", accounts},
             {"description", description}}
            .dump(),
        caller);
  }

  // Suits a query whose first column is one number, such as COUNT(*) or an id; the status test
  // reads a row's id with it.
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // The first column of the first row; none without a row or for NULL.
  std::optional<std::string> text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_optional(sql, params);
    // A query that fails throws, while no row and NULL both give nullopt. A misspelled table can
    // therefore not pass for "nothing stored" in a check such as EXPECT_FALSE(stored(...)).
    if (!row) throw std::runtime_error(row.error().text());
    if (!*row) return std::nullopt;
    auto value = (*row)->opt_text(0);
    if (!value) throw std::runtime_error(value.error().text());
    return *value;
  }

  // Gives W1, W2 and so on. A table-driven test takes a new company per case, so that the
  // bookings, mapping rows and settings of one case do not add to the numbers of the next.
  std::string add_company() {
    const std::string id = "W" + std::to_string(++next_company_);
    server_.add_company(id, id);
    return id;
  }

  TestServer server_;
  Caller admin_, root_, boek_, klant_, mix_, key_;
  // Raised before use, so the first booking has id 1. It is shared by all companies of the test.
  std::int64_t next_id_ = 0;
  int next_company_ = 0;
};

// Every number of the answer against the expected ones (absent: 0).
void expect_numbers(const json& got, const std::map<std::string, double>& want,
                    const std::string& what) {
  // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
  // next check. Keys in want must be spelled as in kNumbers, since any other key is never looked
  // up and would go unnoticed.
  ASSERT_EQ(got.size(), 24u) << what;
  std::size_t i = 0;
  // The loop stops after the 23 numbers and so leaves out the 24th member, a boolean that
  // get<double> is not meant for.
  for (auto it = got.begin(); it != got.end() && i < kNumbers.size(); ++it, ++i) {
    ASSERT_EQ(it.key(), kNumbers[i]) << what << ": member order";
    auto w = want.find(kNumbers[i]);
    // The comparison is exact, without a tolerance. The values that a double cannot hold exactly
    // must come out as the same double, for example 1000.555 as the one nearest to that decimal.
    EXPECT_EQ(it.value().get<double>(), w == want.end() ? 0.0 : w->second)
        << what << ": " << kNumbers[i];
  }
  EXPECT_EQ(std::prev(got.end()).key(), "kor_enabled");
}

// Each case books into a fresh company without mapping rows, so the built-in mapping applies, and
// compares all boxes at once. A booking that leaks into a wrong box fails the case even if its own
// box is right.
TEST_F(VatRoutes, WorksheetWithTheBuiltInMapping) {
  struct Case {
    std::string what;
    std::vector<std::vector<Line>> bookings;  // posted, period 2 of 2024
    std::map<std::string, double> want;
    // The text stored as the setting, compared literally: "true" switches the scheme on and "1"
    // does not. Empty means that no row is inserted at all, which is a different case from an
    // empty value.
    std::string kor = "";  // kor_enabled setting; empty: none
    // The periods asked for, both ends included. The ordinary bookings lie in period 2, inside 1
    // to 3; the case with from 3 and to 1 expects zeros, not an error and not swapped ends.
    int from = 1, to = 3;
    // Lines booked in period 2 but not posted, so they would be counted if the worksheet ignored
    // the posted flag.
    std::vector<Line> held = {};
    // Posted lines just past the default range of 1 to 3; they would count if the upper end were
    // ignored.
    std::vector<Line> in_period_4 = {};
  };
  const double cents = decimal_sum({"0.10", "0.20"});
  // The derived boxes follow from the others: r5c is r5a less r5b, and r5g is r5c less the KOR
  // amount plus the estimate. A sale with 21 VAT gives 21, 21, 21; a purchase gives r5c and r5g of
  // -21; KOR 50 alone gives r5g -50, an estimate of 30 gives 30. In the settlement case the debits
  // of 21 and 5 on 15020 leave r1a_vat at 21, while 15690 gives afdracht -21 and 15620 gives rc
  // -5.
  std::vector<Case> cases = {
      {"sale", {{{"80002", "Credit", "100.00"}, {"15020", "Credit", "21.00"},
                 {"13000", "Debit", "121.00"}}},
       {{"r1a_rev", 100}, {"r1a_vat", 21}, {"r5a", 21}, {"r5c", 21}, {"r5g", 21}}},
      {"purchase: input VAT is debit-positive",
       {{{"15220", "Debit", "21.00"}, {"4000", "Debit", "100.00"}, {"16000", "Credit", "121.00"}}},
       {{"r5b_vat", 21}, {"r5c", -21}, {"r5g", -21}}},
      {"a debit on a revenue account lowers its box",
       {{{"80002", "Debit", "10.00"}, {"13000", "Credit", "10.00"}}},
       {{"r1a_rev", -10}}},
      {"a settlement booking stays out of every box, its own lines count in full",
       {{{"80002", "Credit", "100.00"}, {"15020", "Credit", "21.00"}, {"13000", "Debit", "121.00"}},
        {{"15020", "Debit", "21.00"}, {"15690", "Credit", "21.00"}},
        {{"15020", "Debit", "5.00"}, {"15620", "Credit", "5.00"}}},
       {{"r1a_rev", 100}, {"r1a_vat", 21}, {"r5a", 21}, {"r5c", 21}, {"r5g", 21},
        {"afdracht", -21}, {"rc", -5}}},
      {"held and out-of-range bookings count nowhere",
       {},
       {},
       "",
       1,
       3,
       {{"80002", "Credit", "100.00"}, {"15690", "Debit", "100.00"}},
       {{"80002", "Credit", "7.00"}, {"15620", "Debit", "7.00"}}},
      {"from after to selects nothing",
       {{{"80002", "Credit", "100.00"}, {"13000", "Debit", "100.00"}}}, {}, "", 3, 1},
      {"the base amount counts, else the amount",
       {{{"80002", "Credit", "120.00", "100.00"}, {"80002", "Credit", "1.00"},
         {"13000", "Debit", "101.00"}}},
       {{"r1a_rev", 101}}},
      {"KOR on only for the exact text true",
       {{{"15255", "Credit", "50.00"}, {"13000", "Debit", "50.00"}}},
       {{"r5d_kor", 50}, {"r5g", -50}},
       "true"},
      {"KOR setting 1 is off", {{{"15255", "Credit", "50.00"}, {"13000", "Debit", "50.00"}}}, {},
       "1"},
      {"estimate box is debit-positive", {{{"15550", "Debit", "30.00"}, {"1000", "Credit", "30.00"}}},
       {{"r5ef", 30}, {"r5g", 30}}},
      {"80003 and 80004 stand under two keys",
       {{{"80003", "Credit", "1000.00"}, {"80004", "Credit", "10.00"}, {"13000", "Debit", "1010.00"}}},
       {{"r1e_rev", 1010}, {"r3a_rev", 1000}, {"r3b_rev", 10}}},
      {"exact decimals, nothing rounded",
       {{{"80002", "Credit", "0.10"}, {"80002", "Credit", "0.20"}, {"80001", "Credit", "1000.555"},
         {"13000", "Debit", "1000.855"}}},
       {{"r1a_rev", cents}, {"r1b_rev", decimal_sum({"1000.555"})}}},
  };
  for (const auto& c : cases) {
    const std::string company = add_company();
    for (const auto& b : c.bookings) book(company, 2024, 2, b);
    // The false at the end stores the booking as held; with the default it would be posted and
    // counted.
    if (!c.held.empty()) book(company, 2024, 2, c.held, false);
    if (!c.in_period_4.empty()) book(company, 2024, 4, c.in_period_4);
    // Every case also gets a sale of 999.00 in the same period of the year before. No case expects
    // it, so a worksheet that forgets to filter on the fiscal year fails throughout the table.
    book(company, 2023, 2, {{"80002", "Credit", "999.00"}, {"13000", "Debit", "999.00"}});
    if (!c.kor.empty())
      server_.exec("INSERT INTO settings (company_id, key, value) VALUES (?1, 'kor_enabled', ?2)",
                   {company, c.kor});
    json got = worksheet(company, 2024, c.from, c.to);
    expect_numbers(got, c.want, c.what);
    // The flag is checked apart from the numbers: without KOR the box r5d_kor must be 0 even when
    // its account holds 50.00, and the flag must say false as well.
    EXPECT_EQ(got.at("kor_enabled").get<bool>(), c.kor == "true") << c.what;
  }
  // The exact sums are written as the shortest text of their double.
  const std::string company = add_company();
  book(company, 2024, 1, {{"80002", "Credit", "1000.555"}, {"13000", "Debit", "1000.555"}});
  RawResponse r = server_.get(
      "/api/v1/vat/ob-worksheet?company_id=" + company + "&fiscal_year=2024&from_period=1&to_period=1",
      root_);
  // The raw body is searched because parsing would hide how the number was written:
  // 1000.5549999999999 and 1000.555 are different texts, and a reader could show either. The comma
  // after it proves that the number ends there.
  EXPECT_NE(r.body.find("\"r1a_rev\":1000.555,"), std::string::npos) << r.body;
  // The closing brace in the searched text shows that kor_enabled is the last member of the body.
  EXPECT_NE(r.body.find("\"kor_enabled\":false}"), std::string::npos) << r.body;
}

// The first mapping row a company has switches the built-in mapping off for that company as a
// whole; it is not filled in box by box. The parts of this test take that from a single key up to
// complete mappings of reverse-charged purchases.
TEST_F(VatRoutes, WorksheetWithTheCompanysOwnMapping) {
  // Credits are 100 + 21 and debits 3 + 118, so the booking balances at 121. It has a line on
  // 15620, which the built-in mapping takes as rc; that turns the whole sale into a settlement
  // booking there.
  const std::vector<Line> sale = {{"80002", "Credit", "100.00"}, {"15020", "Credit", "21.00"},
                                  {"15620", "Debit", "3.00"}, {"13000", "Debit", "118.00"}};
  // Only rc: no built-in box applies, rc still counts.
  const std::string only_rc = add_company();
  book(only_rc, 2024, 1, sale);
  ASSERT_EQ(save_mapping(only_rc, "rc", {"15620"}, root_).status, 200);
  // 15620 is debited for 3.00, hence rc 3. The revenue and VAT lines count nowhere, as no saved
  // key names 80002 or 15020.
  expect_numbers(worksheet(only_rc, 2024, 1, 12), {{"rc", 3}}, "only rc");

  // Rows under a key outside the catalogue (stored before such keys were refused) still make the
  // mapping the company's own: every member 0; without them the built-in mapping is back.
  const std::string other = add_company();
  book(other, 2024, 1, sale);
  // The rows go in by SQL because the route refuses such a key with 400. They name the accounts of
  // the sale's revenue and VAT lines, so a fallback to the built-in mapping would show in the
  // result.
  server_.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES "
               "(?1, 'eigen', '80002'), (?1, 'eigen', '15020')",
               {other});
  expect_numbers(worksheet(other, 2024, 1, 12), {}, "key outside the catalogue");
  // With no rows left the company has no mapping of its own, so the same booking is now judged by
  // the built-in one.
  server_.exec("DELETE FROM ob_rubriek_mapping WHERE company_id = ?1", {other});
  // 15620 is built-in rc: the sale is a settlement booking and counts only in rc.
  expect_numbers(worksheet(other, 2024, 1, 12), {{"rc", 3}}, "back to the built-in mapping");

  // Purchases from abroad with the VAT reverse-charged to us: the base is what was bought
  // (debit-positive), the VAT is due in 4a/4b and so in 5a, and deductible in 5b.
  //   outside the EU: 100.00 + 21 % = 21.00; inside: 400.00 + 21 % = 84.00, less a 50.00 credit
  //   note with 10.50 VAT: 4b 350, 73.50. 5a = 21 + 73.50 = 94.50 = 5b; 5c = 5g = 0.
  const std::string abroad = add_company();
  book(abroad, 2024, 1, {{"4060", "Debit", "100.00"}, {"1600", "Credit", "100.00"},
                         {"1520", "Debit", "21.00"}, {"1530", "Credit", "21.00"}});
  book(abroad, 2024, 2, {{"4050", "Debit", "400.00"}, {"1600", "Credit", "400.00"},
                         {"1520", "Debit", "84.00"}, {"1563", "Credit", "84.00"}});
  book(abroad, 2024, 3, {{"4050", "Credit", "50.00"}, {"1600", "Debit", "50.00"},
                         {"1520", "Credit", "10.50"}, {"1563", "Debit", "10.50"}});
  // Mapping keys and worksheet members are named differently: what is saved under r4a_revenue
  // comes back as r4a_rev. The loop saves each key in a call of its own, and a save leaves the
  // rows of the other keys alone.
  for (const auto& [key, account] : std::vector<std::pair<std::string, std::string>>{
           {"r4a_revenue", "4060"}, {"r4a_vat", "1530"}, {"r4b_revenue", "4050"},
           {"r4b_vat", "1563"}, {"r5b_vat", "1520"}})
    ASSERT_EQ(save_mapping(abroad, key, {account}, root_).status, 200) << key;
  // r5c and r5g are left out of the expected map, which means they must be 0: the 94.50 due and
  // the 94.50 deductible cancel out.
  expect_numbers(worksheet(abroad, 2024, 1, 12),
                 {{"r4a_rev", 100}, {"r4a_vat", 21}, {"r4b_rev", 350}, {"r4b_vat", 73.5},
                  {"r5b_vat", 94.5}, {"r5a", 94.5}},
                 "purchases from abroad");
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES (?1, 'kor_enabled', 'true')",
               {abroad});
  // The company has its own mapping, so the built-in KOR account does not apply and r5d_kor needs
  // an account too. The credit of 4.50 on 1599 then gives r5d_kor 4.5, and r5g becomes 0 - 4.5 =
  // -4.5.
  ASSERT_EQ(save_mapping(abroad, "r5d_kor", {"1599"}, root_).status, 200);
  book(abroad, 2024, 3, {{"1599", "Credit", "4.50"}, {"8000", "Debit", "4.50"}});
  expect_numbers(worksheet(abroad, 2024, 1, 12),
                 {{"r4a_rev", 100}, {"r4a_vat", 21}, {"r4b_rev", 350}, {"r4b_vat", 73.5},
                  {"r5b_vat", 94.5}, {"r5a", 94.5}, {"r5d_kor", 4.5}, {"r5g", -4.5}},
                 "purchases from abroad with KOR");

  // Subcontracting under the domestic reverse charge: the work bought is 2a's amount
  // (debit-positive), its VAT due in 2a and deductible in 5b. An exempt sale is mapped under
  // exempt_revenue and counts in no box.
  //   5 000.00 + 21 % = 1 050.00; 5a = 1 050 = 5b; exempt care 800.00 nowhere.
  const std::string domestic = add_company();
  book(domestic, 2024, 1, {{"4100", "Debit", "5000.00"}, {"1600", "Credit", "5000.00"},
                           {"1520", "Debit", "1050.00"}, {"1562", "Credit", "1050.00"}});
  // The exempt sale is mapped, so its zero in every box comes from the key exempt_revenue and not
  // from an account that was forgotten.
  book(domestic, 2024, 1, {{"8300", "Credit", "800.00"}, {"13000", "Debit", "800.00"}});
  for (const auto& [key, account] : std::vector<std::pair<std::string, std::string>>{
           {"r2a_revenue", "4100"}, {"r2a_vat", "1562"}, {"r5b_vat", "1520"},
           {"exempt_revenue", "8300"}})
    ASSERT_EQ(save_mapping(domestic, key, {account}, root_).status, 200) << key;
  expect_numbers(worksheet(domestic, 2024, 1, 12),
                 {{"r2a_rev", 5000}, {"r2a_vat", 1050}, {"r5b_vat", 1050}, {"r5a", 1050}},
                 "domestic reverse charge and an exempt sale");

  // The company's own keys: several accounts in one box, one account in two boxes.
  const std::string own = add_company();
  // 8100 and 8200 together make r1a_rev 40 + 60 = 100. 8200 is also mapped to r1b_revenue, so its
  // 60 appears there a second time; an account is not used up by the first box that names it.
  book(own, 2024, 1, {{"8100", "Credit", "40.00"}, {"8200", "Credit", "60.00"},
                      {"1500", "Credit", "21.00"}, {"13000", "Debit", "121.00"}});
  ASSERT_EQ(save_mapping(own, "r1a_revenue", {"8100", "8200"}, root_).status, 200);
  ASSERT_EQ(save_mapping(own, "r1b_revenue", {"8200"}, root_).status, 200);
  ASSERT_EQ(save_mapping(own, "r1a_vat", {"1500"}, root_).status, 200);
  expect_numbers(worksheet(own, 2024, 1, 12),
                 {{"r1a_rev", 100}, {"r1b_rev", 60}, {"r1a_vat", 21}, {"r5a", 21}, {"r5c", 21},
                  {"r5g", 21}},
                 "own mapping");
  // Another company's mapping is not this one's.
  const std::string plain = add_company();
  // 8100 was mapped by the company before this one, and the built-in mapping does not know it. A
  // lookup that forgot the company would give r1a_rev 40 here.
  book(plain, 2024, 1, {{"8100", "Credit", "40.00"}, {"13000", "Debit", "40.00"}});
  expect_numbers(worksheet(plain, 2024, 1, 12), {}, "no rows of its own");
}

TEST_F(VatRoutes, WorksheetRefusesUnreadableQueries) {
  // The three queries are a missing parameter, a value that is no number and a parameter given
  // twice. They are refused while the query string is read, so the answer is plain text with a
  // fixed beginning and not JSON with an error_key.
  for (std::string q : {"fiscal_year=2024&from_period=1", "fiscal_year=x&from_period=1&to_period=2",
                        "fiscal_year=2024&from_period=1&to_period=2&to_period=3"}) {
    RawResponse r = server_.get("/api/v1/vat/ob-worksheet?company_id=A&" + q, admin_);
    EXPECT_EQ(r.status, 400) << q;
    // rfind with position 0 can match at the start of the body only, so this tests the prefix and
    // leaves the reader's own wording after it free.
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
  }
  // A mapping that cannot be read fails the request; the built-in mapping is no stand-in for it.
  server_.exec("DROP TABLE ob_rubriek_mapping");
  RawResponse r = server_.get(
      "/api/v1/vat/ob-worksheet?company_id=A&fiscal_year=2024&from_period=1&to_period=3", admin_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(json::parse(r.body).at("error_key"), "error.storage");
}

// The steps build on one another in company A: each save changes the list that the next comparison
// expects, so moving or adding a save means updating the bodies further down.
TEST_F(VatRoutes, MappingSaveGetAndRefusals) {
  RawResponse empty = server_.get("/api/v1/vat/ob-mapping?company_id=A", klant_);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"items":[]})");

  // The accounts are sent in falling order to show that the listing sorts them: it gives 15020
  // before 15021. The answer counts the accounts stored.
  RawResponse saved = save_mapping("A", "r1a_vat", {"15021", "15020"}, boek_, "Hoog tarief");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, R"({"status":"saved","rubriek":"r1a_vat","accounts":2})");
  // A key outside the catalogue is refused, and nothing is stored or removed for it.
  for (std::string key : {"", "eigen", "R1A_VAT", "r1a_vat ", "r4c_vat", "r5ef"}) {
    // Keys are compared exactly, with case and trailing blank. r5ef is a number of the worksheet
    // but still not a key that can be mapped. The listing further down has just the two valid
    // keys, which shows that none of these six stored its account 9.
    RawResponse r = save_mapping("A", key, {"9"}, boek_);
    EXPECT_EQ(r.status, 400) << key;
    EXPECT_EQ(json::parse(r.body).at("error_key"), "error.validation") << key;
  }
  // Saved without words of its own, a mapping is listed with the box's.
  ASSERT_EQ(save_mapping("A", "r4b_vat", {"15630"}, boek_).status, 200);
  EXPECT_EQ(server_.get("/api/v1/vat/ob-mapping?company_id=A", klant_).body,
            R"({"items":[{"rubriek":"r1a_vat","account_ids":["15020","15021"],"description":"Hoog tarief"},)"
            R"({"rubriek":"r4b_vat","account_ids":["15630"],)"
            R"("description":"4b Omzetbelasting over leveringen/diensten uit landen binnen de EU"}]})");

  // A save replaces the key's rows; an empty list removes the key.
  ASSERT_EQ(save_mapping("A", "r1a_vat", {"15030"}, boek_, "Nieuw").status, 200);
  // With no account the key vanishes from the list altogether; it does not stay behind with an
  // empty account_ids.
  ASSERT_EQ(save_mapping("A", "r4b_vat", {}, boek_).status, 200);
  EXPECT_EQ(server_.get("/api/v1/vat/ob-mapping?company_id=A", klant_).body,
            R"({"items":[{"rubriek":"r1a_vat","account_ids":["15030"],"description":"Nieuw"}]})");

  // An account given twice: 409, and the key keeps the rows it had.
  RawResponse twice = save_mapping("A", "r1a_vat", {"15040", "15040"}, boek_);
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(json::parse(twice.body).at("error_key"), "error.already_exists");
  EXPECT_EQ(server_.get("/api/v1/vat/ob-mapping?company_id=A", klant_).body,
            R"({"items":[{"rubriek":"r1a_vat","account_ids":["15030"],"description":"Nieuw"}]})");

  // Rows of one key with different descriptions: the smallest account's.
  server_.exec("INSERT INTO ob_rubriek_mapping VALUES ('A', 'r1a_vat', '15000', 'Eerste')");
  EXPECT_EQ(json::parse(server_.get("/api/v1/vat/ob-mapping?company_id=A", klant_).body)
                .at("items")[0]
                .at("description"),
            "Eerste");

  struct Refusal {
    std::string what;
    Caller caller;
    std::string company;
    int status;
    std::string key;
  };
  // Three kinds of refusal are kept apart: a member of the company without the permission gets 400
  // with permission_denied, someone outside the company gets 403 with access_denied, and a company
  // that does not exist gives 400 with invalid_company_id.
  for (const auto& c : std::vector<Refusal>{
           {"client", klant_, "A", 400, "error.permission_denied"},
           {"ledger.manage in another company only", mix_, "A", 400, "error.permission_denied"},
           {"bookkeeper of A in B", boek_, "B", 403, "error.access_denied"},
           {"API key of A in B", key_, "B", 403, "error.access_denied"},
           {"company that does not exist", root_, "nope", 400, "error.invalid_company_id"},
       }) {
    // The query names A in all rows, which boek_ and key_ may use. Their 403 can therefore come
    // only from the B in the body.
    RawResponse r = save_mapping(c.company, "r1a_vat", {"1"}, c.caller, "", "A");
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << c.what;
  }
  // The counterpart of the refusals: the same key that was turned away in B may save in A through
  // the group permission given in SetUp.
  EXPECT_EQ(save_mapping("A", "r5b_vat", {"15220"}, key_).status, 200);
}

// Eight saves of the same key run at once. A save that is not atomic could delete before another
// inserts and leave the accounts of two lists side by side; the test accepts whichever save came
// last, as long as its list is whole.
TEST_F(VatRoutes, ConcurrentMappingSavesLeaveOneList) {
  std::vector<std::vector<std::string>> lists;
  for (int i = 0; i < 8; ++i) {
    std::vector<std::string> l;
    // List 0 is 0 to 4, list 1 is 100 to 104, up to 700 to 704, so no account is in two lists and
    // a mixture shows. Inside a list all texts have the same length and rise, so they already
    // stand in the order in which the route lists them and can be compared directly.
    for (int j = 0; j < 5; ++j) l.push_back(std::to_string(i * 100 + j));
    lists.push_back(l);
  }
  // Sized before the threads start, so that each thread writes an element of its own. Growing the
  // vector inside the threads would need a lock.
  std::vector<int> statuses(lists.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < lists.size(); ++i)
    threads.emplace_back([&, i] {
      // The thread just stores the status and the main thread does the checking after the join.
      // The index is captured by value, because the loop variable moves on while the thread runs.
      statuses[i] = save_mapping("A", "r1a_revenue", lists[i], boek_).status;
    });
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  json items = json::parse(server_.get("/api/v1/vat/ob-mapping?company_id=A", boek_).body)["items"];
  // Item 0 is read on the next line, so the test stops here if the list is empty or has more than
  // one key.
  ASSERT_EQ(items.size(), 1u);
  auto got = items[0]["account_ids"].get<std::vector<std::string>>();
  // The account list must equal one of the eight complete lists. Which one is left open, as the
  // order of the saves is not fixed.
  EXPECT_NE(std::find(lists.begin(), lists.end(), got), lists.end())
      << "the rows mix several saves: " << items.dump();
}

// Adds what the ICP listing reads, relations and account settings, for company A, and two ways to
// fetch a quarter: as JSON and as the CSV file read back by Python. Both read as klant_, which
// shows that reading needs no permission to change the ledger.
class IcpRoutes : public VatRoutes {
 protected:
  // Country and number are stored as given, with odd case, blanks or nothing, since how the
  // listing copes with them is what the test is about.
  void relation(const std::string& id, const std::string& name, const std::string& country,
                std::optional<std::string> vat) {
    server_.exec(
        "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
        "VALUES ('A', ?1, ?2, ?3, ?4)",
        {id, name, country, vat});
  }
  void setting(const std::string& key, const std::string& value) {
    // Replaces a value that is already there, so a test can set the same key again and default
    // settings or earlier calls do not cause a conflict.
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('A', ?1, ?2)",
                 {key, value});
  }
  json listing(int year, int quarter) {
    RawResponse r = server_.get("/api/v1/vat/icp?company_id=A&year=" + std::to_string(year) +
                                    "&quarter=" + std::to_string(quarter),
                                klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // The CSV as Python's csv module reads it.
  json csv(int year, int quarter, RawResponse* raw = nullptr) {
    // The file is parsed by another implementation of CSV, so that a quoting mistake cannot be
    // repeated in the check. raw, when given, gets the response itself for checks on headers and
    // exact bytes, which parsing would lose.
    RawResponse r = server_.get("/api/v1/vat/icp/csv?company_id=A&year=" + std::to_string(year) +
                                    "&quarter=" + std::to_string(quarter),
                                klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    const auto path = dir_.path() / "icp.csv";
    // Binary mode keeps the line ends as they were sent, which the check for crlf depends on. The
    // stream is a temporary and is closed at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(path, std::ios::binary) << r.body;
    if (raw) *raw = r;
    return json::parse(oracle({"csv", path.string()}));
  }
  testing::TempDir dir_;
};

// One booking holds a line for each situation the listing has to tell apart; bookings that are
// held, in another quarter or in another year surround it. The JSON listing and the CSV file are
// then compared whole.
TEST_F(IcpRoutes, ListingWarningsAndCsv) {
  // Blanks around an account and empty items are dropped, so this reads as 80003 and 80004.
  setting("icp_goods_accounts", " 80003 , ,80004 ");
  // 80004 is in both lists. The 20.00 booked on it for Hellas must appear once, as goods, and not
  // in the services column too.
  setting("icp_services_accounts", "80005,80004");
  // Country and number are brought to their standard form for the listing: "at" becomes AT, and
  // "atu 1234 5678" becomes ATU12345678.
  relation("at", "Wiener GmbH", "at", "atu 1234 5678");
  // Greek VAT numbers begin with EL although the country code is GR. GR123 therefore gives a
  // warning that expects EL, but its 50.00 stays in the listing; EL999 of the next relation passes
  // without one.
  relation("gr", "Athena", "GR", "GR123");
  relation("el", "Hellas", "GR", "EL999");
  // The relations nl, us and de_blank appear neither as items nor as warnings: the listing leaves
  // out the home country, a country outside the EU, and " DE", which with its leading blank is not
  // read as DE.
  relation("nl", "Bakker NL", "NL", "NL1");
  relation("us", "Yankee", "US", "US1");
  relation("de_blank", "Blank", " DE", "DE1");
  relation("novat", "Geen nummer", "FR", "");
  relation("nocountry", "Leeg", "", "X");
  // One credit and one debit of 100.00 cancel out and the relation is left out. Compare tiny
  // below, whose 0.004 is written as 0.00 but is listed all the same: the exact sum decides, not
  // the written one.
  relation("cancel", "Nul", "BE", "BE1");
  relation("semi", "Bakker; \"Zonen\"", "BE", "BE2");
  relation("tiny", "alpha", "DE", "DE3");
  relation("zeta", "Zeta", "DE", "DE4");
  // Amounts are cut to cents toward zero, not rounded: 10.129 becomes 10.12 and -0.555 becomes
  // -0.55. Credits add and debits subtract, and a base amount goes before the amount, so semi has
  // 250.00 - 1234.50 = -984.50 and its 500.00 is not used. The two lines of novat give two
  // warnings.
  const std::vector<Line> q3 = {
      {"80003", "Credit", "1000.00", std::nullopt, "at"},
      {"80005", "Credit", "10.129", std::nullopt, "at"},
      {"80003", "Credit", "50.00", std::nullopt, "gr"},
      {"80004", "Credit", "20.00", std::nullopt, "el"},  // in both settings: goods
      {"80003", "Credit", "5.00", std::nullopt, "nl"},
      {"80003", "Credit", "5.00", std::nullopt, "us"},
      {"80003", "Credit", "5.00", std::nullopt, "de_blank"},
      {"80003", "Credit", "5.00", std::nullopt, "novat"},
      {"80003", "Credit", "6.00", std::nullopt, "novat"},
      {"80003", "Credit", "5.00", std::nullopt, "nocountry"},
      {"80003", "Credit", "5.00", std::nullopt, "ghost"},
      {"80003", "Credit", "5.00"},
      {"80003", "Credit", "100.00", std::nullopt, "cancel"},
      {"80003", "Debit", "100.00", std::nullopt, "cancel"},
      {"80003", "Credit", "250.00", std::nullopt, "semi"},
      {"80003", "Debit", "500.00", "1234.50", "semi"},
      {"80003", "Credit", "0.004", std::nullopt, "tiny"},
      {"80005", "Debit", "0.555", std::nullopt, "zeta"},
      {"13000", "Debit", "0.00"},
  };
  // Period 8 is booked in August, inside the third quarter. Each of the bookings that follow puts
  // 999.00 on the same account and relation, so one wrongly included would show in the goods
  // amount of at.
  book("A", 2024, 8, q3);
  book("A", 2024, 7, {{"80003", "Credit", "999.00", std::nullopt, "at"}}, false);  // held
  book("A", 2024, 6, {{"80003", "Credit", "999.00", std::nullopt, "at"}});         // quarter 2
  book("A", 2023, 8, {{"80003", "Credit", "999.00", std::nullopt, "at"}});

  json l = listing(2024, 3);
  EXPECT_EQ(l.at("period_from"), "2024-07-01");
  EXPECT_EQ(l.at("period_to"), "2024-09-30");
  // Items are sorted by country and then by name, the names in byte order: capitals come before
  // small letters, so Zeta stands above alpha. A sort without regard to case would turn these two
  // around.
  const json want_items = json::parse(R"([
    {"relation_id":"at","relation_name":"Wiener GmbH","country_code":"AT","vat_number":"ATU12345678",
     "amount_goods":"1000.00","amount_services":"10.12","total":"1010.12"},
    {"relation_id":"semi","relation_name":"Bakker; \"Zonen\"","country_code":"BE","vat_number":"BE2",
     "amount_goods":"-984.50","amount_services":"0.00","total":"-984.50"},
    {"relation_id":"zeta","relation_name":"Zeta","country_code":"DE","vat_number":"DE4",
     "amount_goods":"0.00","amount_services":"-0.55","total":"-0.55"},
    {"relation_id":"tiny","relation_name":"alpha","country_code":"DE","vat_number":"DE3",
     "amount_goods":"0.00","amount_services":"0.00","total":"0.00"},
    {"relation_id":"gr","relation_name":"Athena","country_code":"GR","vat_number":"GR123",
     "amount_goods":"50.00","amount_services":"0.00","total":"50.00"},
    {"relation_id":"el","relation_name":"Hellas","country_code":"GR","vat_number":"EL999",
     "amount_goods":"20.00","amount_services":"0.00","total":"20.00"}])");
  EXPECT_EQ(l.at("items"), want_items) << l.at("items").dump(1);
  // Warnings in the order of the lines; the database's order is the insert order here.
  std::multiset<std::string> warnings;
  for (const auto& w : l.at("warnings")) warnings.insert(w.dump());
  // A multiset ignores the order but keeps duplicates, so the two equal warnings for novat must
  // both be there. The last warning names the account, as a line without a relation has no
  // relation to point to.
  EXPECT_EQ(warnings, (std::multiset<std::string>{
                          R"({"relation_id":"gr","issue":"vat_prefix_mismatch","expected":"EL","got":"GR123"})",
                          R"({"relation_id":"novat","issue":"missing_vat_number"})",
                          R"({"relation_id":"novat","issue":"missing_vat_number"})",
                          R"({"relation_id":"nocountry","issue":"missing_country"})",
                          R"({"relation_id":"ghost","issue":"missing_country"})",
                          R"({"account_id":"80003","issue":"no_relation"})"}));
  EXPECT_EQ(l.at("total_goods"), "85.50");  // the sum of the written amounts
  // Goods are 1000.00 - 984.50 + 50.00 + 20.00 = 85.50, services 10.12 - 0.55 = 9.57, together
  // 95.07. The column totals thus agree with what a reader gets by adding up the printed rows.
  EXPECT_EQ(l.at("total_services"), "9.57");
  EXPECT_EQ(l.at("grand_total"), "95.07");

  RawResponse raw;
  // The file must have the same relations and order as the listing, with decimal commas and
  // without thousands points, plus a header and a TOTAAL row.
  json file = csv(2024, 3, &raw);
  EXPECT_EQ(raw.get("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(raw.get("content-disposition"), "attachment; filename=\"icp-2024-Q3.csv\"");
  EXPECT_FALSE(file.at("bom").get<bool>());
  EXPECT_FALSE(file.at("crlf").get<bool>());
  const json want_rows = json::parse(R"J([
    ["Land","BTW-nummer","Relatie","Leveringen (EUR)","Diensten (EUR)","Totaal (EUR)"],
    ["AT","ATU12345678","Wiener GmbH","1000,00","10,12","1010,12"],
    ["BE","BE2","Bakker, \"Zonen\"","-984,50","0,00","-984,50"],
    ["DE","DE4","Zeta","0,00","-0,55","-0,55"],
    ["DE","DE3","alpha","0,00","0,00","0,00"],
    ["GR","GR123","Athena","50,00","0,00","50,00"],
    ["GR","EL999","Hellas","20,00","0,00","20,00"],
    ["TOTAAL","","","85,50","9,57","95,07"]])J");
  EXPECT_EQ(file.at("rows"), want_rows) << file.dump(1);
  // The semicolon in the name has become a comma, because the semicolon separates the fields. The
  // field is quoted and its own quotes are doubled; the parsed rows alone would not show which
  // quoting was used.
  EXPECT_NE(raw.body.find(";\"Bakker, \"\"Zonen\"\"\";"), std::string::npos) << raw.body;

  // Quarter 2 and a year without bookings.
  json q2 = listing(2024, 2);
  EXPECT_EQ(q2.at("period_from"), "2024-04-01");
  EXPECT_EQ(q2.at("period_to"), "2024-06-30");
  // The 999.00 of period 6, which had to stay out of quarter 3, is the one item of quarter 2.
  EXPECT_EQ(q2.at("items").size(), 1u);
  // A negative year is no error: the dates are built with the year as it is, without padding, and
  // no booking matches.
  json none = listing(-7, 4);
  EXPECT_EQ(none.at("period_to"), "-7-12-31");
  EXPECT_TRUE(none.at("items").empty() && none.at("warnings").empty());
}

// Follows one quarter while the account settings change, from no setting at all to a default to
// the company's own empty lists, and ends with the quarters that are refused.
TEST_F(IcpRoutes, SettingsAndRefusals) {
  relation("at", "Wiener", "AT", "ATU1");
  // 80003 carries 1.00 and 80009 carries 2.00, so the totals tell which of the two accounts was
  // read.
  book("A", 2024, 1, {{"80003", "Credit", "1.00", std::nullopt, "at"},
                      {"80009", "Credit", "2.00", std::nullopt, "at"}});
  // No value for the company nor default: 80003 alone.
  server_.exec("DELETE FROM settings WHERE key IN ('icp_goods_accounts', 'icp_services_accounts')");
  EXPECT_EQ(listing(2024, 1).at("grand_total"), "1.00");
  // Default's value holds for a company without its own.
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', "
               "'icp_services_accounts', ' 80009')");
  EXPECT_EQ(listing(2024, 1).at("total_services"), "2.00");
  // Both lists empty: nothing read, empty listing, a file of header and TOTAAL only.
  setting("icp_goods_accounts", "");
  setting("icp_services_accounts", " , ");
  json empty = listing(2024, 1);
  EXPECT_TRUE(empty.at("items").empty());
  EXPECT_EQ(empty.at("total_goods"), "0.00");
  RawResponse raw;
  csv(2024, 1, &raw);
  EXPECT_EQ(raw.body,
            "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n"
            "TOTAAL;;;0,00;0,00;0,00\n");

  for (std::string path : {"/api/v1/vat/icp", "/api/v1/vat/icp/csv"})
    for (int q : {0, 5}) {
      // 0 and 5 are the nearest values on both sides of the valid range 1 to 4. The error gives
      // the quarter back as text, and the CSV route answers with the same JSON error as the
      // listing.
      RawResponse r = server_.get(path + "?company_id=A&year=2024&quarter=" + std::to_string(q),
                                  klant_);
      EXPECT_EQ(r.status, 400) << path;
      json e = json::parse(r.body);
      EXPECT_EQ(e.at("error_key"), "error.invalid_quarter");
      EXPECT_EQ(e.at("error_params").at("quarter"), std::to_string(q));
    }
  EXPECT_EQ(server_.get("/api/v1/vat/icp?company_id=A&year=2024&quarter=256", klant_).status, 400);
}

// Walks through creating, listing, updating and refusing VAT codes in A. The rate is a decimal
// text throughout, and the tests on it show which spellings survive storage.
TEST_F(VatRoutes, VatCodes) {
  // The rate is a json value so that a test can send a text or a number. Without a claim account
  // the member is left out of the body altogether and not sent as null.
  auto code = [](const std::string& company, const std::string& id, json rate,
                 std::optional<std::string> claim = "1510") {
    json b = {{"company_id", company}, {"id", id}, {"description", "BTW " + id},
              {"rate", rate}, {"to_pay_account_id", "1500"}};
    if (claim) b["to_claim_account_id"] = *claim;
    return b.dump();
  };
  EXPECT_EQ(server_.get("/api/v1/vat/codes?company_id=A", klant_).body, "[]");
  // The listing below shows what is stored: 9.00 keeps its two decimals, 2.1e1 is written out as
  // 21, and 0 stays 0.
  for (auto [id, rate] : std::vector<std::pair<std::string, std::string>>{
           {"9", "9.00"}, {"10", "2.1e1"}, {"0", "0"}}) {
    RawResponse r = server_.post("/api/v1/vat/codes?company_id=A", code("A", id, rate), boek_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"created","id":")" + id + "\"}");
  }
  // Written under the company the guard resolved, never the body's raw text.
  ASSERT_EQ(server_.post("/api/v1/vat/codes?company_id=A", code(" A ", "21", "21"), boek_).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes WHERE company_id = ' A '"), 0);

  // The second body has rate 99. The listing after it still shows 9.00, so a create with a known
  // id does not overwrite the code.
  RawResponse dup = server_.post("/api/v1/vat/codes?company_id=A", code("A", "9", "99"), boek_);
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(json::parse(dup.body).at("error_key"), "error.already_exists");
  // Ids are ordered as text: 0, 10, 21, 9. Comparing the whole body also fixes the order of the
  // members.
  EXPECT_EQ(server_.get("/api/v1/vat/codes?company_id=A", klant_).body,
            R"([{"company_id":"A","id":"0","description":"BTW 0","rate":"0","to_pay_account_id":"1500","to_claim_account_id":"1510"},)"
            R"({"company_id":"A","id":"10","description":"BTW 10","rate":"21","to_pay_account_id":"1500","to_claim_account_id":"1510"},)"
            R"({"company_id":"A","id":"21","description":"BTW 21","rate":"21","to_pay_account_id":"1500","to_claim_account_id":"1510"},)"
            R"({"company_id":"A","id":"9","description":"BTW 9","rate":"9.00","to_pay_account_id":"1500","to_claim_account_id":"1510"}])");

  // An update without the claim account clears it; an unknown id creates nothing.
  RawResponse upd = server_.request("PUT", "/api/v1/vat/codes/update?company_id=A",
                                    boek_, code("A", "9", "9.5", std::nullopt));
  EXPECT_EQ(upd.body, R"({"status":"updated"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes WHERE company_id = 'A' AND id = '9' "
                          "AND rate = '9.5' AND to_claim_account_id IS NULL"),
            1);
  // The status is 200 for an unknown id too, so the count after it is what shows that no row 77
  // was made.
  EXPECT_EQ(server_.request("PUT", "/api/v1/vat/codes/update?company_id=A", boek_, code("A", "77", "1")).status,
            200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes WHERE id = '77'"), 0);

  // A rate sent as a number is refused by the body reader, before the guards.
  RawResponse number = server_.post("/api/v1/vat/codes?company_id=A", code("A", "5", 5), klant_);
  EXPECT_EQ(number.status, 422);
  EXPECT_EQ(number.body.rfind("Failed to deserialize the JSON body into the target type: ", 0), 0u);

  struct Refusal {
    std::string what;
    std::string method, target, body;
    Caller caller;
    int status;
    std::string key;
  };
  // The targets name A throughout. For a create it is the company in the body that decides: B
  // gives 403 to boek_, and "nope" gives 400 even to root_. The delete has no body and goes by its
  // query.
  for (const auto& c : std::vector<Refusal>{
           {"client creates", "POST", "/api/v1/vat/codes?company_id=A", code("A", "5", "5"), klant_, 400,
            "error.permission_denied"},
           {"other company's bookkeeper deletes", "DELETE",
            "/api/v1/vat/codes/delete?company_id=A&id=9", "", mix_, 400, "error.permission_denied"},
           {"bookkeeper creates in B", "POST", "/api/v1/vat/codes?company_id=A", code("B", "5", "5"), boek_, 403,
            "error.access_denied"},
           {"company that does not exist", "POST", "/api/v1/vat/codes?company_id=A",
            code("nope", "5", "5"), root_, 400, "error.invalid_company_id"},
           {"delete without id", "DELETE", "/api/v1/vat/codes/delete?company_id=A", "", boek_, 404,
            "error.not_found"},
       }) {
    RawResponse r = server_.request(c.method, c.target, c.caller, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << c.what;
  }
  // A missing id is treated as an empty one: the error names the entity and an id of "" where a
  // refused query would give plain text.
  json nf = json::parse(
      server_.request("DELETE", "/api/v1/vat/codes/delete?company_id=A", boek_).body);
  EXPECT_EQ(nf.at("error_params"), (json{{"entity", "VatCode"}, {"id", ""}}));
}

// A code has a rate of its own and may have dated periods. The effective rate comes from the
// period that covers the date and has the latest start; when none covers it, the code's own rate
// is given as the fallback.
TEST_F(VatRoutes, RatePeriodsAndTheEffectiveRate) {
  // The code's rate is written 21.00 and the period that starts in 2012 has 21.0, so the text in
  // an answer tells from which of the two it came.
  ASSERT_EQ(server_.post("/api/v1/vat/codes?company_id=A",
                         R"({"company_id":"A","id":"H","description":"Hoog","rate":"21.00"})",
                         boek_).status,
            200);
  ASSERT_EQ(server_.post("/api/v1/vat/codes?company_id=A",
                         R"({"company_id":"A","id":"L","description":"Laag","rate":"9"})", boek_)
                .status,
            200);
  // Posts one period. Without an end the member valid_to is left out, which makes the period
  // open-ended; the effective rate then shows valid_to as null.
  auto period = [&](const std::string& code, const std::string& rate, const std::string& from,
                    std::optional<std::string> to) {
    json b = {{"company_id", "A"}, {"vat_code_id", code}, {"rate", rate}, {"valid_from", from}};
    if (to) b["valid_to"] = *to;
    return server_.post("/api/v1/vat/rates?company_id=A", b.dump(), boek_);
  };
  ASSERT_EQ(period("H", "19", "2001-01-01", "2012-09-30").body, R"({"status":"saved"})");
  ASSERT_EQ(period("H", "21.0", "2012-10-01", std::nullopt).status, 200);
  ASSERT_EQ(period("H", "22", "2020-01-01", "2020-06-30").status, 200);  // overlaps: later wins
  ASSERT_EQ(period("H", "50", "2030-01-01", "2029-01-01").status, 200);  // never covers a date

  struct Case {
    std::string code, date;
    int status;
    std::string body;
  };
  // The first and the last day belong to the period, so 2012-09-30 still gives 19. On 2020-03-01
  // both 21.0 and 22 apply, and the one starting in 2020 wins; by 2029 it has ended and 21.0 is
  // back. The period from 2030 to 2029 ends before it starts. A fallback answer has no valid_to
  // member.
  for (const auto& c : std::vector<Case>{
           {"H", "2001-01-01", 200,
            R"({"vat_code_id":"H","date":"2001-01-01","rate":"19","valid_from":"2001-01-01","valid_to":"2012-09-30"})"},
           {"H", "2012-09-30", 200,
            R"({"vat_code_id":"H","date":"2012-09-30","rate":"19","valid_from":"2001-01-01","valid_to":"2012-09-30"})"},
           {"H", "2012-10-01", 200,
            R"({"vat_code_id":"H","date":"2012-10-01","rate":"21.0","valid_from":"2012-10-01","valid_to":null})"},
           {"H", "2020-03-01", 200,
            R"({"vat_code_id":"H","date":"2020-03-01","rate":"22","valid_from":"2020-01-01","valid_to":"2020-06-30"})"},
           {"H", "2029-06-01", 200,
            R"({"vat_code_id":"H","date":"2029-06-01","rate":"21.0","valid_from":"2012-10-01","valid_to":null})"},
           {"H", "1999-12-31", 200,
            R"({"vat_code_id":"H","date":"1999-12-31","rate":"21.00","valid_from":"fallback"})"},
           // Compared as text: "2012-9-1" sorts after "2012-10-01".
           {"H", "2012-9-1", 200,
            R"({"vat_code_id":"H","date":"2012-9-1","rate":"21.0","valid_from":"2012-10-01","valid_to":null})"},
           {"L", "2024-01-01", 200,
            R"({"vat_code_id":"L","date":"2024-01-01","rate":"9","valid_from":"fallback"})"},
           {"X", "2024-01-01", 404, ""},
       }) {
    RawResponse r = server_.get(
        "/api/v1/vat/rates/effective?company_id=A&vat_code_id=" + c.code + "&date=" + c.date, klant_);
    EXPECT_EQ(r.status, c.status) << c.date;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.date;
    }
  }
  // The date is required; it is not filled in with today.
  EXPECT_EQ(server_.get("/api/v1/vat/rates/effective?company_id=A&vat_code_id=H", klant_).status,
            400);

  json all = json::parse(server_.get("/api/v1/vat/rates?company_id=A", klant_).body).at("items");
  // The test reads items 0 to 3 below, so their number is settled first. The period that never
  // covers a date is still listed.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].at("valid_from"), "2030-01-01");  // newest first within the code
  EXPECT_EQ(all[3].at("valid_from"), "2001-01-01");
  EXPECT_EQ(all[0].at("company_id"), "A");
  EXPECT_TRUE(all[1].at("description").is_null());
  // An empty vat_code_id is a filter that matches no code. It is not the same as leaving the
  // parameter out, which lists all.
  EXPECT_EQ(json::parse(server_.get("/api/v1/vat/rates?company_id=A&vat_code_id=", klant_).body)
                .at("items")
                .size(),
            0u);

  // X is not a code of A, so the period would refer to nothing; the error is about the reference
  // and not about the form of the body.
  RawResponse unknown = period("X", "1", "2024-01-01", std::nullopt);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(json::parse(unknown.body).at("error_key"), "error.invalid_reference");
  EXPECT_EQ(server_.post("/api/v1/vat/rates?company_id=A",
                         R"({"company_id":"A","vat_code_id":"H","rate":"1","valid_from":"2024-1-1x"})",
                         boek_)
                .status,
            422);
  // Without an id the delete answers "deleted" as well but removes nothing, as the count of 4
  // below confirms. The answer alone does not tell whether a row went.
  EXPECT_EQ(server_.request("DELETE", "/api/v1/vat/rates/delete?company_id=A", boek_).body,
            R"({"status":"deleted"})");
  const std::int64_t first = all[0].at("id").get<std::int64_t>();
  // root_ may act in B, so this is not a matter of permission: the id belongs to a period of A,
  // and the delete looks for it under B.
  EXPECT_EQ(server_.request("DELETE", "/api/v1/vat/rates/delete?company_id=B&id=" +
                                          std::to_string(first),
                            root_)
                .body,
            R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods"), 4);  // B's delete missed A's
  EXPECT_EQ(server_.request("DELETE",
                            "/api/v1/vat/rates/delete?company_id=A&id=" + std::to_string(first),
                            klant_)
                .status,
            400);
  ASSERT_EQ(server_.request("DELETE",
                            "/api/v1/vat/rates/delete?company_id=A&id=" + std::to_string(first),
                            boek_)
                .status,
            200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods"), 3);

  // Deleting the code takes its periods along.
  ASSERT_EQ(server_.request("DELETE", "/api/v1/vat/codes/delete?company_id=A&id=H", boek_).body,
            R"({"status":"deleted"})");
  EXPECT_EQ(server_.get("/api/v1/vat/rates?company_id=A", klant_).body, R"({"items":[]})");
}

// Marks periods of A as filed, lists them, marks one again and withdraws. Marking takes the
// company from its body, withdrawing from its query, so the two helpers differ.
TEST_F(VatRoutes, FiledStatus) {
  // The query always says A while the company under test goes in the body. extra is merged in
  // last, so it can add members such as reference or replace one of the standard ones.
  auto mark = [&](const Caller& caller, const std::string& company, const std::string& type,
                  int number, json extra = json::object()) {
    json b = {{"company_id", company}, {"fiscal_year", 2024}, {"period_type", type},
              {"period_number", number}};
    b.update(extra);
    return server_.post("/api/v1/vat/return-status?company_id=A", b.dump(), caller);
  };
  auto withdraw = [&](const Caller& caller, const std::string& company, const std::string& type,
                      int number) {
    return server_.request("DELETE", "/api/v1/vat/return-status?company_id=" + company +
                                         "&fiscal_year=2024&period_type=" + type +
                                         "&period_number=" + std::to_string(number),
                           caller);
  };
  // A is read as klant_, other companies as root_, because klant_ belongs to A only.
  auto list = [&](const std::string& company) {
    RawResponse r = server_.get(
        "/api/v1/vat/return-status?company_id=" + company + "&fiscal_year=2024",
        company == "A" ? klant_ : root_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  };
  EXPECT_EQ(list("A").dump(), R"({"fiscal_year":2024,"filed":[]})");

  struct Case {
    std::string what;
    Caller caller;
    std::string company, type;
    int status;
    std::string key;
  };
  // klant_ lacks the permission, yet "Quarter" gives him invalid_period_type. The type is compared
  // exactly, so a capital or a trailing blank is enough for a refusal.
  for (const auto& c : std::vector<Case>{
           {"client", klant_, "A", "quarter", 400, "error.permission_denied"},
           {"ledger.manage in another company only", mix_, "A", "quarter", 400,
            "error.permission_denied"},
           {"bookkeeper of A in B", boek_, "B", "quarter", 403, "error.access_denied"},
           // The period type is looked at before any guard.
           {"capital Q", klant_, "A", "Quarter", 400, "error.invalid_period_type"},
           {"trailing blank", boek_, "A", "quarter ", 400, "error.invalid_period_type"},
           {"company that does not exist", root_, "nope", "quarter", 400,
            "error.invalid_company_id"},
       }) {
    RawResponse r = mark(c.caller, c.company, c.type, 1);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << c.what;
  }
  // The count covers all companies, so a refused mark that was stored under any of them would be
  // found.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_return_status"), 0);

  // The figures go in as one text and one number, with r5g before r1a. The listing must give them
  // back in that order and with those types; 1000.50 as a number is written 1000.5.
  ASSERT_EQ(mark(boek_, "A", "quarter", 2,
                 {{"reference", "OB-2"}, {"rubrieken", {{"r5g", "21.00"}, {"r1a", 1000.50}}}})
                .body,
            R"({"status":"filed"})");
  ASSERT_EQ(mark(admin_, "A", "quarter", 7).status, 200);
  ASSERT_EQ(mark(key_, "A", "month", 3, {{"rubrieken", nullptr}}).status, 200);
  ASSERT_EQ(mark(boek_, "A", "month", 12, {{"rubrieken", "niet-json"}}).status, 200);
  // Spoils the stored text of month 12 behind the service's back. The listing must then give null
  // for this one period and still return the other three.
  server_.exec("UPDATE vat_return_status SET rubrieken_json = '{kapot' WHERE period_number = 12");
  json filed = list("A").at("filed");
  ASSERT_EQ(filed.size(), 4u);
  std::vector<std::string> order;
  for (const auto& f : filed)
    order.push_back(f.at("period_type").get<std::string>() + std::to_string(f.at("period_number").get<int>()));
  // The order is by type and then by number, compared as a number: month 3 comes before month 12,
  // where a sort by text would put 12 first.
  EXPECT_EQ(order, (std::vector<std::string>{"month3", "month12", "quarter2", "quarter7"}));
  EXPECT_TRUE(filed[0].at("filed_by").is_null());  // an API key has no session
  EXPECT_TRUE(filed[0].at("rubrieken").is_null());
  EXPECT_TRUE(filed[1].at("rubrieken").is_null());  // stored text that is no JSON
  EXPECT_EQ(filed[2].at("rubrieken").dump(), R"({"r5g":"21.00","r1a":1000.5})");
  EXPECT_EQ(filed[2].at("reference"), "OB-2");
  EXPECT_FALSE(filed[2].at("filed_by").is_null());
  // 19 characters are the length of a date and time down to the second, such as 2024-07-01
  // 12:00:00, without a fraction or a time zone.
  EXPECT_EQ(filed[2].at("filed_at").get<std::string>().size(), 19u);

  // Marking again replaces the row whole.
  const std::int64_t before =
      count("SELECT id FROM vat_return_status WHERE period_type = 'quarter' AND "
                    "period_number = 2");
  ASSERT_EQ(mark(boek_, "A", "quarter", 2).status, 200);
  // The higher id shows that the old row is removed and a new one inserted. That is why reference
  // and rubrieken, which the second mark does not send, come back as null and do not linger from
  // the first.
  EXPECT_GT(count("SELECT id FROM vat_return_status WHERE period_type = 'quarter' AND "
                          "period_number = 2"),
            before);
  json again = list("A").at("filed")[2];
  EXPECT_TRUE(again.at("reference").is_null());
  EXPECT_TRUE(again.at("rubrieken").is_null());

  // Withdrawing asks ledger.manage too; a period never marked answers alike.
  EXPECT_EQ(withdraw(klant_, "A", "quarter", 2).status, 400);
  EXPECT_EQ(withdraw(mix_, "A", "quarter", 2).status, 400);
  EXPECT_EQ(withdraw(boek_, "B", "quarter", 2).status, 403);
  EXPECT_EQ(withdraw(boek_, "A", "quarter", 2).body, R"({"status":"unmarked"})");
  // Quarter 3 was never marked and "week" is no period type, but withdrawing either gives the same
  // answer: the type is checked when marking and not here.
  EXPECT_EQ(withdraw(boek_, "A", "quarter", 3).body, R"({"status":"unmarked"})");
  EXPECT_EQ(withdraw(boek_, "A", "week", 1).body, R"({"status":"unmarked"})");
  // Four periods were filed and one was withdrawn, so the two withdrawals that matched nothing and
  // the three refused ones have removed no others.
  EXPECT_EQ(list("A").at("filed").size(), 3u);
  EXPECT_EQ(list("B").at("filed").size(), 0u);
}

// Tests the small-business scheme, whose state lives in the settings table: kor_enabled,
// kor_start_date, kor_end_date and kor_threshold. The helpers write and read those rows directly,
// so a test can check what a route stored apart from what it answered.
class KorRoutes : public VatRoutes {
 protected:
  // A company with revenue accounts 8000 and 8100 and a balance account 1300.
  std::string kor_company() {
    const std::string company = add_company();
    // The account type is set per account, unlike in the other fixtures, because the revenue must
    // come from the ProfitLoss accounts and not from the Balance account that forms the other side
    // of each booking.
    for (auto [id, type] : {std::pair{"8000", "ProfitLoss"}, {"8100", "ProfitLoss"},
                            {"1300", "Balance"}})
      server_.exec(
          "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
          "VALUES (?1, ?2, 'r', ?3)",
          {company, id, type});
    return company;
  }
  void setting(const std::string& company, const std::string& key, const std::string& value) {
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                 {company, key, value});
  }
  json status(const std::string& company, const std::string& year = "2024") {
    // An empty year leaves the parameter out, so that the route picks its own default.
    RawResponse r = server_.get(
        "/api/v1/kor/status?company_id=" + company + (year.empty() ? "" : "&year=" + year), root_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  RawResponse enable(const Caller& caller, json body, const std::string& query = "A") {
    return server_.post("/api/v1/kor/enable?company_id=" + query, body.dump(), caller);
  }
  std::optional<std::string> stored(const std::string& company, const std::string& key) {
    // nullopt means that the company has no such row of its own; a value of default is not looked
    // up here, though the status route would use it.
    return text("SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company, key});
  }
};

// A table of revenues around the limits. Each case has its own company with the same three
// bookings that must not count, so a wrong filter shifts the percentage and the remaining amount
// in the whole table.
TEST_F(KorRoutes, StatusAgainstTheThreshold) {
  struct Case {
    std::string credit, debit;  // on 8000 in 2024, posted
    std::string threshold;      // kor_threshold; empty: none
    std::string enabled;        // kor_enabled; empty: none
    std::string pct, level, remaining;
  };
  // The share has one decimal, halves going to the even digit: 9970 of 20000 is 49.85, written
  // 49.8 and below notice, while 9990 is 49.95, which becomes 50.0 and gives notice. Warning
  // starts at 80.0 in the same way. Exceeded goes by the amounts themselves: 20000.01 is over,
  // 20000.00 is not. The remaining amount does not fall below 0, and a threshold of 0 or less
  // gives a share of 0.
  for (const auto& c : std::vector<Case>{
           {"", "", "", "", "0", "none", "20000.00"},
           {"9990.00", "", "", "true", "50.0", "notice", "10010.00"},
           {"9970.00", "", "", "true", "49.8", "none", "10030.00"},
           {"15990.00", "", "", "true", "80.0", "warning", "4010.00"},
           // Over the threshold, not at it: the rounded percentage cannot tell.
           {"19990.00", "", "", "true", "100.0", "warning", "10.00"},
           {"20000.00", "", "", "true", "100", "warning", "0"},
           {"20000.01", "", "", "true", "100.0", "exceeded", "0"},
           {"20000.00", "0.01", "", "true", "100.0", "warning", "0.01"},
           {"19990.00", "", "", "false", "100.0", "none", "10.00"},
           {"19990.00", "", "", "TRUE", "100.0", "none", "10.00"},
           {"19990.00", "", "", " true", "100.0", "none", "10.00"},
           {"25000.00", "", "", "true", "125", "exceeded", "0"},
           {"10000.00", "", "", "true", "50", "notice", "10000.00"},
           {"12345.67", "", "", "true", "61.7", "notice", "7654.33"},
           {"12392.00", "", "", "true", "62.0", "notice", "7608.00"},
           {"10000.00", "", "25000", "true", "40.0", "none", "15000.00"},
           {"100.00", "", "333", "true", "30.0", "none", "233.00"},
           {"100.00", "600.00", "", "true", "-2.5", "none", "20500.00"},
           {"100.00", "", "0", "true", "0", "none", "0"},
           {"100.00", "", "-100", "true", "0", "none", "0"},
           {"100.00", "", "twintig", "true", "0.5", "none", "19900.00"},
       }) {
    const std::string company = kor_company();
    const std::string what = c.credit + "/" + c.threshold + "/" + c.enabled;
    if (!c.credit.empty())
      book(company, 2024, 3, {{"8000", "Credit", c.credit}, {"1300", "Debit", c.credit}});
    if (!c.debit.empty())
      book(company, 2024, 4, {{"8100", "Debit", c.debit}, {"1300", "Credit", c.debit}});
    // Never counted: a held booking, another year, an account outside the 8-group.
    book(company, 2024, 5, {{"8000", "Credit", "777.00"}, {"1300", "Debit", "777.00"}}, false);
    book(company, 2023, 5, {{"8000", "Credit", "777.00"}, {"1300", "Debit", "777.00"}});
    // Two credits that must stay out: one on the balance account, and one on 9999, which has no
    // ledger account row.
    book(company, 2024, 5, {{"1300", "Credit", "777.00"}, {"9999", "Credit", "1.00"}});
    if (!c.threshold.empty()) setting(company, "kor_threshold", c.threshold);
    if (!c.enabled.empty()) setting(company, "kor_enabled", c.enabled);
    json s = status(company);
    EXPECT_EQ(s.at("enabled").get<bool>(), c.enabled == "true") << what;
    EXPECT_EQ(s.at("pct_of_threshold"), c.pct) << what;
    EXPECT_EQ(s.at("warning_level"), c.level) << what;
    EXPECT_EQ(s.at("remaining"), c.remaining) << what;
    // The threshold comes back in the text it was stored in, such as 25000 without decimals. A
    // text that is no number is treated as if no threshold was set.
    EXPECT_EQ(s.at("threshold"), c.threshold.empty() || c.threshold == "twintig"
                                     ? std::string("20000.00")
                                     : c.threshold)
        << what;
  }
  // Member order, revenue text, the base amount, and the year of the local date by default.
  const std::string company = kor_company();
  // The credit of 120.00 has base 100.00, and 100.00 is what the revenue shows; it is 0.5 percent
  // of 20000.00.
  book(company, 2024, 1, {{"8000", "Credit", "120.00", "100.00"}, {"1300", "Debit", "100.00"}});
  EXPECT_EQ(status(company).dump(),
            R"({"enabled":false,"start_date":null,"threshold":"20000.00","year":2024,)"
            R"("ytd_revenue":"100.00","pct_of_threshold":"0.5","remaining":"19900.00",)"
            R"("warning_level":"none"})");
  EXPECT_EQ(status(company, "").at("year").get<int>(), core::today_local().year());
  // A company without its own row inherits default's.
  setting("default", "kor_enabled", "true");
  EXPECT_TRUE(status(company).at("enabled").get<bool>());
}

// Enabling and disabling are checked on three sides: the answer, the settings rows and the audit
// log. The steps follow one another on company A, so the values expected after the refusals are
// those of the last successful call.
TEST_F(KorRoutes, EnableDisableAndTheirGuards) {
  // An empty body: company default, start today (the local date), the default threshold.
  RawResponse on = enable(root_, json::object(), "default");
  ASSERT_EQ(on.status, 200) << on.body;
  const std::string today = core::today_local().to_string();
  EXPECT_EQ(on.body, R"({"status":"enabled","start_date":")" + today +
                         R"(","threshold":"20000.00"})");
  EXPECT_EQ(stored("default", "kor_enabled"), "true");
  // The audit entry carries the start date and threshold that were filled in, not the empty body
  // that was sent. It must have no user id, or the query finds no row and the comparison fails.
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'kor_enable' AND "
                 "company_id = 'default' AND entity_type = 'settings' AND entity_id = 'kor' "
                 "AND user_id IS NULL"),
            "start=" + today + " threshold=20000.00");

  // The description of an existing row stays; a new row gets the empty text.
  server_.exec("INSERT INTO settings (company_id, key, value, description) "
               "VALUES ('A', 'kor_enabled', 'false', 'KOR aan/uit')");
  ASSERT_EQ(enable(admin_, {{"company_id", "A"}}).status, 200);
  EXPECT_EQ(stored("A", "kor_enabled"), "true");
  EXPECT_EQ(text("SELECT description FROM settings WHERE company_id = 'A' AND key = "
                 "'kor_enabled'"),
            "KOR aan/uit");
  EXPECT_EQ(text("SELECT description FROM settings WHERE company_id = 'A' AND key = "
                 "'kor_threshold'"),
            "");

  // The threshold is stored and returned as it was written, 25000 and not 25000.00.
  ASSERT_EQ(enable(admin_, {{"company_id", "A"}, {"start_date", "2025-01-01"},
                            {"threshold", "25000"}})
                .body,
            R"({"status":"enabled","start_date":"2025-01-01","threshold":"25000"})");
  EXPECT_EQ(status("A").at("threshold"), "25000");

  // Refused: nothing written.
  struct Refusal {
    std::string what;
    Caller caller;
    json body;
    int status;
    std::string key;
  };
  const json a = {{"company_id", "A"}};
  // Starts from a copy of the valid body and changes a single thing or two, so that each refusal
  // has just the cause its row names.
  auto with = [&](json extra) {
    json b = a;
    b.update(extra);
    return b;
  };
  // When date and threshold are both wrong, the date is reported. 20.000,00 is refused because
  // this route takes plain decimals with a point. boek_ may change mappings and VAT codes, but
  // enabling the scheme takes more than that.
  for (const auto& c : std::vector<Refusal>{
           {"month 13", admin_, with({{"start_date", "2025-13-01"}}), 400,
            "error.kor.invalid_date"},
           {"empty date", admin_, with({{"start_date", ""}}), 400, "error.kor.invalid_date"},
           {"date before threshold", admin_, with({{"start_date", "x"}, {"threshold", "y"}}), 400,
            "error.kor.invalid_date"},
           {"threshold", admin_, with({{"threshold", "20.000,00"}}), 400,
            "error.kor.invalid_threshold"},
           {"bookkeeper", boek_, a, 400, "error.permission_denied"},
           {"client", klant_, a, 400, "error.permission_denied"},
           {"administrator of A in B", admin_, {{"company_id", "B"}}, 403, "error.access_denied"},
       }) {
    RawResponse r = enable(c.caller, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << c.what;
  }
  // Both values are still those of the call with 25000, so none of the refused bodies has written
  // even its valid half.
  EXPECT_EQ(stored("A", "kor_start_date"), "2025-01-01");
  EXPECT_EQ(stored("A", "kor_threshold"), "25000");
  EXPECT_FALSE(stored("B", "kor_enabled"));
  // The query says A, which admin_ may change; the 403 is for the B in the body, as it was for
  // enabling.
  RawResponse b_off = server_.post("/api/v1/kor/disable?company_id=A",
                                   R"({"company_id":"B"})", admin_);
  EXPECT_EQ(b_off.status, 403);

  RawResponse off = server_.post("/api/v1/kor/disable?company_id=A",
                                 R"({"company_id":"A","reason":"omzet te hoog"})", admin_);
  EXPECT_EQ(off.body, R"({"status":"disabled"})");
  EXPECT_EQ(stored("A", "kor_enabled"), "false");
  // The scheme's last day is kept, so that its sales stay exempt under it; enabling again
  // starts a new period without an end.
  EXPECT_EQ(stored("A", "kor_end_date"), core::today_local().to_string());
  // Disabling switches the flag and leaves the start date, so the period the scheme was in force
  // can still be read from the settings.
  json s = status("A");
  EXPECT_FALSE(s.at("enabled").get<bool>());
  EXPECT_EQ(s.at("start_date"), "2025-01-01");
  // The reason sent with the request is kept in the audit entry word for word.
  EXPECT_EQ(text(
                          "SELECT details FROM audit_log WHERE action = 'kor_disable'"),
            "omzet te hoog");
}

// Runs a program with fixed arguments and answers what it printed (stdout only).
std::string run_tool(const std::string& command) {
  // Works like oracle but does not judge the exit status. A tool that is missing or fails
  // therefore shows up as missing text in the check of the caller.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start " + command);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The lines of a text with runs of blanks made one, empty lines left out.
std::vector<std::string> squeezed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Closes the current line: trailing blanks go, and a line with nothing left is not stored. It is
  // needed at a line end and once more at the end of the text, whose last line may lack one.
  auto finish = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (char c : text) {
    // pdftotext ends a page with a form feed. Treated as a line end, it does not stick to the
    // first text after it.
    if (c == '\n' || c == '\f') {
      finish();
    } else if (c == ' ') {
      // A blank is added only after something else, which drops the indent and joins a run into
      // one: "5g    Totaal" becomes "5g Totaal". Tests can so compare words without knowing the
      // column widths.
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  finish();
  return lines;
}

// Makes the PDF through the route and reads it back with command-line tools, which have to be
// installed where the tests run. The checks are on the text a reader sees and not on the bytes of
// the file.
class SuppletiePdf : public VatRoutes {
 protected:
  RawResponse post(const json& body) {
    return server_.post("/api/v1/vat/suppletie/pdf?company_id=A", body.dump(), boek_);
  }
  // The page's text as pdftotext lays it out, one squeezed line each.
  std::vector<std::string> page_lines(const std::string& pdf, int page) {
    // Each call writes the same file name again, which is fine as long as the calls come one after
    // another; the text is returned before the next one starts.
    const auto path = dir_.path() / "s.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    // The first and last page are the same number, so a single page is read. The final dash sends
    // the text to standard output, where run_tool picks it up.
    return squeezed_lines(run_tool("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " '" + path.string() + "' -"));
  }
  std::string tool(const std::string& program, const std::string& pdf) {
    const auto path = dir_.path() / "s.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    // Standard error is merged in, so that complaints of the tool are part of the returned text
    // and appear in a failed check.
    return run_tool(program + " '" + path.string() + "' 2>&1");
  }
  testing::TempDir dir_;
};

// Compares whole lines, not parts, so an amount with something before or after it does not pass.
bool has_line(const std::vector<std::string>& lines, const std::string& want) {
  return std::find(lines.begin(), lines.end(), want) != lines.end();
}

// The sign of the difference decides between paying and receiving, and its size without the sign
// decides the advice. The amount after EUR is printed without the minus, while the totals row
// keeps it.
TEST_F(SuppletiePdf, VerdictAndAdvice) {
  const std::string pay = "Nog te betalen aan de Belastingdienst: EUR ";
  const std::string back = "Terug te ontvangen van de Belastingdienst: EUR ";
  // Each element is one line as it is broken on the page. A change of font size or margin can move
  // the break and with it the place where the sentence is cut here.
  const std::vector<std::string> large = {
      "Het verschil is EUR 1.000 of meer. Dien hiervoor een afzonderlijke suppletie-aangifte in "
      "bij de",
      "Belastingdienst."};
  const std::vector<std::string> small = {
      "Het verschil is kleiner dan EUR 1.000. Je mag dit verwerken in je eerstvolgende reguliere",
      "aangifte omzetbelasting; een aparte suppletie is niet verplicht."};
  const std::string none = "Geen verschil: suppletie niet nodig.";
  struct Case {
    std::string verschil, printed, verdict;
    std::vector<std::string> advice;
  };
  // 1000 itself already asks for a separate correction and 999,99 does not, on both sides of zero.
  // An empty text counts as 0. A single point with one digit after it is a decimal point, so 1.5
  // is 1,50; two or more points in groups of three are thousands, so 12.171.000 is twelve million.
  for (const auto& c : std::vector<Case>{
           {"1000", "1000,00", pay + "1000,00", large},
           {"1000,00", "1000,00", pay + "1000,00", large},
           {"-1000,00", "-1000,00", back + "1000,00", large},
           {"999,99", "999,99", pay + "999,99", small},
           {"1.5", "1,50", pay + "1,50", small},
           {" 0,01 ", "0,01", pay + "0,01", small},
           {"-0,01", "-0,01", back + "0,01", small},
           {"0,00", "0,00", none, {}},
           {"", "0,00", none, {}},
           // A decimal comma after thousands points, as a Dutch return writes it.
           {"1.063,00", "1063,00", pay + "1063,00", large},
           {"-1.234.567,5", "-1234567,50", back + "1234567,50", large},
           // Thousands points alone, two or more of them.
           {"12.171.000", "12171000,00", pay + "12171000,00", large},
       }) {
    RawResponse r = post({{"fiscal_year", 2024}, {"rows", json::array()},
                          {"total_verschil", c.verschil}});
    ASSERT_EQ(r.status, 200) << r.body;
    auto lines = page_lines(r.body, 1);
    EXPECT_TRUE(has_line(lines, c.verdict)) << c.verschil;
    for (const auto& a : c.advice) EXPECT_TRUE(has_line(lines, a)) << c.verschil << ": " << a;
    if (c.advice.empty()) {
      // Without a difference there must be no advice at all, neither the large nor the small one;
      // both begin with these words.
      for (const auto& l : lines) EXPECT_EQ(l.find("Het verschil"), std::string::npos) << l;
    }
    // The totals row prints the sent difference by the amount rule.
    EXPECT_TRUE(has_line(lines, "5g Totaal 0,00 0,00 " + c.printed)) << c.verschil;
  }
}

// A file with every optional line and more rows than one page holds is checked for its headers,
// structure, size and page break, then one with none of the optional lines.
TEST_F(SuppletiePdf, PagesTextsAndFile) {
  json rows = json::array();
  // Forty rows are one more than the first page takes here. The amounts lack a digit or have a
  // thousands point, so the printed 12,50, -0,40 and 1234,00 also show that each cell is rewritten
  // in one form.
  for (int i = 1; i <= 40; ++i)
    rows.push_back({{"rubriek", "r" + std::to_string(i)}, {"label", "Regel " + std::to_string(i)},
                    {"aangegeven", "12,5"}, {"correct", "-0,4"}, {"verschil", "1.234,00"}});
  json body = {{"company_name", "Bakker & Zonen BV"}, {"kvk", "12345678"},
               {"btw_nr", "NL001234567B01"}, {"fiscal_year", 2024}, {"rows", rows},
               {"total_aangegeven", "100"}, {"total_correct", "1100,5"},
               {"total_verschil", "1000,5"}, {"generated_on", "17-12-2026"}};
  RawResponse r = post(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/pdf");
  EXPECT_EQ(r.get("content-disposition"), "attachment; filename=\"suppletie-ob-2024.pdf\"");
  // qpdf prints this sentence after reading the whole structure and all streams without an error,
  // so a wrong offset or stream length is found here even if other readers put up with it.
  EXPECT_NE(tool("qpdf --check", r.body).find("No syntax or stream encoding errors"),
            std::string::npos);
  const std::string info = tool("pdfinfo", r.body);
  EXPECT_NE(info.find("Title:           Suppletie omzetbelasting"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;

  auto first = page_lines(r.body, 1);
  const std::vector<std::string> head = {"Suppletie omzetbelasting",
                                         "Boekjaar 2024",
                                         "Bakker & Zonen BV",
                                         "KvK: 12345678",
                                         "Btw-nummer: NL001234567B01",
                                         "Opgesteld op: 17-12-2026",
                                         "Werkblad ter onderbouwing van de suppletie-aangifte "
                                         "omzetbelasting.",
                                         "Aangegeven Correct Verschil",
                                         "r1 Regel 1 12,50 -0,40 1234,00"};
  // The next check builds a range of head.size() lines; with fewer lines on the page it would run
  // past the end, so the test stops here.
  ASSERT_GE(first.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + head.size()), head);
  // With every optional line present, 39 rows fit on the first page.
  EXPECT_EQ(first.back(), "r39 Regel 39 12,50 -0,40 1234,00");
  auto second = page_lines(r.body, 2);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front(), "r40 Regel 40 12,50 -0,40 1234,00");  // no repeated column titles
  EXPECT_TRUE(has_line(second, "5g Totaal 100,00 1100,50 1000,50"));
  EXPECT_TRUE(has_line(second, "Nog te betalen aan de Belastingdienst: EUR 1000,50"));

  // Without the optional lines no room is left for them.
  RawResponse bare = post({{"kvk", ""}, {"fiscal_year", 2023}, {"rows", json::array()}});
  ASSERT_EQ(bare.status, 200);
  EXPECT_EQ(bare.get("content-disposition"), "attachment; filename=\"suppletie-ob-2023.pdf\"");
  auto lines = page_lines(bare.body, 1);
  // The whole page is compared, so any line printed for an absent value would fail the test.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Suppletie omzetbelasting", "Boekjaar 2023",
                       "Werkblad ter onderbouwing van de suppletie-aangifte omzetbelasting.",
                       "Aangegeven Correct Verschil", "5g Totaal 0,00 0,00 0,00",
                       "Geen verschil: suppletie niet nodig."}));
}

// First a correction in Dutch notation that must come through unchanged, 2234 - 1171 = 1063; then
// amounts that must be refused with the exact place of the fault.
TEST_F(SuppletiePdf, TheFiguresOfADutchReturnAndTheTextsThatAreNone) {
  // The walk's correction: 1 171 declared, 2 234 correct, 1 063 to pay, all written the Dutch way.
  json row = {{"rubriek", "1a"}, {"label", "Leveringen hoog"}, {"aangegeven", "1.171,00"},
              {"correct", "2.234,00"}, {"verschil", "1.063,00"}};
  // json::array keeps the braces from being read in another way: rows is an array that holds the
  // one object.
  RawResponse r = post({{"fiscal_year", 2024}, {"rows", json::array({row})},
                        {"total_aangegeven", "1.171,00"}, {"total_correct", "2.234,00"},
                        {"total_verschil", "1.063,00"}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto lines = page_lines(r.body, 1);
  EXPECT_TRUE(has_line(lines, "1a Leveringen hoog 1171,00 2234,00 1063,00"));
  EXPECT_TRUE(has_line(lines, "Nog te betalen aan de Belastingdienst: EUR 1063,00"));

  // A text that is no amount, or reads two ways, is refused, naming where it stands, before any
  // page is made: never read as another figure than the one meant.
  struct Case {
    std::string member, text, row;
  };
  // 1.171 could be 1171 or a little over 1, and 1.500 is just as open, so both are refused, unlike
  // 1.5 or 1.171,00, which can be read in one way. 1.17,00 has a group of two digits, 63,005 has
  // three decimals, and 1,171.00 has the separators the other way round.
  for (const auto& c : std::vector<Case>{{"correct", "veel", "2"},
                                         {"aangegeven", "1,171,00", "2"},
                                         {"verschil", "1.17,00", "2"},
                                         {"aangegeven", "1.171", "2"},
                                         {"verschil", "63,005", "2"},
                                         {"correct", "1_1", "2"},
                                         {"total_aangegeven", "1.500", "totaal"},
                                         {"total_correct", "1,171.00", "totaal"},
                                         {"total_verschil", "veel", "totaal"},
                                         {"total_correct", "12 50", "totaal"}}) {
    // The same good row stands twice and the bad text goes into the second one. Rows are counted
    // from 1 in the error, so index 1 must be reported as row "2"; a bad total is reported as
    // "totaal".
    json body = {{"fiscal_year", 2024}, {"rows", json::array({row, row})}};
    if (c.row == "totaal") body[c.member] = c.text;
    else body["rows"][1][c.member] = c.text;
    RawResponse bad = post(body);
    EXPECT_EQ(bad.status, 400) << c.text;
    // Parsing without exceptions turns a body that is not JSON, such as a PDF made by mistake,
    // into a discarded value. The next check then fails and prints the body.
    const json answer = json::parse(bad.body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << bad.body;
    EXPECT_EQ(answer.value("error_key", ""), "error.suppletie.invalid_amount") << bad.body;
    EXPECT_EQ(answer.at("error_params"), (json{{"row", c.row}, {"member", c.member}})) << c.text;
  }
}

TEST_F(SuppletiePdf, UnreadableBodies) {
  // rows may be empty but must be there, as the earlier tests with an empty array show. The
  // message names the missing field.
  RawResponse missing = post({{"fiscal_year", 2024}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body.rfind(
                "Failed to deserialize the JSON body into the target type: missing field `rows`", 0),
            0u)
      << missing.body;
  // The body itself is valid; just its content type is wrong. It must be refused for that and not
  // parsed anyway.
  RawResponse plain = server_.request("POST", "/api/v1/vat/suppletie/pdf?company_id=A", boek_,
                                      R"({"fiscal_year":2024,"rows":[]})", "text/plain");
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
}

// Tests goods sold under the margin scheme, from purchase to sale or write-off, along with the
// bookings and monthly totals they cause. Company A gets all the accounts that the default
// settings need; a test that wants one missing uses B.
class MarginRoutes : public VatRoutes {
 protected:
  void SetUp() override {
    // The base version has to run first: it creates company A, into which the accounts are then
    // inserted.
    VatRoutes::SetUp();
    // The bookings below show their use: 30000 stock, 30100 cost, 80000 sales, 15030 VAT on the
    // margin, 13000 debited at a sale and 11000 credited at a purchase.
    accounts("A", {"30000", "30100", "80000", "15030", "13000", "11000"});
  }
  void accounts(const std::string& company, const std::vector<std::string>& ids) {
    for (const auto& id : ids)
      server_.exec(
          "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
          "VALUES (?1, ?2, 'r', 'Balance')",
          {company, id});
  }
  RawResponse register_good(json body, const Caller& caller) {
    // The body gets company A unless it names one, so the tests can write bodies with just the
    // members they are about.
    if (!body.contains("company_id")) body["company_id"] = "A";
    return server_.post("/api/v1/margin/goods?company_id=A", body.dump(), caller);
  }
  // Registers a good in stock; answers its id.
  std::string good(const std::string& price, const std::string& date = "2024-03-10",
                   const std::string& description = "Stoel") {
    // Registers without auto_book, so the purchase is not booked. Tests that count transactions
    // can therefore expect those of the sales alone.
    RawResponse r = register_good({{"description", description}, {"purchase_date", date},
                                   {"purchase_price", price}},
                                  boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).at("id").get<std::string>();
  }
  RawResponse sell(const std::string& id, const std::string& price,
                   const std::string& date = "2024-05-20", const Caller* caller = nullptr) {
    // The caller is a pointer because a default argument cannot name a member such as boek_; null
    // stands for the bookkeeper.
    return server_.post("/api/v1/margin/goods/sell?company_id=A",
                        json{{"company_id", "A"}, {"good_id", id}, {"sale_date", date},
                             {"sale_price", price}}
                            .dump(),
                        caller ? *caller : boek_);
  }
  // "nr side account amount" per line of a booking.
  std::vector<std::string> lines_of(std::int64_t tx) {
    // The description follows the amount in each text, so a comparison covers account, side,
    // amount and wording at once. Sorting by line number makes the result the same on every run.
    auto rows = server_.pool().fetch_all(
        "SELECT line_nr, debit_credit, account_id, amount, description FROM transaction_lines "
        "WHERE company_id = 'A' AND transaction_id = ?1 ORDER BY line_nr",
        {tx});
    if (!rows) throw std::runtime_error(rows.error().text());
    std::vector<std::string> out;
    for (const auto& row : *rows)
      out.push_back(std::to_string(*row.i64(0)) + " " + *row.text(1) + " " + *row.text(2) + " " +
                    *row.text(3) + " " + *row.text(4));
    return out;
  }
  json get_good(const std::string& id) {
    RawResponse r = server_.get("/api/v1/margin/goods/get?company_id=A&id=" + id, klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
};

// A purchase may be registered alone or together with its booking. The test follows which account,
// journal, fiscal period and number the booking gets, and ends with refusals that must leave both
// tables as they were.
TEST_F(MarginRoutes, RegistrationWithAndWithoutItsBooking) {
  RawResponse plain = register_good(
      {{"description", "Kast"}, {"purchase_date", "2024-04-15"}, {"purchase_price", "100.5"}},
      boek_);
  ASSERT_EQ(plain.status, 200) << plain.body;
  json p = json::parse(plain.body);
  EXPECT_TRUE(p.at("transaction_id").is_null());
  // The price is returned as it was sent, 100.5 and not 100.50, and the category is general when
  // none is given. Margin and VAT stay null until the sale.
  json kast = get_good(p.at("id"));
  EXPECT_EQ(kast.at("status"), "in_stock");
  EXPECT_EQ(kast.at("category"), "general");
  EXPECT_EQ(kast.at("purchase_price"), "100.5");
  EXPECT_TRUE(kast.at("margin").is_null() && kast.at("vat_on_margin").is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);

  // The stock account of company default holds for A; the fiscal period that contains the date
  // gives year and period (a year that starts in July).
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) "
               "VALUES ('default', 'margin_stock_account', '30010')");
  // The account that default's setting names must exist in A itself; setUp has made 30000 there
  // but not 30010.
  accounts("A", {"30010"});
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Verkoper')");
  // September 2024 becomes period 3 of fiscal year 2025. A booking that took year and month from
  // the date would land in 2024, period 9.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date) VALUES ('A', 2025, 3, 'sep', '2024-09-01', '2024-09-30')");
  RawResponse booked = register_good({{"description", "Klok"}, {"purchase_date", "2024-09-15"},
                                      {"purchase_price", "100.5"}, {"auto_book", true},
                                      {"category", "antique"}, {"purchase_relation_id", "R1"}},
                                     boek_);
  ASSERT_EQ(booked.status, 200) << booked.body;
  json b = json::parse(booked.body);
  const std::int64_t tx = b.at("transaction_id").get<std::int64_t>();
  // The purchase debits the stock and credits the account it was paid from, both for the full
  // price; no VAT line is made.
  EXPECT_EQ(lines_of(tx), (std::vector<std::string>{"1 Debit 30010 100.5 Inkoop margegoed: Klok",
                                                    "2 Credit 11000 100.5 Inkoop margegoed: Klok"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'INKOOP' AND "
                  "fiscal_year = 2025 AND period_number = 3 AND description = "
                  "'Inkoop margegoed: Klok'"),
            1);
  // Both lines carry the seller, and R1 is used by no other booking, so the count must be exactly
  // 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'R1'"), 2);
  EXPECT_EQ(get_good(b.at("id")).at("purchase_transaction_id").get<std::int64_t>(), tx);
  // The purchase journal, the registration's own choice, was made with the booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'A' AND id = 'INKOOP' AND "
                  "journal_type = 'Purchase'"),
            1);
  // Without a period row: the calendar year and month; the next number follows. A journal the
  // body names is the company's own.
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('A', 'MEMO', 'Memoriaal', 'Memorial')");
  RawResponse next = register_good({{"description", "Vaas"}, {"purchase_date", "2024-04-15"},
                                    {"purchase_price", "20"}, {"auto_book", true},
                                    {"journal_id", "MEMO"}, {"payment_account", "13000"}},
                                   boek_);
  ASSERT_EQ(next.status, 200) << next.body;
  // The number goes up by one although the booking is in another journal and another fiscal year.
  EXPECT_EQ(json::parse(next.body).at("transaction_id").get<std::int64_t>(), tx + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO' AND "
                  "fiscal_year = 2024 AND period_number = 4"),
            1);

  // Refusals store nothing; a refused booking leaves no good behind either.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2023, 6, 'jun', '2023-06-01', "
               "'2023-06-30', 'Closed')");
  // The count is taken before the refusals and compared after them, so it need not be changed when
  // the part above registers more goods.
  const std::int64_t goods = count("SELECT COUNT(*) FROM margin_goods");
  struct Refusal {
    std::string what;
    json body;
    Caller caller;
    int status;
    std::string key, text;
  };
  const json base = {{"description", "X"}, {"purchase_date", "2024-04-15"},
                     {"purchase_price", "10"}};
  auto with = [&](json extra) {
    json j = base;
    j.update(extra);
    return j;
  };
  // An empty key or text means that this part of the answer is not checked. The closed period
  // needs auto_book, since it is the booking that is refused; the good registered with it must
  // then not be stored either. 2024-02-31 has the right form but is no day of the calendar.
  for (const auto& c : std::vector<Refusal>{
           {"31 February", with({{"purchase_date", "2024-02-31"}}), boek_, 400,
            "error.margin.invalid_date", ""},
           {"day first", with({{"purchase_date", "15-04-2024"}}), boek_, 400,
            "error.margin.invalid_date", ""},
           {"blank in price", with({{"purchase_price", " 10"}}), boek_, 400, "error.validation",
            "Invalid purchase_price"},
           {"empty price", with({{"purchase_price", ""}}), boek_, 400, "error.validation",
            "Invalid purchase_price"},
           {"category", with({{"category", "boek"}}), boek_, 400, "error.check_constraint", ""},
           {"client", base, klant_, 400, "error.permission_denied", ""},
           {"closed period", with({{"purchase_date", "2023-06-10"}, {"auto_book", true}}), boek_,
            403, "", ""},
           {"a journal the company lacks", with({{"auto_book", true}, {"journal_id", "KAS"}}),
            boek_, 400, "error.validation", "journal_id 'KAS' is not a journal of the company"},
       }) {
    RawResponse r = register_good(c.body, c.caller);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.key.empty()) {
      EXPECT_EQ(json::parse(r.body).at("error_key"), c.key) << c.what;
    }
    if (!c.text.empty()) {
      EXPECT_EQ(json::parse(r.body).at("error"), c.text) << c.what;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_goods"), goods);
  // The two are the booked purchases of Klok and Vaas; Kast was registered without a booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
}

// The VAT is contained in the margin. The net is the margin divided by 1.21, rounded to cents, and
// the VAT is the rest: 50.00 / 1.21 gives 41.32, so 8.68 is due and 141.32 of the 150.00 goes to
// sales. Without a profit there is no VAT, and its line is left out of the booking so that the
// numbers stay 1 to 4.
TEST_F(MarginRoutes, SalesAsATableOfPrices) {
  struct Case {
    std::string purchase, sale, margin, vat;
    std::vector<std::string> lines;
  };
  for (const auto& c : std::vector<Case>{
           {"100.00", "150.00", "50.00", "8.68",
            {"1 Debit 13000 150.00 Verkoop margegoed: Stoel",
             "2 Credit 80000 141.32 Verkoop margegoed: Stoel", "3 Credit 15030 8.68 BTW marge: Stoel",
             "4 Credit 30000 100.00 Uitboeken voorraad: Stoel",
             "5 Debit 30100 100.00 Kostprijs margegoed: Stoel"}},
           {"150.00", "150.00", "0.00", "0",
            {"1 Debit 13000 150.00 Verkoop margegoed: Stoel",
             "2 Credit 80000 150.00 Verkoop margegoed: Stoel",
             "3 Credit 30000 150.00 Uitboeken voorraad: Stoel",
             "4 Debit 30100 150.00 Kostprijs margegoed: Stoel"}},
           {"200.00", "150.00", "-50.00", "0",
            {"1 Debit 13000 150.00 Verkoop margegoed: Stoel",
             "2 Credit 80000 150.00 Verkoop margegoed: Stoel",
             "3 Credit 30000 200.00 Uitboeken voorraad: Stoel",
             "4 Debit 30100 200.00 Kostprijs margegoed: Stoel"}},
           // Half to even: net 0.125 is 0.12; doubles and half-up both miss these.
           {"1.00", "1.15125", "0.15125", "0.03", {}},
           {"100.000", "101.815", "1.815", "0.32", {}},
           {"1", "2", "1", "0.17", {}},
       }) {
    // All goods use the default date and text, so the expected lines can name Stoel and all sales
    // fall in May 2024.
    const std::string id = good(c.purchase);
    RawResponse r = sell(id, c.sale);
    ASSERT_EQ(r.status, 200) << c.sale << ": " << r.body;
    json a = json::parse(r.body);
    EXPECT_EQ(a.at("margin"), c.margin) << c.sale;
    // For a margin of 0.15125 the net is 0.125, which goes to 0.12; the rest, 0.03125, is written
    // 0.03. Rounding the half up would give a net of 0.13 and a VAT of 0.02. For 1.815 the net is
    // 1.50 and the rest 0.315 goes to the even 0.32.
    EXPECT_EQ(a.at("vat_on_margin"), c.vat) << c.sale;
    const std::int64_t tx = a.at("transaction_id").get<std::int64_t>();
    // The three rounding cases give no lines; they are about the margin and its VAT.
    if (!c.lines.empty()) {
      EXPECT_EQ(lines_of(tx), c.lines) << c.sale;
    }
    json g = get_good(id);
    EXPECT_EQ(g.at("status"), "sold");
    EXPECT_EQ(g.at("sale_price"), c.sale);
    EXPECT_EQ(g.at("sale_date"), "2024-05-20");
    EXPECT_EQ(g.at("sale_transaction_id").get<std::int64_t>(), tx);
    EXPECT_EQ(g.at("margin"), c.margin);
    EXPECT_EQ(g.at("vat_on_margin"), c.vat);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'VERKAE' AND "
                  "fiscal_year = 2024 AND period_number = 5"),
            6);
  // The month's totals came up to date with the sales; other months were not written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals WHERE company_id = 'A' AND "
                  "period_number = 5"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals WHERE period_number <> 5"), 0);
}

// Goes from refusals that must leave the good in stock, through a race for that same good, to
// goods that are already sold or written off. The counts of transactions and sequences hold
// because nothing was booked before them.
TEST_F(MarginRoutes, RefusedSalesLeaveTheGoodInStock) {
  const std::string id = good("100.00");
  // Company B lacks the VAT and cost accounts.
  accounts("B", {"30000", "80000", "13000"});
  // Goods of B need a caller who belongs to B; boek_ has no access there.
  const Caller b_admin = server_.login(server_.add_user("admin_b", "B", "Admin"));
  RawResponse b_good = server_.post(
      "/api/v1/margin/goods?company_id=B",
      json{{"company_id", "B"}, {"description", "B"}, {"purchase_date", "2024-03-01"},
           {"purchase_price", "10.00"}}
          .dump(),
      b_admin);
  ASSERT_EQ(b_good.status, 200);
  const std::string b_id = json::parse(b_good.body).at("id");
  RawResponse missing = server_.post(
      "/api/v1/margin/goods/sell?company_id=B",
      json{{"company_id", "B"}, {"good_id", b_id}, {"sale_date", "2024-05-01"},
           {"sale_price", "20.00"}}
          .dump(),
      b_admin);
  EXPECT_EQ(missing.status, 400);
  json e = json::parse(missing.body);
  EXPECT_EQ(e.at("error_key"), "error.margin.accounts_missing");
  // All missing accounts are named at once, each with the setting it comes from and the number
  // tried, so that the user can repair them in one go.
  EXPECT_EQ(e.at("error_params").at("accounts"),
            "margin_vat_account=15030,margin_purchase_account=30100");

  // This covers June alone. May has no period row and takes the calendar month, so the later sales
  // on 2024-05-20 are not held up by it.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2024, 6, 'jun', '2024-06-01', "
               "'2024-06-30', 'Closed')");
  struct Refusal {
    std::string what, id, price, date;
    int status;
    std::string text;
  };
  // A good of another company gets the same 404 as one that does not exist, so the answer does not
  // tell that the id is in use elsewhere.
  for (const auto& c : std::vector<Refusal>{
           {"closed period", id, "150.00", "2024-06-10", 403, ""},
           {"blank in price", id, " 150.00", "2024-05-20", 400, "Invalid sale_price"},
           {"date", id, "150.00", "2024-02-30", 400, "error.margin.invalid_date"},
           {"another company's good", b_id, "150.00", "2024-05-20", 404, ""},
           {"no such good", "nope", "150.00", "2024-05-20", 404, ""},
       }) {
    RawResponse r = sell(c.id, c.price, c.date);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.text.empty()) {
      EXPECT_EQ(json::parse(r.body).at("error"), c.text) << c.what;
    }
  }
  // The good must be as it was before the attempts: status, sale date and sale price are written
  // with the booking or not at all.
  json g = get_good(id);
  EXPECT_EQ(g.at("status"), "in_stock");
  EXPECT_TRUE(g.at("sale_date").is_null() && g.at("sale_price").is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sequences"), 0);  // no number drawn and kept

  // Six sales of one good at once: one is booked, the others find it sold.
  std::vector<RawResponse> answers(6);
  std::vector<std::thread> threads;
  // Each thread asks another price, 150.00 to 155.00, so the requests are not copies of each other
  // and all but the first to succeed must be turned down on the state of the good.
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = sell(id, std::to_string(150 + i) + ".00"); });
  for (auto& t : threads) t.join();
  int sold = 0;
  for (const auto& a : answers) {
    if (a.status == 200) {
      ++sold;
    } else {
      EXPECT_EQ(a.status, 400) << a.body;
      EXPECT_EQ(json::parse(a.body).at("error"), "Good is not in stock (status: sold)");
    }
  }
  // Zero sales would mean that the requests blocked each other, more than one that the status was
  // checked and changed in separate steps.
  EXPECT_EQ(sold, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  // Sold and written-off goods are final.
  const std::string other = good("5.00");
  ASSERT_EQ(server_.post("/api/v1/margin/goods/write-off?company_id=A",
                         json{{"company_id", "A"}, {"good_id", other}}.dump(), boek_)
                .body,
            R"({"status":"written_off","id":")" + other + "\"}");
  // Selling and writing off are both tried on both goods. All four attempts must fail with the
  // actual status in the message.
  for (const auto& [gid, status] : {std::pair{id, "sold"}, std::pair{other, "written_off"}}) {
    RawResponse again = sell(gid, "10.00");
    EXPECT_EQ(json::parse(again.body).at("error"),
              std::string("Good is not in stock (status: ") + status + ")");
    RawResponse off = server_.post("/api/v1/margin/goods/write-off?company_id=A",
                                   json{{"company_id", "A"}, {"good_id", gid}}.dump(), boek_);
    EXPECT_EQ(off.status, 400);
    EXPECT_EQ(json::parse(off.body).at("error"),
              std::string("Good is not in stock (status: ") + status + ")");
  }
  EXPECT_EQ(server_.post("/api/v1/margin/goods/write-off?company_id=A",
                         R"({"company_id":"A","good_id":"nope"})", boek_)
                .status,
            404);
  EXPECT_EQ(server_.post("/api/v1/margin/goods/write-off?company_id=A",
                         json{{"company_id", "A"}, {"good_id", other}}.dump(), klant_)
                .status,
            400);
}

// Three goods with different months, one of them sold and one in another category, so that each
// filter picks a different set.
TEST_F(MarginRoutes, ListFilters) {
  EXPECT_EQ(server_.get("/api/v1/margin/goods?company_id=A", klant_).body, "[]");
  const std::string a = good("10.00", "2024-01-05", "Een");
  const std::string b = good("20.00", "2024-03-05", "Twee");
  ASSERT_EQ(register_good({{"description", "Drie"}, {"purchase_date", "2024-02-05"},
                           {"purchase_price", "30.00"}, {"category", "art"}},
                          boek_)
                .status,
            200);
  ASSERT_EQ(sell(b, "25.00").status, 200);
  auto names = [&](const std::string& query) {
    RawResponse r = server_.get("/api/v1/margin/goods?company_id=A" + query, klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& g : json::parse(r.body)) out.push_back(g.at("description"));
    return out;
  };
  using V = std::vector<std::string>;
  // The list is sorted by purchase date, newest first: March, February, January. It is not the
  // order of registration, in which Drie came last.
  EXPECT_EQ(names(""), (V{"Twee", "Drie", "Een"}));
  EXPECT_EQ(names("&status=in_stock"), (V{"Drie", "Een"}));
  // An empty status is a filter that no good meets, unlike a missing one.
  EXPECT_EQ(names("&status="), V{});
  EXPECT_EQ(names("&category=art"), (V{"Drie"}));
  // The filters apply together, and the dates are those of purchase: Twee is in the range but
  // sold, and Een was bought one day before it starts.
  EXPECT_EQ(names("&status=in_stock&date_from=2024-01-06&date_to=2024-03-31"), (V{"Drie"}));
  json list = json::parse(server_.get("/api/v1/margin/goods?company_id=A", klant_).body);
  EXPECT_EQ(list[0].at("margin"), "5.00");
  // 5.00 / 1.21 is 4.13 in cents, which leaves 0.87 of VAT.
  EXPECT_EQ(list[0].at("vat_on_margin"), "0.87");
  EXPECT_TRUE(list[1].at("margin").is_null());
  EXPECT_EQ(server_.get("/api/v1/margin/goods/get?company_id=A", klant_).status, 400);
  // The id with an x behind it is certain not to exist, which separates the 404 for an unknown
  // good from the 400 above for a missing parameter.
  EXPECT_EQ(server_.get("/api/v1/margin/goods/get?company_id=A&id=" + a + "x", klant_).status,
            404);
}

// The period totals and the report count differently. The totals take purchases and sales in the
// month each took place; the report takes the goods sold in the period, with the purchase price of
// those goods whenever they were bought.
TEST_F(MarginRoutes, PeriodTotalsAndReport) {
  auto totals = [&] {
    RawResponse r = server_.get("/api/v1/margin/period-totals?company_id=A&fiscal_year=2024",
                                klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  };
  json empty = totals();
  // A year without goods still has its twelve months, each with zeros, so readers can rely on the
  // position: index 0 is period 1.
  ASSERT_EQ(empty.size(), 12u);
  EXPECT_EQ(empty[0].dump(), R"({"fiscal_year":2024,"period_number":1,"total_purchases":"0",)"
                             R"("total_sales":"0","margin":"0","vat_on_margin":"0"})");
  EXPECT_EQ(empty[11].at("period_number"), 12);

  const std::string stoel = good("100.00", "2024-03-10");
  ASSERT_EQ(sell(stoel, "150.00", "2024-05-20").status, 200);
  const std::string kast = good("100.00", "2024-04-01");
  ASSERT_EQ(sell(kast, "50.00", "2024-06-30").status, 200);
  const std::string weg = good("7.00", "2024-03-31");
  ASSERT_EQ(server_.post("/api/v1/margin/goods/write-off?company_id=A",
                         json{{"company_id", "A"}, {"good_id", weg}}.dump(), boek_)
                .status,
            200);
  good("1.00", "2025-01-01");  // in stock, bought after the period

  json t = totals();
  // March has the purchases of Stoel and the later written-off good: 100.00 + 7.00. Nothing was
  // sold, so the margin is negative and the VAT is 0, not a refund.
  EXPECT_EQ(t[2].at("total_purchases"), "107.00");  // the written-off good counts
  EXPECT_EQ(t[2].at("margin"), "-107.00");
  EXPECT_EQ(t[2].at("vat_on_margin"), "0");
  EXPECT_EQ(t[4].at("total_sales"), "150.00");
  EXPECT_EQ(t[4].at("margin"), "150.00");
  // May has a sale and no purchase, so the whole 150.00 is margin: 150.00 / 1.21 is 123.97 and the
  // rest 26.03. The sale itself was booked with 8.68, since there the purchase price was taken
  // off.
  EXPECT_EQ(t[4].at("vat_on_margin"), "26.03");

  auto report = [&](const std::string& query) {
    RawResponse r = server_.get("/api/v1/margin/report?company_id=A&fiscal_year=2024" + query,
                                klant_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  };
  json q2 = report("&quarter=2");
  EXPECT_EQ(q2.at("period"), "Q2 2024");
  EXPECT_EQ(q2.at("method"), "per_article");
  // Both goods sold in the quarter cost 100.00, although Stoel was bought in March, the quarter
  // before.
  EXPECT_EQ(q2.at("total_purchases"), "200.00");
  EXPECT_EQ(q2.at("total_sales"), "200.00");
  EXPECT_EQ(q2.at("total_margin"), "0.00");
  // The profit of 50.00 on Stoel and the loss of 50.00 on Kast make a margin of 0.00, but the VAT
  // is worked out per good: 8.68 on the first and 0 on the second. The loss does not lower it.
  EXPECT_EQ(q2.at("total_vat"), "8.68");
  // This is the good bought in 2025; the purchase date does not limit the count of goods in stock.
  EXPECT_EQ(q2.at("goods_in_stock"), 1);
  EXPECT_EQ(q2.at("goods_sold"), 2);
  ASSERT_EQ(q2.at("items").size(), 2u);
  EXPECT_EQ(q2.at("items")[0].at("id"), stoel);
  EXPECT_EQ(q2.at("items")[1].at("margin"), "-50.00");
  json year = report("");
  EXPECT_EQ(year.at("period"), "2024");
  EXPECT_EQ(year.at("goods_sold"), 2);
  // Such a quarter is not refused. It gives a report with its name and without goods, whose sums
  // are the plain text 0.
  for (std::string q : {"0", "7"}) {
    json late = report("&quarter=" + q);
    EXPECT_EQ(late.at("period"), "Q" + q + " 2024");
    EXPECT_EQ(late.at("goods_sold"), 0);
    EXPECT_EQ(late.at("total_margin"), "0");
  }
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) "
               "VALUES ('A', 'margin_scheme_method', 'globalization')");
  json glob = report("&quarter=2");
  EXPECT_EQ(glob.at("method"), "globalization");
  // The setting changes the method the report names; the VAT total for this quarter stays the
  // same.
  EXPECT_EQ(glob.at("total_vat"), "8.68");
}

// The sale writes the month's totals in the same unit of work as the booking and the status of the
// good. If the totals cannot be written, none of it may remain, or books and totals would no
// longer agree.
TEST_F(MarginRoutes, TotalsThatCannotBeStoredFailTheSaleAndTheRead) {
  const std::string id = good("100.00");
  // The good is registered before the table goes, so the sale is the first step that meets the
  // failure.
  server_.exec("DROP TABLE margin_period_totals");
  RawResponse sale = sell(id, "150.00");
  EXPECT_EQ(sale.status, 500);
  EXPECT_EQ(json::parse(sale.body).at("error_key"), "error.storage");
  // The sale is undone whole: the good stays in stock and no booking is kept.
  EXPECT_EQ(get_good(id).at("status"), "in_stock");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  RawResponse totals =
      server_.get("/api/v1/margin/period-totals?company_id=A&fiscal_year=2024", klant_);
  // Reading does not fall back to twelve months of zeros when the table is gone; a storage error
  // must be told apart from a year without goods.
  EXPECT_EQ(totals.status, 500);
}

}  // namespace
}  // namespace korvanta
