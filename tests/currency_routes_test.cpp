// The currency register, exchange rates, conversion and the rate provider over real HTTP behind
// the real middlewares: the seeded register, saves and their refusals, rates and conversion as
// one table, fetch and sync against a stand-in provider, and who may change any of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "db/schema_run.h"
#include "db/settings_store.h"
#include "testing/http_client.h"
#include "testing/stand_in.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Each test gets its own instance, so its own server, and no row a test writes reaches the next
// one. The counts below rely on that: they start from the twenty seeded currencies and an empty
// rates table.
class CurrencyRoutes : public ::testing::Test {
 protected:
  // The three callers differ in where their role holds. admin_ has the Admin role in "default",
  // which is what the writes below need; boek_ and key_ belong to company A. The access test adds
  // an Admin of A to show that the role alone is not enough.
  void SetUp() override {
    server_.add_company("A", "A BV");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    key_ = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  }
  // Callers name the company they work in, as the browser does; the authentication middleware
  // admits them to it.
  static std::string target(const std::string& path) {
    // The joining character depends on whether the path already carries a query: "/rates" becomes
    // "/api/v1/currency/rates?company_id=A", while "/rates?from=USD" gets "&company_id=A" at its
    // end. Paths passed to post() and send() must therefore leave company_id out.
    return "/api/v1/currency" + path + (path.find('?') == std::string::npos ? "?" : "&") +
           "company_id=A";
  }
  RawResponse post(const std::string& path, const json& body, const Caller& who) {
    return server_.post(target(path), body.dump(), who);
  }
  RawResponse send(const std::string& method, const std::string& path, const Caller& who) {
    return server_.request(method, target(path), who);
  }
  // "CODE|name|symbol|decimals|active" of a register row, "(none)" without one.
  std::string currency(const std::string& code) {
    // In SQL, || with a NULL operand yields NULL, and the text is dereferenced below without a
    // check, so this helper relies on all five columns being filled. A failed query also reads as
    // "(none)", not just a missing row. The code is matched exactly, which the tests on lower-case
    // codes depend on.
    auto r = server_.pool().fetch_optional(
        "SELECT code || '|' || name || '|' || symbol || '|' || decimals || '|' || active "
        "FROM currencies WHERE code = ?1", {code});
    return r && *r ? *(*r)->text(0) : "(none)";
  }
  // "FROM>TO date rate" of every stored rate, by id.
  std::vector<std::string> rates() {
    // Ordering by id makes replacement visible: a rate that is deleted and written again gets a
    // new id and moves to the end of the list. The rate is shown as stored text, so trailing zeros
    // count in the comparisons.
    std::vector<std::string> out;
    auto rows = server_.pool().fetch_all(
        "SELECT from_currency || '>' || to_currency || ' ' || date || ' ' || rate "
        "FROM exchange_rates ORDER BY id");
    for (const auto& r : *rows) out.push_back(*r.text(0));
    return out;
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // Looks for a fragment because an error body holds more fields than the one under test. The body
  // is printed on failure, and the EXPECT form lets the remaining cases of a table still run.
  static void expect_error(const RawResponse& r, int status, const std::string& part) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.body.find(part), std::string::npos) << r.body;
  }

  testing::TestServer server_;
  Caller admin_, boek_, key_;
};

// ---- the register ---------------------------------------------------------------------------

TEST_F(CurrencyRoutes, TheSeededRegisterIsListedInCodeOrder) {
  auto r = send("GET", "/currencies", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto items = json::parse(r.body).at("items");
  ASSERT_EQ(items.size(), 20u);
  // json is an ordered_json here, so dump() keeps the fields in the order the server sent them.
  // This comparison therefore pins the field order as well as the values, and that active is a
  // JSON boolean although the table holds 0 or 1.
  EXPECT_EQ(items.front().dump(), R"({"code":"AUD","name":"Australian Dollar","symbol":"A$","decimals":2,"active":true})");
  std::vector<std::string> codes;
  for (const auto& i : items) codes.push_back(i.at("code"));
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_EQ(currency("JPY"), "JPY|Japanese Yen|¥|0|1");
  EXPECT_EQ(currency("EUR"), "EUR|Euro|€|2|1");

  // With no rows left the answer is still an object with an empty list, not null or an error, so a
  // client can loop over items without a special case.
  server_.exec("DELETE FROM currencies");
  EXPECT_EQ(send("GET", "/currencies", key_).body, R"({"items":[]})");
}

// The length rule is three bytes of UTF-8, not three characters. "€" is one character of three
// bytes and passes; "usé" is three characters but four bytes and is refused. Trimming comes before
// the count and covers Unicode blanks too: U+3000 and the tab around "chf" disappear.
TEST_F(CurrencyRoutes, SaveCanonicalisesTheCodeAndCountsItsBytes) {
  struct Case {
    std::string code;
    std::string stored;  // empty: refused
  } cases[] = {
      {" usd ", "USD"}, {"12a", "12A"}, {"€", "€"}, {"\u3000chf\t", "CHF"},
      {"usdx", ""}, {"us", ""}, {"", ""}, {"usé", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = post("/currencies", {{"code", c.code}, {"name", "Munt"}}, admin_);
    if (c.stored.empty()) {
      expect_error(r, 400, R"("error_key":"error.currency.invalid_code")");
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.body, R"({"status":"saved","code":")" + c.stored + R"("})");
      // Name and code alone give an empty symbol, two decimals and an active currency. For " usd "
      // this overwrites the seeded row, so USD loses its "$" here.
      EXPECT_EQ(currency(c.stored), c.stored + "|Munt||2|1");
    }
  }
  // Twenty seeded rows plus two. USD and CHF met existing rows and replaced them, and the four
  // refused codes left nothing behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 22);  // 12A and € are new

  // A save rewrites every column: without symbol, decimals and active they are reset.
  ASSERT_EQ(post("/currencies", {{"code", "SEK"}, {"name", "Kroon"}, {"symbol", "kr"},
                                 {"decimals", 3}, {"active", false}}, admin_).status, 200);
  // The three values differ from the defaults on purpose of the next check: 3 decimals against 2,
  // inactive against active, "kr" against empty. A column that kept its old value would show up
  // there.
  EXPECT_EQ(currency("SEK"), "SEK|Kroon|kr|3|0");
  ASSERT_EQ(post("/currencies", {{"code", "sek"}, {"name", "Kroon"}}, admin_).status, 200);
  EXPECT_EQ(currency("SEK"), "SEK|Kroon||2|1");
}

TEST_F(CurrencyRoutes, ToggleAndDeleteTakeTheCodeAsSent) {
  auto off = post("/currencies/toggle", {{"code", "GBP"}, {"active", false}}, admin_);
  EXPECT_EQ(off.body, R"({"status":"updated","code":"GBP","active":false})");
  EXPECT_EQ(currency("GBP"), "GBP|British Pound|£|2|0");
  // Codes are exact: usd is not USD, and a code without a row answers the same.
  EXPECT_EQ(post("/currencies/toggle", {{"code", "usd"}, {"active", false}}, admin_).status, 200);
  // The answer echoes the request and is no proof that a row changed. XXX does not exist, and the
  // toggle does not create it.
  EXPECT_EQ(post("/currencies/toggle", {{"code", "XXX"}, {"active", true}}, admin_).body,
            R"({"status":"updated","code":"XXX","active":true})");
  EXPECT_EQ(currency("USD"), "USD|US Dollar|$|2|1");

  expect_error(send("DELETE", "/currencies/delete?code=EUR", admin_), 400,
               R"("error_key":"error.currency.cannot_delete_base")");
  // All four answer "deleted", but just the last removes a row. The guard on the base currency
  // compares exactly as well, so "eur" gets past it and then matches nothing, which is why EUR is
  // still there afterwards.
  for (std::string q : {"", "?code=eur", "?code=usd", "?code=USD"})
    EXPECT_EQ(send("DELETE", "/currencies/delete" + q, admin_).body, R"({"status":"deleted"})");
  EXPECT_EQ(currency("EUR"), "EUR|Euro|€|2|1");
  EXPECT_EQ(currency("USD"), "(none)");

  // The next start seeds what is missing and leaves changed rows as they are.
  db::run_migrations(server_.pool());
  // USD comes back with its seeded symbol and state, while GBP stays switched off. Seeding thus
  // inserts missing codes without updating present ones, and a deleted seeded currency returns on
  // the next start. The count is 20 - 1 + 1.
  EXPECT_EQ(currency("USD"), "USD|US Dollar|$|2|1");
  EXPECT_EQ(currency("GBP"), "GBP|British Pound|£|2|0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 20);
}

// ---- rates and conversion -------------------------------------------------------------------

TEST_F(CurrencyRoutes, SavedRatesAreDecimalsAboveZeroOnRealDays) {
  // The refusals fall into two groups. A rate must be a decimal with a point and greater than
  // zero, so "0,91" and "" fail like "0" does. A date must be a zero-padded year-month-day that
  // exists: "2024-1-3" lacks the padding, and 2023 was no leap year, so its 29 February fails.
  struct Case {
    json body;
    std::string refusal;  // empty: saved
  } cases[] = {
      {{{"from_currency", "USD"}, {"rate", "0.9100"}, {"date", "2024-01-02"}}, ""},
      {{{"from_currency", "usd"}, {"to_currency", "gbp"}, {"rate", "1.5"}, {"date", "2024-01-02"}}, ""},
      {{{"from_currency", "USD"}, {"rate", "0.9200"}, {"date", "2024-01-02"}}, ""},  // replaces
      {{{"from_currency", "USD"}, {"rate", "0"}, {"date", "2024-01-03"}}, "invalid_rate"},
      {{{"from_currency", "USD"}, {"rate", "-1"}, {"date", "2024-01-03"}}, "invalid_rate"},
      {{{"from_currency", "USD"}, {"rate", "0,91"}, {"date", "2024-01-03"}}, "invalid_rate"},
      {{{"from_currency", "USD"}, {"rate", ""}, {"date", "2024-01-03"}}, "invalid_rate"},
      {{{"from_currency", "USD"}, {"rate", "1"}, {"date", "2024-1-3"}}, "invalid_date"},
      {{{"from_currency", "USD"}, {"rate", "1"}, {"date", "2023-02-29"}}, "invalid_date"},
      {{{"from_currency", "USD"}, {"rate", "1"}, {"date", "03-01-2024"}}, "invalid_date"},
      {{{"from_currency", "USD"}, {"rate", "1"}, {"date", "latest"}}, "invalid_date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = post("/rates", c.body, admin_);
    if (c.refusal.empty())
      EXPECT_EQ(r.body, R"({"status":"saved"})");
    else
      expect_error(r, 400, R"("error_key":"error.currency.)" + c.refusal + "\"");
  }
  // Three saves leave two rows, because the third has the same pair and day as the first. The
  // replacement has the higher id and so comes last. Codes are kept as sent, unlike in the
  // register: "usd>gbp" stays lower case. A missing to_currency became EUR, and "0.9200" kept its
  // zeros.
  EXPECT_EQ(rates(), (std::vector<std::string>{"usd>gbp 2024-01-02 1.5", "USD>EUR 2024-01-02 0.9200"}));
  // A field missing from a JSON body gives 422. A parameter missing from a query gives 400, as the
  // last conversion case shows.
  expect_error(post("/rates", {{"rate", "1"}, {"date", "2024-01-02"}}, admin_), 422,
               "missing field `from_currency`");
}

TEST_F(CurrencyRoutes, RatesListNewestFirstAtMostAHundred) {
  for (int i = 1; i <= 105; ++i)
    server_.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
                 "(?1, 'EUR', '1', date('2024-01-01', ?2))",
                 {i % 2 ? "USD" : "GBP", "+" + std::to_string(i) + " days"});
  // Row i is dated i days after 2024-01-01, so row 105 falls on 2024-04-15. A hundred rows counted
  // back from there end at row 6, dated 2024-01-07; the five oldest are cut off.
  auto all = json::parse(send("GET", "/rates", boek_).body).at("items");
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all[0].at("date"), "2024-04-15");
  EXPECT_EQ(all[99].at("date"), "2024-01-07");
  // Odd i are USD, which makes 53 of the 105 rows. An empty from further down is a filter on the
  // empty code and matches nothing; it does not mean "no filter".
  auto usd = json::parse(send("GET", "/rates?from=USD", key_).body).at("items");
  EXPECT_EQ(usd.size(), 53u);
  for (const auto& row : usd) EXPECT_EQ(row.at("from_currency"), "USD");
  EXPECT_EQ(usd[0].dump(), R"({"id":105,"from_currency":"USD","to_currency":"EUR","rate":"1","date":"2024-04-15"})");
  EXPECT_EQ(send("GET", "/rates?from=", boek_).body, R"({"items":[]})");
}

TEST_F(CurrencyRoutes, ConversionAtTheLatestRateEitherWay) {
  // Rows as other writers may have left them, unusable ones included.
  server_.exec(
      "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
      "('USD', 'EUR', '0.9100', '2024-01-02'), ('USD', 'EUR', '0.9200', '2024-02-01'), "
      "('EUR', 'CHF', '1.0870', '2024-01-01'), ('SEK', 'EUR', '0', '2024-01-01'), "
      "('NOK', 'EUR', '0,0870', '2024-01-01'), ('EUR', 'DKK', '0', '2024-01-01'), "
      "('GBP', 'EUR', 'x', '2024-01-01'), ('EUR', 'GBP', '0.8000', '2023-12-01')");
  // The rate used is the latest one dated on or before the date asked for: 2024-01-31 still takes
  // the January rate, 2024-02-01 already takes the new one, and 2024-01-01 lies before the first
  // and gives 404. Without a direct rate the inverse serves: 1 / 1.0870 is shown as 0.919963, but
  // the converted 91.996320 comes from the unrounded quotient, as 100 x 0.919963 would be 91.9963.
  struct Case {
    std::string query;
    int status;
    std::string body;  // the whole answer, or for refusals a part of it
  } cases[] = {
      {"amount=100&from=USD&date=2024-01-31", 200, R"({"amount":"100","rate":"0.9100","converted":"91.0000"})"},
      {"amount=100&from=USD&date=2024-02-01", 200, R"({"amount":"100","rate":"0.9200","converted":"92.0000"})"},
      {"amount=100.00&from=USD", 200, R"({"amount":"100.00","rate":"0.9200","converted":"92.000000"})"},
      {"amount=100&from=USD&to=EUR&date=9999-12-31", 200, R"({"amount":"100","rate":"0.9200","converted":"92.0000"})"},
      {"amount=100&from=CHF", 200, R"({"amount":"100","rate":"0.919963","converted":"91.996320"})"},
      {"amount=100&from=EUR&to=CHF", 200, R"({"amount":"100","rate":"1.0870","converted":"108.7000"})"},
      // An unusable direct rate counts as none: the inverse one is taken.
      {"amount=8&from=GBP", 200, R"({"amount":"8","rate":"1.25","converted":"10.00"})"},
      {"amount=5.5&from=XYZ&to=XYZ", 200, R"({"amount":"5.5","rate":"1","converted":"5.5"})"},
      {"amount=-3&from=EUR&to=EUR&date=x", 200, R"({"amount":"-3","rate":"1","converted":"-3"})"},
      {"amount=100&from=USD&date=2024-01-01", 404, R"("error":"Exchange rate 'USD -> EUR' not found")"},
      {"amount=100&from=usd", 404, R"("error_params":{"entity":"Exchange rate","id":"usd -> EUR"})"},
      {"amount=100&from=USD&to=", 404, R"("id":"USD -> ")"},
      {"amount=100&from=SEK", 404, R"("id":"SEK -> EUR")"},
      {"amount=100&from=NOK", 404, R"("id":"NOK -> EUR")"},
      {"amount=100&from=DKK", 404, R"("id":"DKK -> EUR")"},
      {"amount=abc&from=EUR&to=EUR", 400, R"("error":"Invalid amount: Invalid decimal: unknown character")"},
      {"amount=&from=USD", 400, R"("error":"Invalid amount: Invalid decimal: empty")"},
      {"amount=79228162514264337593543950335&from=EUR&to=CHF", 400, R"("error_key":"error.validation")"},
      {"amount=100", 400, "missing field `from`"},
  };
  // Successful answers are compared whole, which fixes the number of decimals too: 100.00 at
  // 0.9200 gives 2 + 4 = 6 places. Equal currencies need neither a stored rate nor a valid date,
  // yet the amount is still parsed, so "abc" fails there. The largest amount is 2^96 - 1;
  // multiplied by 1.0870 it overflows and must be refused, not wrapped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = send("GET", "/convert?" + c.query, boek_);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200)
      EXPECT_EQ(r.body, c.body);
    else
      EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
  }
}

// ---- the provider ---------------------------------------------------------------------------

class ProviderRoutes : public CurrencyRoutes {
 protected:
  // The base SetUp has to run first, since it creates the callers that fetch() uses. provider_ is
  // a member and therefore already running. The slash added here must not be doubled: the logged
  // requests begin with "/v1", not "//v1".
  void SetUp() override {
    CurrencyRoutes::SetUp();
    point_at(provider_.url() + "/");
  }
  // The address is a setting of "default", not of company A. Tests call this again halfway through
  // and expect the next request to use the new address, so the server must not hold on to the one
  // it read first.
  void point_at(const std::string& url) {
    ASSERT_TRUE(db::set_setting(server_.pool(), "default", "fx_provider_url", url));
  }
  std::vector<std::string> requests() {
    testing::RawClient c(static_cast<std::uint16_t>(provider_.port()));
    auto r = c.request("GET /__requests HTTP/1.1\r\nhost: x\r\n\r\n");
    return json::parse(r.body).get<std::vector<std::string>>();
  }
  RawResponse fetch(const std::string& query) { return send("POST", "/fetch" + query, admin_); }

  // Declared in the derived class, so it is destroyed before server_.
  testing::StandIn provider_{"fx_stand_in.py"};
};

TEST_F(ProviderRoutes, TheOneProviderIsDescribed) {
  EXPECT_EQ(send("GET", "/providers?x=1", boek_).body,
            R"({"providers":[{"id":"frankfurter","name":"ECB via Frankfurter","description":)"
            R"("Daily exchange rates from the European Central Bank. Free, no API key needed.",)"
            R"("url":"https://www.frankfurter.app","requires_key":false}]})");
}

TEST_F(ProviderRoutes, FetchStoresTheReciprocalUnderTheDayTheAnswerNames) {
  auto r = fetch("");
  ASSERT_EQ(r.status, 200) << r.body;
  // Ten currencies were asked for and six rates stored. HUF is among them without having been
  // asked for: what is stored follows the provider's answer, not the request.
  EXPECT_EQ(r.body, R"x({"status":"fetched","provider":"frankfurter","source":"European Central Bank (ECB)","date":"2024-03-15","rates_saved":6})x");
  // A zero figure and a figure written as text are skipped.
  const std::vector<std::string> friday{
      "USD>EUR 2024-03-15 0.925926", "JPY>EUR 2024-03-15 0.006231", "HUF>EUR 2024-03-15 0.000391",
      "GBP>EUR 2024-03-15 1.168907", "CHF>EUR 2024-03-15 1.038853", "DKK>EUR 2024-03-15 0.134113"};
  // The provider quotes units per euro and the table holds euros per unit, rounded to six places:
  // 1.08 dollars to the euro would be stored as 1 / 1.08 = 0.925926. Small values keep few digits,
  // as HUF at 0.000391 shows.
  EXPECT_EQ(rates(), friday);

  // A Saturday answers the Friday before; a second fetch of a day replaces its rows.
  auto saturday = fetch("?date=2024-03-16&currencies=USD");
  EXPECT_NE(saturday.body.find(R"("date":"2024-03-15","rates_saved":6)"), std::string::npos) << saturday.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 6);
  // The first fetch used ids 1 to 6. A lowest id of 7 proves that the old rows were removed and
  // new ones written, not updated in place.
  EXPECT_EQ(count("SELECT MIN(id) FROM exchange_rates"), 7);
  // An answer without a date is stored under the day asked for.
  auto undated = fetch("?date=2024-01-05&base=EUR");
  EXPECT_NE(undated.body.find(R"("date":"2024-01-05","rates_saved":2)"), std::string::npos) << undated.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates WHERE date = '2024-01-05'"), 2);

  // Without a date the path ends in "latest", and without currencies a fixed list of ten is sent.
  // Commas travel as %2C, and company_id is not passed on to the provider.
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "/v1/latest?base=EUR&symbols=USD%2CGBP%2CCHF%2CSEK%2CDKK%2CNOK%2CPLN%2CCZK%2CJPY%2CCNY",
                            "/v1/2024-03-16?base=EUR&symbols=USD",
                            "/v1/2024-01-05?base=EUR&symbols=USD%2CGBP%2CCHF%2CSEK%2CDKK%2CNOK%2CPLN%2CCZK%2CJPY%2CCNY"}));
}

TEST_F(ProviderRoutes, EachKindOfFailureIsAnImportErrorThatStoresNothing) {
  const std::string tail = "symbols=USD%2CGBP%2CCHF%2CSEK%2CDKK%2CNOK%2CPLN%2CCZK%2CJPY%2CCNY";
  // The word "latest" in the last case is no day, so it cannot stand in for the date missing from
  // the answer, as 2024-01-05 did in the test above. Storing under it would leave rates no dated
  // lookup can place.
  struct Case {
    std::string query;
    std::string error;
  } cases[] = {
      {"?date=2099-01-01", "Provider returned error 404 Not Found: " + provider_.url() + "/v1/2099-01-01?base=EUR&" + tail},
      {"?base=DOWN", "Provider returned error 503 Service Unavailable: " + provider_.url() + "/v1/latest?base=DOWN&" + tail},
      {"?base=HTML", "Invalid JSON: [json.exception.parse_error.101]"},
      {"?base=NODATE", "Provider answer names no date for its rates"},
      {"?date=latest&base=NODATE", "Provider answer names no date for its rates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = fetch(c.query);
    // Whatever status the provider gave, 404 or 503, the caller sees 400 with the import key; the
    // provider's own status appears in the message text.
    expect_error(r, 400, R"("error_key":"error.import")");
    EXPECT_NE(r.body.find(R"("error":")" + c.error), std::string::npos) << r.body;
  }
  expect_error(fetch("?provider=Frankfurter"), 400,
               R"("error":"Unknown provider: Frankfurter. Available: frankfurter")");
  // The log has as many entries as the table has cases, so the unknown provider was refused before
  // a request went out. Provider ids are case-sensitive: "Frankfurter" is not "frankfurter".
  EXPECT_EQ(requests().size(), std::size(cases));

  {
    testing::StandIn gone{"fx_stand_in.py"};
    point_at(gone.url());
  }
  expect_error(fetch(""), 400, R"("error":"Could not fetch rates: )");
  expect_error(send("POST", "/currencies/sync", admin_), 400, R"("error":"Could not fetch currencies: )");
  EXPECT_EQ(rates(), std::vector<std::string>{});
}

TEST_F(ProviderRoutes, SyncAddsUnknownCurrenciesSwitchedOff) {
  // Switching GBP off first shows that a sync leaves known currencies alone: it must still be off
  // afterwards.
  server_.exec("UPDATE currencies SET active = 0 WHERE code = 'GBP'");
  auto r = send("POST", "/currencies/sync", admin_);
  EXPECT_EQ(r.body, R"({"status":"synced","total_available":4,"added":2})");
  // A synced currency gets its code as symbol and two decimals, and it starts inactive, so an
  // administrator has to switch it on.
  EXPECT_EQ(currency("ISK"), "ISK|Icelandic Króna|ISK|2|0");
  EXPECT_EQ(currency("THB"), "THB|Thai Baht|THB|2|0");
  EXPECT_EQ(currency("USD"), "USD|US Dollar|$|2|1");
  EXPECT_EQ(currency("GBP"), "GBP|British Pound|£|2|0");
  EXPECT_EQ(send("POST", "/currencies/sync", admin_).body,
            R"({"status":"synced","total_available":4,"added":0})");

  // An error answer is not a list, even when its body is an object of texts.
  point_at(provider_.url() + "/broken");
  expect_error(send("POST", "/currencies/sync", admin_), 400,
               R"("error":"Provider returned error 503 Service Unavailable: )" + provider_.url() +
                   "/broken/v1/currencies\"");
  EXPECT_EQ(currency("maintenance"), "(none)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 22);
}

// ---- who may change the register and the rates ---------------------------------------------

TEST_F(CurrencyRoutes, OnlyInstallationAdministratorsChangeCurrenciesAndRates) {
  auto lezer = server_.login(server_.add_user("lezer", "A", "Readonly"));
  // An administrator of company A only, not of the installation.
  auto chef = server_.login(server_.add_user("chef", "A", "Admin"));
  struct Write {
    std::string method, path;
    json body;
  } writes[] = {
      {"POST", "/rates", {{"from_currency", "USD"}, {"rate", "1"}, {"date", "2024-01-02"}}},
      {"POST", "/currencies", {{"code", "ABC"}, {"name", "x"}}},
      {"POST", "/currencies/toggle", {{"code", "USD"}, {"active", false}}},
      {"DELETE", "/currencies/delete?code=USD", nullptr},
      {"POST", "/currencies/sync", nullptr},
      {"POST", "/fetch", nullptr},
  };
  const std::string before = send("GET", "/currencies", admin_).body;
  for (const auto& w : writes) {
    // nullptr stands for a caller without credentials. The vector type is spelled out because a
    // bare braced list mixing pointers with nullptr has no single element type to deduce; the list
    // near the end of this test holds one type and needs none.
    for (const Caller* who : std::vector<const Caller*>{&boek_, &chef, &key_, &lezer, nullptr}) {
      SCOPED_TRACE(w.method + " " + w.path);
      Caller anonymous;
      auto r = server_.request(w.method, target(w.path), who ? *who : anonymous,
                               w.body.is_null() ? "" : w.body.dump());
      EXPECT_TRUE(r.status == 401 || r.status == 403) << r.status << " " << r.body;
    }
  }
  // The status alone would not show a write that happened before the refusal, so the register is
  // compared with its earlier text and the rates are counted.
  EXPECT_EQ(send("GET", "/currencies", admin_).body, before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);

  // The administrator passes the same writes that need no provider.
  for (std::size_t i = 0; i < 4; ++i) {
    // The index relies on the order of the table: the two writes that need a provider must stay
    // last. The rate saved by the first entry is also needed further down, where /convert for USD
    // would otherwise answer 404; deleting the currency USD does not remove that rate.
    const auto& w = writes[i];
    auto r = server_.request(w.method, target(w.path), admin_,
                             w.body.is_null() ? "" : w.body.dump());
    EXPECT_EQ(r.status, 200) << w.path << " " << r.body;
  }
  // Reads are open to every admitted caller, an API key of any company included.
  for (const Caller* who : {&boek_, &key_, &lezer})
    for (std::string path : {"/currencies", "/rates", "/providers", "/convert?amount=1&from=USD"})
      EXPECT_EQ(send("GET", path, *who).status, 200) << path;
}

}  // namespace
}  // namespace korvanta
