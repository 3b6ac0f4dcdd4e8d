// A shop's February on the retail pack with every integration at once, against the loopback
// stand-ins: card payments with a refund and their settlement, webshop orders at two rates with
// a refund, the bank statement with the settlement's payout, and the month's wages. The books
// that come out are checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "integrations/context.h"
#include "integrations/sync.h"
#include "testing/money_text.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

// The comma expression runs setenv while the file's globals are initialised, before any test body
// starts, so code that reads the variable during a test finds 1500. The last argument 1 overwrites
// a value already in the environment. The bool is true whatever setenv returns; it exists only to
// give the call a place to run.
const bool kMonthShortLimits = (::setenv("KORVANTA_PROVIDER_TIMEOUT_MS", "1500", 1), true);

// The same text has to stand in the Content-Type header and, with two dashes in front, around the
// part in the body; the last delimiter has two more dashes behind it. It must not occur in the
// statement being uploaded.
const std::string kBoundary = "maand-grens";

using korvanta::testing::money_text;

// An order line with its amount before tax and the tax on it. `rate_id` has to be the id of a
// woo_tax() entry on the same order, since the percentage stands only there. The extra braces
// around `taxes` make it an array holding one object.
json woo_line(const char* total, int rate_id, const char* tax) {
  return {{"total", total}, {"total_tax", tax}, {"taxes", {{{"id", rate_id}, {"total", tax}}}}};
}
// The order's tax summed for one rate. For order 1001 the line of 44.00 and this entry both say
// 9.24 under rate id 1; shipping carries no tax in these orders.
json woo_tax(int rate_id, int percent, const char* tax) {
  return {{"rate_id", rate_id}, {"rate_percent", percent}, {"tax_total", tax},
          {"shipping_tax_total", "0.00"}};
}
// An order as the shop reports it: `total` includes tax, and `tax` is the part of it that is tax.
// Nothing is computed here, so the caller's lines, taxes and totals have to agree. The
// modification time is separate from the creation date, so a later change can move it alone.
json woo_order(int id, const std::string& status, const std::string& modified, const char* total,
               const char* tax, json lines, json taxes) {
  // The last digit of the id gives the creation day: 1001 is made on 2026-02-11 and 1003 on
  // 2026-02-13. Any id therefore falls on the 10th to the 19th of February.
  return {{"id", id}, {"number", std::to_string(id)}, {"status", status},
          {"date_created_gmt", "2026-02-1" + std::to_string(id % 10) + "T10:00:00"},
          {"date_modified_gmt", modified}, {"currency", "EUR"}, {"total", total},
          {"total_tax", tax}, {"billing", {{"first_name", "Klant"}, {"last_name", std::to_string(id)}}},
          {"line_items", std::move(lines)}, {"tax_lines", std::move(taxes)}};
}
// A paid payment with the gross amount and the amount left after the provider's fee. The fee is
// not stated but follows from the two: 242.00 - 241.71 = 0.29. Passing the same amount twice gives
// a payment without a fee.
json mollie_payment(const std::string& id, const char* amount, const char* net,
                    const std::string& description, json extra = json::object()) {
  json p = {{"resource", "payment"}, {"id", id}, {"status", "paid"},
            {"amount", {{"value", amount}, {"currency", "EUR"}}},
            {"settlementAmount", {{"value", net}, {"currency", "EUR"}}},
            {"description", description}, {"createdAt", "2026-02-05T10:00:00+00:00"},
            {"paidAt", "2026-02-05T10:05:00+00:00"}};
  // Copied last, so a key in `extra` replaces the default of that name or is added. A `paidAt`
  // given there moves the payment out of 5 February, while `amountRefunded` comes on top of the
  // other fields.
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// A refund as an object of its own, tied to its payment only by `paymentId`. The status decides
// whether a sync drafts it, and `created` gives the day it is booked on, which may lie in another
// quarter than the payment.
json mollie_refund(const std::string& id, const std::string& payment, const char* amount,
                   const std::string& status, const std::string& created) {
  return {{"resource", "refund"}, {"id", id}, {"paymentId", payment}, {"status", status},
          {"amount", {{"value", amount}, {"currency", "EUR"}}}, {"createdAt", created}};
}

// Amounts are whole cents and `created` is in Unix seconds. The fee is not in the charge: it is
// found through the balance transaction, whose id is built here as "txn_" plus the charge's id and
// has to match the one in stripe_balance().
json stripe_charge(const std::string& id, std::int64_t created, std::int64_t amount,
                  const std::string& description) {
  return {{"id", id}, {"object", "charge"}, {"status", "succeeded"}, {"captured", true},
          {"created", created}, {"amount", amount}, {"currency", "eur"},
          {"description", description}, {"balance_transaction", "txn_" + id}};
}
// Takes the charge's id, not its own, and builds the same "txn_" id as stripe_charge(). The net is
// derived, so amount, fee and net agree: 7260 - 127 = 7133, the 71.33 that reaches the clearing
// account for ch_1.
json stripe_balance(const std::string& charge, std::int64_t amount, std::int64_t fee) {
  return {{"id", "txn_" + charge}, {"object", "balance_transaction"}, {"amount", amount},
          {"fee", fee}, {"net", amount - fee}, {"currency", "eur"}, {"type", "charge"}};
}

// Each test gets its own server and company. Bookings, confirmations and reports go through the
// HTTP interface as the logged-in user; syncs are called in-process, and the tables are read or
// prepared directly where a test needs a state it does not reach by a request.
class IntegrationsMonth : public ::testing::Test {
 protected:
  // The company comes first, because the user is added to it, and the login needs that user. The
  // caller kept in `boek_` is sent with each request the tests make.
  void SetUp() override {
    server_.add_company(co_, "Winkel Het Hoekje");
    boek_ = server_.login(server_.add_user("eigenaar", co_, "Admin"));
  }
  // Sends a request that has to succeed and gives the parsed answer. The status check is an
  // EXPECT, since an ASSERT cannot stand in a function that returns a value; after a wrong status
  // the test goes on with whatever came back. Requests that are meant to be refused go to
  // server_.request() directly.
  json call(const std::string& method, const std::string& target, const json& body = nullptr,
            const std::string& type = "application/json", std::string raw = "") {
    // `raw` wins when it is not empty; otherwise a body that is not null is dumped. A GET passes
    // neither and sends an empty body, and the statement upload passes a null body with its
    // multipart text in `raw`.
    auto r = server_.request(method, "/api/v1" + target, boek_,
                             raw.empty() && !body.is_null() ? body.dump() : raw, type);
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    // An empty answer becomes a null value. The last argument turns off exceptions, so text that
    // is not JSON gives a discarded value and the failed status above stays the message one sees.
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  // The default is an empty object, not null, so a post without arguments still sends "{}" as its
  // JSON body.
  json post(const std::string& target, const json& body = json::object()) {
    return call("POST", target, body);
  }
  json get(const std::string& target) { return call("GET", target); }
  std::string create(const std::string& provider, const json& credentials, const json& config,
                     const std::string& journal, bool sandbox) {
    return post("/integrations" + q_, {{"provider", provider}, {"name", provider},
                                       {"credentials", credentials}, {"config", config},
                                       {"sandbox", sandbox}, {"sync_journal_id", journal}})["id"];
  }
  // Runs one sync in the test's own thread, so its events can be read from the tables as soon as
  // it returns. The ASSERT leaves only this helper: the test itself continues after a failed sync.
  void sync(const std::string& id) {
    auto r = sync::run_sync(*server_.state().integrations, id, co_, "manual");
    ASSERT_TRUE(r) << r.error().text();
  }
  // The first column of the first row. "<null>" stands for both no row and a NULL, and "?" for a
  // column that gives no text, which is why the count further down is cast to TEXT. Queries that
  // could match more rows have to fold them into one, as group_concat does.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    return row && !row->is_null(0) ? row->text(0).value_or("?") : "<null>";
  }
  // The event type is needed beside the external id, because one payment can have several events:
  // tr_9 has both a payment.paid and a payment.refunded. Without a match the answer is "<null>",
  // which then goes into confirm() as an id that books nothing.
  std::string draft_of(const std::string& integration, const std::string& external,
                       const std::string& event_type) {
    return text("SELECT id FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 "
                "AND event_type = ?3",
                {integration, external, event_type});
  }
  // Books a draft and returns the transaction's id. The default of 0 stands for an answer without
  // one, so a result above 0 is the tests' proof that something was booked.
  std::int64_t confirm(const std::string& draft) {
    return post("/integrations/drafts/confirm" + q_ + "&id=" + draft).value("transaction_id",
                                                                          std::int64_t{0});
  }

  // The trial balance at the end of February holds exactly the balances worked out by hand
  // (every other account at 0.00); the answer, for more checks.
  json expect_february(const std::map<std::string, std::string>& by_hand) {
    // Balances are debit minus credit, so revenue, debts and VAT to pay are negative. Both sides
    // are compared as text with two decimals, which keeps floating-point rounding out of the
    // comparison.
    json trial = get("/reports/trial-balance" + q_ + "&fiscal_year=2026&date=2026-02-28");
    std::map<std::string, std::string> got;
    for (const auto& l : trial["lines"])
      got[l["account_id"].get<std::string>()] = money_text(l["balance"]);
    // An account missing from the report gets an empty string here and fails, even against "0.00".
    // Accounts expected to end at zero are therefore listed by hand too: they have to be in the
    // report, not just be absent.
    for (const auto& [account, balance] : by_hand) EXPECT_EQ(got[account], balance) << account;
    for (const auto& [account, balance] : got) {
      // The other direction: an amount that landed on an account nobody expected shows up here,
      // where the loop above would miss it.
      if (!by_hand.contains(account)) {
        EXPECT_EQ(balance, "0.00") << account;
      }
    }
    return trial;
  }

  const std::string co_ = "winkel";
  // Repeats the company id of `co_`; the two have to be changed together, or requests and direct
  // SQL would work on different companies.
  const std::string q_ = "?company_id=winkel";
  korvanta::testing::TestServer server_;
  korvanta::testing::Caller boek_;
};

// The order matters. The invoice is booked before the card payments are synced, so that tr_1 can
// be matched to it, and the statement is staged before the settlement arrives, so that the
// settlement finds its bank line and is booked at once. Each later block adds to the same books,
// and they are added up once at the end.
TEST_F(IntegrationsMonth, FebruaryBooksAsWorkedOutByHand) {
  // The retail pack, its year, the sales VAT codes and the customer of the one invoice.
  post("/coa-templates/apply" + q_, {{"company_id", co_}, {"template_id", "detailhandel"}});
  // The year's periods have to exist before the first booking; the invoice below is put in period
  // 2.
  post("/periods" + q_ + "&year=2026");
  // The two accounts to pay are those on which the VAT comes back at the end: -101.64 on 15010 for
  // 21 % and -2.52 on 15020 for 9 %.
  for (const auto& [id, rate, pay] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"21uit", "21", "15010"}, {"9uit", "9", "15020"}})
    post("/vat/codes" + q_, {{"company_id", co_}, {"id", id}, {"description", "BTW " + id},
                        {"rate", rate}, {"to_pay_account_id", pay}});
  // Inserted directly, before the invoice, whose debtor line refers to this relation.
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES (?1, 'jansen', 'Jansen Bouw B.V.')",
               {co_});
  // Invoice V2026-001: 200.00 + 21 % VAT 42.00.
  auto invoice = post("/journals/book" + q_,
                      {{"company_id", co_}, {"id", 0}, {"journal_id", "VERKOOP"},
                       {"description", "Factuur V2026-001"}, {"period_number", 2},
                       {"fiscal_year", 2026}, {"date", "2026-02-02"},
                       {"lines", {{{"line_nr", 1}, {"account_id", "13000"}, {"amount", "242.00"},
                                   {"debit_credit", "Debit"}, {"relation_id", "jansen"},
                                   {"invoice_ref", "V2026-001"}, {"description", "V2026-001"},
                                   {"effective_date", "2026-02-02"}},
                                  {{"line_nr", 2}, {"account_id", "80000"}, {"amount", "200.00"},
                                   {"debit_credit", "Credit"}, {"description", "V2026-001"},
                                   {"effective_date", "2026-02-02"}},
                                  {{"line_nr", 3}, {"account_id", "15010"}, {"amount", "42.00"},
                                   {"debit_credit", "Credit"}, {"description", "V2026-001"},
                                   {"effective_date", "2026-02-02"}}}}});
  // Stops the test here, since the match of tr_1, the debtor balance and the VAT figures all rest
  // on this invoice. Its lines balance: 242.00 debit against 200.00 + 42.00 credit.
  ASSERT_EQ(invoice["status"], "created") << invoice.dump();

  // The bank statement: the card payments' payout and capital paid in.
  const std::string mt940 =
      "{1:F01BANKNL2A}{2:O940}{4:\n:20:S1\n:25:NL36INGB0007654321EUR\n:60F:C260201EUR0,00\n"
      ":61:2602200220C301,63NTRFNONREF//B1\n:86:/NAME/Mollie B.V./REMI/Uitbetaling Mollie "
      "1510.2026.02.01/\n"
      ":61:2602030203C121,00NTRFNONREF//B2\n:86:/NAME/Eigenaar/REMI/Storting kapitaal/\n"
      ":62F:C260228EUR422,63\n-}";
  // The multipart body needs CRLF line ends and an empty line between the part's headers and its
  // content; the statement itself keeps plain newlines. Its two credits, 301.63 and 121.00, add up
  // to the closing balance of 422.63.
  call("POST", "/bank/parse" + q_, nullptr, "multipart/form-data; boundary=" + kBoundary,
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"feb.sta\""
       "\r\ncontent-type: application/octet-stream\r\n\r\n" + mt940 + "\r\n--" + kBoundary + "--\r\n");
  // Parsing only stages the lines; nothing is on the bank account yet. The settlement below needs
  // the first one to be waiting here.
  ASSERT_EQ(get("/bank/staging" + q_)["items"].size(), 2u);

  // Card payments: the invoice paid (242.00), a sale without invoice (60.50) and one of 100.00
  // paid back in full; 0.29 fee each; the settlement nets the refund:
  // 241.71 + 60.21 + 99.71 - 100.00 = 301.63.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // The settlement repeats the reference 1510.2026.02.01 and the amount 301.63 of the staged bank
  // line. The refund appears twice, as `amountRefunded` on tr_3 and as re_3 in the refunds list,
  // and has to be booked only once.
  mollie.set_state(
      {{"api_key", "live_winkel"},
       {"payments", {mollie_payment("tr_1", "242.00", "241.71", "Betaling factuur V2026-001"),
                     mollie_payment("tr_2", "60.50", "60.21", "Kassa 5 februari"),
                     mollie_payment("tr_3", "100.00", "99.71", "Bestelling telefonisch",
                                    {{"amountRefunded", {{"value", "100.00"}, {"currency", "EUR"}}}})}},
       {"refunds", {mollie_refund("re_3", "tr_3", "100.00", "refunded", "2026-02-06T09:00:00+00:00")}},
       {"settlements", {{{"id", "stl_1"}, {"status", "paidout"}, {"reference", "1510.2026.02.01"},
                         {"amount", {{"value", "301.63"}, {"currency", "EUR"}}},
                         {"settledAt", "2026-02-20T08:00:00+00:00"}}}}});
  // Gross sales pass through 12100: each payment adds its net amount there, the fee goes to 47800,
  // and the settlement moves the balance to 11000. Only this integration sets `auto_confirm_mode`;
  // the shop and the wages below leave it out, and their drafts are confirmed by hand.
  const std::string pay = create("mollie", {{"api_key", "live_winkel"}},
                                 {{"mock_base_url", mollie.url() + "/v2"},
                                  {"bank_account_id", "11000"}, {"bank_mollie_account_id", "12100"},
                                  {"fee_account_id", "47800"}, {"default_revenue_account_id", "80000"},
                                  {"auto_confirm_mode", "green_only"}},
                                 "MEMO", false);
  sync(pay);
  // The invoice's payment and the settlement are booked by themselves; the sales without
  // invoice and the refund wait for someone to look.
  EXPECT_EQ(text("SELECT group_concat(external_id || ' ' || event_type || ' ' || match_status, ', ') "
                 "FROM (SELECT * FROM integration_events WHERE integration_id = ?1 ORDER BY "
                 "external_id, event_type)", {pay}),
            "re_3 refund.refunded pending_review, stl_1 settlement.paid auto_booked, "
            "tr_1 payment.paid auto_booked, tr_2 payment.paid pending_review, "
            "tr_3 payment.paid pending_review");
  // The sale tr_3 is confirmed before its refund re_3. The two cancel out: 100.00 is 82.64 revenue
  // and 17.36 VAT, booked once each way, which leaves only the fee of 0.29. For tr_2, 60.50 is
  // 50.00 and 10.50.
  for (const auto& [external, type] : std::vector<std::pair<std::string, std::string>>{
           {"tr_2", "payment.paid"}, {"tr_3", "payment.paid"}, {"re_3", "refund.refunded"}})
    EXPECT_GT(confirm(draft_of(pay, external, type)), 0) << external << " " << type;
  // The payout's bank line is booked with the settlement; the other line from the inbox.
  json staged = get("/bank/staging" + q_)["items"];
  // Had the settlement been booked without taking its bank line along, two lines would be left,
  // and booking both would count the payout twice.
  ASSERT_EQ(staged.size(), 1u) << staged.dump();
  EXPECT_EQ(staged[0]["description"].get<std::string>().find("Mollie"), std::string::npos);
  // The entry repeats the staged line's own fields, and `staging_id` ties it to that line, so it
  // leaves the inbox once booked. The credit of 121.00 raises the bank and leaves -121.00 on
  // 20000.
  post("/bank/book" + q_, {{"company_id", co_}, {"journal_id", "BANK"}, {"bank_account_id", "11000"},
                      {"fiscal_year", 2026},
                      {"entries", {{{"date", staged[0]["date"]}, {"amount", staged[0]["amount"]},
                                    {"credit_debit", staged[0]["credit_debit"]},
                                    {"description", staged[0]["description"]},
                                    {"counter_account_id", "20000"},
                                    {"staging_id", staged[0]["id"]}}}}});
  EXPECT_EQ(get("/bank/staging" + q_)["items"].size(), 0u);

  // Webshop orders: 1001 at both rates (44.00 + 9.24, 10.00 + 0.90), 1002 at both rates
  // (190.00 + 39.90, 18.00 + 1.62), 1003 (30.00 + 6.30) sold and then refunded.
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  const json rates = {woo_tax(1, 21, "9.24"), woo_tax(2, 9, "0.90")};
  // Each total is the net lines plus the tax: 44.00 + 10.00 + 10.14 = 64.14 and 190.00 + 18.00 +
  // 41.52 = 249.52. Order 1003 has to stay third, since it is changed further down through its
  // index.
  json orders = {
      woo_order(1001, "completed", "2026-02-11T10:00:00", "64.14", "10.14",
                {woo_line("44.00", 1, "9.24"), woo_line("10.00", 2, "0.90")}, rates),
      woo_order(1002, "completed", "2026-02-12T10:00:00", "249.52", "41.52",
                {woo_line("190.00", 1, "39.90"), woo_line("18.00", 2, "1.62")},
                {woo_tax(1, 21, "39.90"), woo_tax(2, 9, "1.62")}),
      woo_order(1003, "completed", "2026-02-13T10:00:00", "36.30", "6.30",
                {woo_line("30.00", 1, "6.30")}, {woo_tax(1, 21, "6.30")})};
  woo.set_state({{"consumer_key", "ck_w"}, {"consumer_secret", "cs_w"}, {"orders", orders}});
  // The config names one revenue account, 80000, yet the 9 % lines are expected on 80010: 10.00 +
  // 18.00 = 28.00 in the trial balance. What customers owe through the shop collects on 12000,
  // 64.14 + 249.52 = 313.66.
  const std::string shop = create("woocommerce", {{"consumer_key", "ck_w"}, {"consumer_secret", "cs_w"}},
                                  {{"shop_url", "https://hoekje.example.nl"},
                                   {"mock_base_url", woo.url() + "/wp-json/wc/v3"},
                                   {"bank_webshop_account_id", "12000"},
                                   {"default_revenue_account_id", "80000"}},
                                  "VERKOOP", false);
  sync(shop);
  // Order 1003 is confirmed as a sale here, before it is refunded, so that the refund has a
  // booking to reverse.
  for (const char* order : {"1001", "1002", "1003"})
    EXPECT_GT(confirm(draft_of(shop, order, "order.completed")), 0) << order;
  // The same order is offered again with another status and a later modification time, not as a
  // separate refund object. The sync makes a second event for it, order.refunded, beside the
  // order.completed already booked.
  orders[2]["status"] = "refunded";
  orders[2]["date_modified_gmt"] = "2026-02-25T09:00:00";
  woo.set_state({{"orders", orders}});
  sync(shop);
  sync(shop);  // a second look adds no second reversal
  // Counted before the confirmation below: only drafts still pending are counted, so afterwards
  // the answer would be 0.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = ?1 "
                 "AND event_type = 'order.refunded' AND match_status = 'pending_review'", {shop}),
            "1");
  // Takes 36.30 off the clearing account, 30.00 off revenue and 6.30 off VAT, so order 1003 leaves
  // no trace in the balances.
  EXPECT_GT(confirm(draft_of(shop, "1003", "order.refunded")), 0);

  // The month's wages: first on the default codes, then corrected to the accounts the company
  // books wages on; the waiting draft follows.
  testing::ProviderStandIn payroll("payroll_stand_in.py");
  // The month is keyed by administration and month. The figures balance: costs 3000.00 + 600.00 +
  // 240.00 + 240.00 = 4080.00, and debts 700.00 + 400.00 + 2140.00 + 240.00 + 600.00 = 4080.00.
  // The 400.00 pension holds the employer's 240.00 and 160.00 withheld from the wage: 3000.00 -
  // 700.00 - 160.00 = 2140.00.
  payroll.set_state({{"api_key", "key-w"},
                     {"months", {{"77/2026-02", json::parse(R"({"grossSalary": "3000.00",
                         "employerSocialContributions": "600.00", "employerPensionContribution": "240.00",
                         "holidayAllowanceAccrual": "240.00", "wageTax": "700.00",
                         "totalPensionContribution": "400.00", "netSalary": "2140.00",
                         "employeeCount": 2})")}}}});
  // Not const: the account settings are added to this same object later, so the update sends the
  // administration and the address along with them.
  json wages = {{"salary_administration_id", "77"}, {"mock_base_url", payroll.url()}};
  const std::string loket = create("loket", {{"api_key", "key-w"}}, wages, "MEMO", false);
  server_.exec("UPDATE integrations SET last_cursor = '2026-01' WHERE id = ?1", {loket});
  sync(loket);
  // The type follows from the first digit: 46300 and 46400 are costs, the 17xxx codes are balance
  // accounts. 46100 and 46200 are used below but not added here, so they have to exist already.
  for (const auto& [id, description] : std::vector<std::pair<std::string, std::string>>{
           {"46300", "Pensioenlasten"}, {"46400", "Vakantiegeld"}, {"17100", "Loonheffing"},
           {"17200", "Pensioenpremie"}, {"17300", "Netto lonen"}, {"17400", "Reservering vakantiegeld"},
           {"17500", "Sociale lasten te betalen"}})
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "(?1, ?2, ?3, ?4)",
                 {co_, id, description, id[0] == '4' ? "ProfitLoss" : "Balance"});
  // Paired by position with `accounts`: the first entry here belongs to the first code there. A
  // swapped pair would still balance, and only the trial balance per account would show it.
  const char* members[] = {"bruto_loon", "sociale_lasten_kosten", "pensioen_kosten",
                           "vakantiegeld_kosten", "loonheffing", "pensioen_te_betalen",
                           "netto_te_betalen", "vakantiegeld_reservering",
                           "sociale_lasten_te_betalen"};
  const char* accounts[] = {"46100", "46200", "46300", "46400", "17100",
                            "17200", "17300", "17400", "17500"};
  // The suffix makes the setting's name, so "bruto_loon" sets `bruto_loon_account_id` to 46100.
  // The 9 is the length of both arrays and has to grow with them.
  for (int i = 0; i < 9; ++i) wages[std::string(members[i]) + "_account_id"] = accounts[i];
  post("/integrations/update" + q_ + "&id=" + loket, {{"config", wages}});
  // No sync runs between the update and this confirmation, so the amounts can reach the new
  // accounts only if the update itself reworked the waiting draft.
  EXPECT_GT(confirm(draft_of(loket, "77-2026-02", "payroll.monthly")), 0);

  // The trial balance, by hand (debit - credit):
  //   bank 301.63 + 121.00; webshop clearing 64.14 + 249.52 + 36.30 - 36.30;
  //   card clearing 241.71 + 60.21 + 99.71 - 100.00 - 301.63 = 0; debtors 242.00 - 242.00 = 0;
  //   VAT high 42.00 + 10.50 + 17.36 - 17.36 + 9.24 + 39.90 + 6.30 - 6.30 = 101.64;
  //   VAT low 0.90 + 1.62; fees 3 x 0.29; revenue high 200 + 50 + 82.64 - 82.64 + 44 + 190 +
  //   30 - 30 = 484.00; revenue low 10 + 18; the wages.
  const std::map<std::string, std::string> by_hand{
      {"11000", "422.63"}, {"12000", "313.66"},  {"12100", "0.00"},    {"13000", "0.00"},
      {"15010", "-101.64"}, {"15020", "-2.52"},  {"17100", "-700.00"}, {"17200", "-400.00"},
      {"17300", "-2140.00"}, {"17400", "-240.00"}, {"17500", "-600.00"}, {"20000", "-121.00"},
      {"46100", "3000.00"}, {"46200", "600.00"}, {"46300", "240.00"}, {"46400", "240.00"},
      {"47800", "0.87"},    {"80000", "-484.00"}, {"80010", "-28.00"}};
  // The hand-worked balances close among themselves: the debit ones add up to 4817.16 and so do
  // the credit ones. A changed amount above therefore needs at least two changes in that list.
  json trial = expect_february(by_hand);
  EXPECT_EQ(money_text(trial["total_debit"]), money_text(trial["total_credit"]));

  // The invoice's open item is settled: nothing is open.
  EXPECT_EQ(get("/bank/open-items" + q_)["items"].size(), 0u);

  // February's return: 1a 484.00 / 101.64, 1b 28.00 / 2.52.
  json ws = get("/vat/ob-worksheet" + q_ + "&fiscal_year=2026&from_period=2&to_period=2");
  // The worksheet gives revenue and VAT as positive amounts, the opposite sign of the trial
  // balance. Box and rate agree: 21 % of 484.00 is 101.64, and 9 % of 28.00 is 2.52.
  EXPECT_EQ(money_text(ws["r1a_rev"]), "484.00");
  EXPECT_EQ(money_text(ws["r1a_vat"]), "101.64");
  EXPECT_EQ(money_text(ws["r1b_rev"]), "28.00");
  EXPECT_EQ(money_text(ws["r1b_vat"]), "2.52");
}

// A sale in March and its refunds in April: each refund is read from the refunds list on its own,
// dated its own day, so the first quarter's return stays as filed and the second carries the
// corrections. By hand: the sale 60.50 = 50.00 + 10.50 VAT; refund re_1 30.25 = 25.00 + 5.25;
// re_2 12.10 = 10.00 + 2.10 once it is done.
TEST_F(IntegrationsMonth, ARefundInTheNextQuarterMovesThatQuartersBoxesOnly) {
  post("/coa-templates/apply" + q_, {{"company_id", co_}, {"template_id", "detailhandel"}});
  post("/periods" + q_ + "&year=2026");
  post("/vat/codes" + q_, {{"company_id", co_}, {"id", "21uit"}, {"description", "BTW hoog"},
                           {"rate", "21"}, {"to_pay_account_id", "15010"}});
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // Three cases: re_1 is done and gets a draft, re_2 is pending and must wait, and re_9 is done
  // but belongs to a payment whose refund already has a draft. The array stays changeable, because
  // re_2 is finished and re_4 added later.
  json refunds = {mollie_refund("re_1", "tr_1", "30.25", "refunded", "2026-04-02T09:00:00+00:00"),
                  mollie_refund("re_2", "tr_1", "12.10", "pending", "2026-04-03T09:00:00+00:00"),
                  mollie_refund("re_9", "tr_9", "10.00", "refunded", "2026-04-04T09:00:00+00:00")};
  // Net equals gross, so there is no fee and the config needs no fee account. tr_1 is moved to 20
  // March. tr_9 stays in February, but its sale is not confirmed, so the first quarter's boxes
  // hold tr_1 alone.
  const json payments = {
      mollie_payment("tr_1", "60.50", "60.50", "Kassa 20 maart",
                     {{"paidAt", "2026-03-20T10:05:00+00:00"}}),
      mollie_payment("tr_9", "10.00", "10.00", "Eerder terugbetaald")};
  mollie.set_state({{"api_key", "live_winkel"}, {"payments", payments}, {"refunds", refunds}});
  const std::string pay = create("mollie", {{"api_key", "live_winkel"}},
                                 {{"mock_base_url", mollie.url() + "/v2"},
                                  {"bank_mollie_account_id", "12100"},
                                  {"default_revenue_account_id", "80000"}},
                                 "MEMO", false);
  // tr_9's refund was drafted before refunds were read on their own, in the payment's one draft.
  server_.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, "
               "external_id, event_type, payload_json, processed_at, match_status) VALUES "
               "('old-refund', ?1, ?2, 'mollie', 'tr_9', 'payment.refunded', '{}', "
               "'2026-02-01T00:00:00+00:00', 'confirmed')",
               {pay, co_});
  // The old draft has to be in the table before this first sync; otherwise re_9 would look like a
  // refund nobody has drafted and would be booked a second time.
  sync(pay);
  // COALESCE keeps events without a match status in the list: joining text to NULL gives NULL,
  // which group_concat skips, so re_2 and re_9 would silently drop out.
  EXPECT_EQ(text("SELECT group_concat(external_id || ' ' || event_type || ' ' || "
                 "COALESCE(match_status, '-'), ', ') FROM (SELECT * FROM integration_events WHERE "
                 "integration_id = ?1 ORDER BY external_id, event_type)", {pay}),
            "re_1 refund.refunded pending_review, re_2 refund.pending -, "
            "re_9 refund.refunded -, tr_1 payment.paid pending_review, "
            "tr_9 payment.paid pending_review, tr_9 payment.refunded confirmed");
  // The skipped refund names the draft that already covers it, so someone looking at re_9 can find
  // where it was handled.
  EXPECT_EQ(text("SELECT match_reasons_json FROM integration_events WHERE external_id = 're_9'"),
            R"([{"i18n_key":"match.reason.refund_drafted_with_payment","detail":"old-refund"}])");
  // The refunds' cursor waits at the oldest refund not done yet.
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = ?1", {pay}), "tr_9|refunds:re_2");
  // The draft takes the refund's own day, not the sale's of 20 March; this date is what puts the
  // correction in the second quarter.
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.date') FROM integration_events "
                 "WHERE external_id = 're_1'"),
            "2026-04-02");
  EXPECT_GT(confirm(draft_of(pay, "tr_1", "payment.paid")), 0);
  EXPECT_GT(confirm(draft_of(pay, "re_1", "refund.refunded")), 0);

  // Box 1a's revenue and VAT over a range of periods, fetched anew on each call, so the same
  // quarter can be compared before and after a booking. Periods are months: 1 to 3 is the first
  // quarter, 4 to 6 the second.
  auto boxes = [&](int from, int to) {
    json ws = get("/vat/ob-worksheet" + q_ + "&fiscal_year=2026&from_period=" + std::to_string(from) +
                  "&to_period=" + std::to_string(to));
    return money_text(ws["r1a_rev"]) + " / " + money_text(ws["r1a_vat"]);
  };
  EXPECT_EQ(boxes(1, 3), "50.00 / 10.50");
  // The second quarter has no sales of its own, so the boxes go below zero instead of being held
  // at it.
  EXPECT_EQ(boxes(4, 6), "-25.00 / -5.25");

  // re_2 is done since: read again from the refunds' cursor, drafted on its own day. The first
  // quarter does not move.
  refunds[1]["status"] = "refunded";
  mollie.reset();
  mollie.set_state({{"api_key", "live_winkel"}, {"payments", payments}, {"refunds", refunds}});
  sync(pay);
  bool from_cursor = false;
  // One matching request is enough; others may read payments or further pages. The query is
  // compared as a whole, so the order of its parameters counts too. The re_2 in it comes from the
  // "refunds:re_2" part of the stored cursor.
  for (const auto& r : mollie.requests())
    if (r["path"] == "/v2/refunds")
      from_cursor = from_cursor || r["query"] == "limit=250&sort=asc&from=re_2";
  EXPECT_TRUE(from_cursor) << mollie.requests().dump();
  EXPECT_GT(confirm(draft_of(pay, "re_2", "refund.refunded")), 0);
  EXPECT_EQ(boxes(1, 3), "50.00 / 10.50");
  // re_2 adds its 10.00 and 2.10 to what re_1 took off: -25.00 - 10.00 = -35.00 and -5.25 - 2.10 =
  // -7.35.
  EXPECT_EQ(boxes(4, 6), "-35.00 / -7.35");
  // With no refund left pending the cursor moves past re_2 to the last one in the list, re_9. The
  // payments' half before the bar stays at tr_9.
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = ?1", {pay}), "tr_9|refunds:re_9");

  // A refund dated in a closed period is drafted all the same; its confirmation is refused as
  // any booking there is.
  post("/periods/close" + q_ + "&year=2026&period=5");
  // 6 May falls in period 5, closed just above. The amount is 5.00 plus 1.05 VAT, so a booking
  // that slipped through would turn the quarter into -40.00 / -8.40.
  refunds.push_back(mollie_refund("re_4", "tr_1", "6.05", "refunded", "2026-05-06T09:00:00+00:00"));
  mollie.set_state({{"api_key", "live_winkel"}, {"payments", payments}, {"refunds", refunds}});
  sync(pay);
  const std::string late = draft_of(pay, "re_4", "refund.refunded");
  // Sent directly, because confirm() goes through call(), which expects status 200.
  auto refused = server_.request("POST", "/api/v1/integrations/drafts/confirm" + q_ + "&id=" + late, boek_, "{}");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::parse(refused.body).value("error_key", ""), "error.integrations.config");
  // The refusal leaves the draft as it was, still waiting for review, and the boxes below show
  // that no part of it was booked.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {late}), "pending_review");
  EXPECT_EQ(boxes(4, 6), "-35.00 / -7.35");
}

// Webshop orders in their boxes, by hand: an order without tax and without a breakdown (50.00)
// on the 0 % revenue account, which the box mapping puts in 1e; a WooCommerce order with a
// discount given as a negative fee (100.00 - 10.00 + 18.90 VAT = 108.90) and a Shopify order
// whose discount is allocated to its lines (80 - 8 + 20 - 2 + 18.90 VAT = 108.90), both balanced
// at 90.00 / 18.90 in 1a; a Shopify order whose total its lines do not explain is named and
// refused.
TEST_F(IntegrationsMonth, WebshopOrdersAtZeroAndWithDiscountsLandInTheirBoxes) {
  post("/coa-templates/apply" + q_, {{"company_id", co_}, {"template_id", "detailhandel"}});
  post("/periods" + q_ + "&year=2026");
  post("/vat/codes" + q_, {{"company_id", co_}, {"id", "21uit"}, {"description", "BTW hoog"},
                           {"rate", "21"}, {"to_pay_account_id", "15010"}});
  // Code 80030 has to be the same in three places: the account made here, the mapping that puts it
  // in box 1e, and `revenue_0_account_id` in the shop's config. Missing one, the 50.00 would not
  // arrive in that box.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "(?1, '80030', 'Omzet 0%', 'ProfitLoss')", {co_});
  server_.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) "
               "VALUES (?1, 'r1e_revenue', '80030', 'Omzet 0%')", {co_});

  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  json untaxed = woo_order(2001, "completed", "2026-02-11T10:00:00", "50.00", "0.00", json::array(),
                           json::array());
  // Removed rather than left as empty arrays, so the sync meets an order in which these fields do
  // not exist.
  untaxed.erase("tax_lines");
  untaxed.erase("line_items");
  json discounted = woo_order(2002, "completed", "2026-02-12T10:00:00", "108.90", "18.90",
                              {woo_line("100.00", 1, "21.00")}, {woo_tax(1, 21, "18.90")});
  // The discount has its own negative tax, so the order's 18.90 is 21.00 - 2.10. Read without the
  // fee line, the order would come to 121.00 against a total of 108.90.
  discounted["fee_lines"] = {{{"name", "Korting"}, {"total", "-10.00"}, {"total_tax", "-2.10"},
                              {"taxes", {{{"id", 1}, {"total", "-2.10"}}}}}};
  woo.set_state({{"consumer_key", "ck_w"}, {"consumer_secret", "cs_w"}, {"orders", {untaxed, discounted}}});
  const std::string shop = create("woocommerce", {{"consumer_key", "ck_w"}, {"consumer_secret", "cs_w"}},
                                  {{"shop_url", "https://hoekje.example.nl"},
                                   {"mock_base_url", woo.url() + "/wp-json/wc/v3"},
                                   {"bank_webshop_account_id", "12000"},
                                   {"default_revenue_account_id", "80000"},
                                   {"revenue_0_account_id", "80030"}},
                                  "VERKOOP", false);
  sync(shop);
  EXPECT_GT(confirm(draft_of(shop, "2001", "order.completed")), 0);
  EXPECT_GT(confirm(draft_of(shop, "2002", "order.completed")), 0);

  // Both orders share these lines; only id, name and total differ. The second line's discount
  // stands only in its allocation: counting `total_discount` alone would give 92.00 net instead of
  // 90.00. The taxes are on the discounted amounts, 21 % of 72.00 being 15.12 and of 18.00 being
  // 3.78.
  auto shopify_order = [](int id, const char* total) {
    json order = json::parse(R"({"financial_status": "paid", "created_at": "2026-02-14T10:00:00+01:00",
      "updated_at": "2026-02-14T10:00:00+01:00", "total_tax": "18.90", "taxes_included": false,
      "total_discounts": "10.00",
      "line_items": [{"price": "80.00", "quantity": 1, "total_discount": "8.00",
                      "discount_allocations": [{"amount": "8.00"}],
                      "tax_lines": [{"price": "15.12", "rate": 0.21}]},
                     {"price": "20.00", "quantity": 1, "total_discount": "0.00",
                      "discount_allocations": [{"amount": "2.00"}],
                      "tax_lines": [{"price": "3.78", "rate": 0.21}]}],
      "tax_lines": [{"price": "18.90", "rate": 0.21}]})");
    order["id"] = id;
    order["name"] = "#" + std::to_string(id);
    order["total_price"] = total;
    return order;
  };
  testing::ProviderStandIn shopify("shopify_stand_in.py");
  // The same lines explain 108.90, so 3001 adds up and 3002 is 10.00 too high.
  shopify.set_state({{"access_token", "shpat_w"},
                     {"orders", {shopify_order(3001, "108.90"), shopify_order(3002, "118.90")}}});
  const std::string store = create("shopify", {{"access_token", "shpat_w"}},
                                   {{"shop_domain", "hoekje.myshopify.com"},
                                    {"mock_base_url", shopify.url() + "/admin/api/2024-07"},
                                    {"bank_webshop_account_id", "12000"},
                                    {"default_revenue_account_id", "80000"}},
                                   "VERKOOP", false);
  sync(store);
  EXPECT_GT(confirm(draft_of(store, "3001", "order.paid")), 0);
  // The sync drafts order 3002 all the same; only its confirmation is refused. The request is made
  // directly because the status expected here is 400.
  auto refused = server_.request("POST", "/api/v1/integrations/drafts/confirm" + q_ + "&id=" +
                                             draft_of(store, "3002", "order.paid"),
                                 boek_, "{}");
  EXPECT_EQ(refused.status, 400);
  // The issue carries the unexplained difference, 118.90 - 108.90 = 10.00, so the user sees how
  // much is missing and not merely that something is.
  EXPECT_EQ(json::parse(refused.body)["error_params"].value("issue", ""),
            "integrations.draft.issue.order_total_mismatch:10.00");

  json ws = get("/vat/ob-worksheet" + q_ + "&fiscal_year=2026&from_period=2&to_period=2");
  EXPECT_EQ(money_text(ws["r1e_rev"]), "50.00");
  // Two orders of 90.00 with 18.90 VAT each. The refused 3002 adds nothing, or this would be
  // 270.00.
  EXPECT_EQ(money_text(ws["r1a_rev"]), "180.00");
  EXPECT_EQ(money_text(ws["r1a_vat"]), "37.80");
}

// A month of card payments through Stripe, as Stripe answers: each charge's fee on the fee
// account from its balance transaction, a refund in full and one in part, and the payout paid
// out before the statement with its bank line is imported. By hand: the charges 72.60 (fee 1.27),
// 121.00 (2.00), 36.30 (0.78, refunded), 60.50 (1.13, 12.10 refunded); the payout
// 71.33 + 119.00 + 35.52 + 59.37 - 36.30 - 12.10 = 236.82; the clearing account ends at 0.00.
TEST_F(IntegrationsMonth, AStripeMonthLeavesTheClearingAccountAtZero) {
  post("/coa-templates/apply" + q_, {{"company_id", co_}, {"template_id", "detailhandel"}});
  post("/periods" + q_ + "&year=2026");
  post("/vat/codes" + q_, {{"company_id", co_}, {"id", "21uit"}, {"description", "BTW hoog"},
                           {"rate", "21"}, {"to_pay_account_id", "15010"}});
  // Added before the integration, whose config names it as the account on which charges wait for
  // their payout.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "(?1, '12110', 'Stripe onderweg', 'Balance')",
               {co_});
  const std::int64_t feb3 = 1770112800;  // 2026-02-03 10:00 UTC
  // Seconds in a day, so the dates below are offsets from 3 February: the charges on the 3rd to
  // the 6th, the refunds on the 10th and 12th, and the payout on the 20th, the day of its bank
  // line.
  const std::int64_t day = 86400;
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  auto refund = [](const std::string& id, const std::string& charge, std::int64_t created,
                   std::int64_t amount) {
    return json{{"id", id}, {"object", "refund"}, {"charge", charge}, {"status", "succeeded"},
                {"created", created}, {"amount", amount}, {"currency", "eur"}};
  };
  // Charges, refunds and payouts are lists, but the balance transactions are keyed by the id each
  // charge carries. The payout's descriptor "KV 77" and its 23682 cents return in the statement as
  // text and as 236,82.
  stripe.set_state(
      {{"secret_key", "sk_live_winkel"},
       {"charges", {stripe_charge("ch_1", feb3, 7260, "Bestelling 1"),
                    stripe_charge("ch_2", feb3 + day, 12100, "Bestelling 2"),
                    stripe_charge("ch_3", feb3 + 2 * day, 3630, "Bestelling 3"),
                    stripe_charge("ch_4", feb3 + 3 * day, 6050, "Bestelling 4")}},
       {"balance_transactions", {{"txn_ch_1", stripe_balance("ch_1", 7260, 127)},
                                 {"txn_ch_2", stripe_balance("ch_2", 12100, 200)},
                                 {"txn_ch_3", stripe_balance("ch_3", 3630, 78)},
                                 {"txn_ch_4", stripe_balance("ch_4", 6050, 113)}}},
       {"refunds", {refund("re_1", "ch_3", feb3 + 7 * day, 3630),
                    refund("re_2", "ch_4", feb3 + 9 * day, 1210)}},
       {"payouts", {{{"id", "po_1"}, {"object", "payout"}, {"status", "paid"}, {"amount", 23682},
                     {"currency", "eur"}, {"arrival_date", feb3 + 17 * day},
                     {"statement_descriptor", "KV 77"}}}}});
  const std::string pay = create("stripe", {{"secret_key", "sk_live_winkel"}},
                                 {{"mock_base_url", stripe.url() + "/v1"},
                                  {"bank_account_id", "11000"}, {"bank_stripe_account_id", "12110"},
                                  {"fee_account_id", "47800"}, {"default_revenue_account_id", "80000"}},
                                 "MEMO", false);
  sync(pay);
  // The payout stays at settlement_pending_bank because no statement has been imported yet; in the
  // February test the bank line was there first and the settlement was booked straight away.
  EXPECT_EQ(text("SELECT group_concat(external_id || ' ' || event_type || ' ' || match_status, ', ') "
                 "FROM (SELECT * FROM integration_events WHERE integration_id = ?1 ORDER BY "
                 "external_id, event_type)", {pay}),
            "ch_1 charge.succeeded pending_review, ch_2 charge.succeeded pending_review, "
            "ch_3 charge.succeeded pending_review, ch_4 charge.succeeded pending_review, "
            "po_1 payout.paid settlement_pending_bank, re_1 refund.succeeded pending_review, "
            "re_2 refund.succeeded pending_review");
  // The charge of 72.60 is split on both sides: 71.33 to the clearing account plus 1.27 fee in
  // debit, 60.00 revenue plus 12.60 VAT in credit. Revenue is on the gross sale, so the fee does
  // not lower the VAT.
  EXPECT_EQ(text("SELECT group_concat(l, ' | ') FROM (SELECT json_extract(value, '$.account_id') "
                 "|| ' ' || json_extract(value, '$.debit') || '/' || json_extract(value, "
                 "'$.credit') || ' ' || json_extract(value, '$.description') AS l FROM "
                 "integration_events, json_each(json_extract(suggested_lines_json, '$.lines')) "
                 "WHERE integration_id = ?1 AND external_id = 'ch_1')", {pay}),
            "12110 71.33/0 Stripe payment ch_1 | 47800 1.27/0 Stripe-fee ch_1 | "
            "80000 0/60.00 Stripe payment ch_1 (geen factuur-match) | "
            "15010 0/12.60 BTW 21% Stripe payment ch_1");

  // The statement with the payout's line proposes the payout at once.
  const std::string mt940 =
      "{1:F01BANKNL2A}{2:O940}{4:\n:20:S1\n:25:NL36INGB0007654321EUR\n:60F:C260201EUR0,00\n"
      ":61:2602200220C236,82NTRFNONREF//B1\n:86:/NAME/Stripe/REMI/Stripe payout KV 77/\n"
      ":62F:C260228EUR236,82\n-}";
  // No sync follows this upload, so the payout's change of status below comes from the import
  // itself.
  call("POST", "/bank/parse" + q_, nullptr, "multipart/form-data; boundary=" + kBoundary,
       "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"feb.sta\""
       "\r\ncontent-type: application/octet-stream\r\n\r\n" + mt940 + "\r\n--" + kBoundary + "--\r\n");
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'po_1'"),
            "pending_review");
  // The charges go first, then the refunds of ch_3 and ch_4 that reverse them, and last the payout
  // that empties the clearing account.
  for (const auto& [external, type] : std::vector<std::pair<std::string, std::string>>{
           {"ch_1", "charge.succeeded"}, {"ch_2", "charge.succeeded"}, {"ch_3", "charge.succeeded"},
           {"ch_4", "charge.succeeded"}, {"re_1", "refund.succeeded"}, {"re_2", "refund.succeeded"},
           {"po_1", "payout.paid"}})
    EXPECT_GT(confirm(draft_of(pay, external, type)), 0) << external << " " << type;
  EXPECT_EQ(text("SELECT description FROM transactions WHERE company_id = ?1 AND description LIKE "
                 "'%po_1%'", {co_}),
            "Stripe payout po_1 \u2014 Stripe payout KV 77");
  // The clearing line has a text of its own, apart from the transaction's description checked
  // above, so both are compared.
  EXPECT_EQ(text("SELECT l.description FROM transaction_lines l JOIN transactions t ON "
                 "t.company_id = l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 "
                 "AND t.description LIKE '%po_1%' AND l.account_id = '12110'", {co_}),
            "Saldo Stripe naar bank (po_1)");
  // The payout's bank line is booked with it.
  EXPECT_EQ(get("/bank/staging" + q_)["items"].size(), 0u);

  // VAT is 12.60 + 21.00 + 10.50 - 2.10 = 42.00 and revenue 60.00 + 100.00 + 50.00 - 10.00 =
  // 200.00, ch_3 having dropped out of both. Fees are 1.27 + 2.00 + 0.78 + 1.13 = 5.18: the fee on
  // the refunded ch_3 stays a cost. Bank and fees together, 242.00, equal the other two.
  const std::map<std::string, std::string> by_hand{{"11000", "236.82"}, {"12110", "0.00"},
                                                   {"15010", "-42.00"}, {"47800", "5.18"},
                                                   {"80000", "-200.00"}};
  expect_february(by_hand);
}

}  // namespace
}  // namespace korvanta::integrations
