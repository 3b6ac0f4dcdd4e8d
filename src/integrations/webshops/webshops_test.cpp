/*
 * Checks how a webshop's answer becomes a booking draft: read_order turns Shopify or WooCommerce
 * JSON into a WebshopOrder with refunds and parts per VAT rate, build_order_suggestion turns such
 * an order into debit and credit lines with named issues, and reverse_suggestion swaps those
 * lines. The tests that build drafts open a CompanyDatabase of their own, because accounts and VAT
 * codes are looked up there for company acme. The others need no database and cover paid statuses,
 * reading orders, the change cursor, Shopify's paging token and the address requests go to.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrations/webshops/orders.h"
#include "testing/database.h"
#include "integrations/webshops/reversals.h"
#include "integrations/webshops/shops.h"

namespace korvanta::integrations::webshops {
namespace {

using json = nlohmann::ordered_json;
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

TEST(Webshops, PaidStatuses) {
  for (std::string s : {"paid", "PAID", "Processing", "completed", "Fulfilled"})
    EXPECT_TRUE(is_paid_status(s)) << s;
  // The match is on the whole word with nothing trimmed: a space before or after paid makes it
  // another status, and partially_paid does not pass because of its ending.
  for (std::string s : {"", "pending", "on-hold", " paid", "paid ", "refunded", "partially_paid"})
    EXPECT_FALSE(is_paid_status(s)) << s;
}

// Order 1001 of 3 February 2026, paid, for its total and tax; its parts are the test's own.
WebshopOrder paid_order(core::Decimal total, core::Decimal tax) {
  WebshopOrder order;
  order.external_id = "7";
  order.number = "1001";
  order.created_at = "2026-02-03T10:00:00";
  order.status = "processing";
  order.total = total;
  order.tax = tax;
  return order;
}

TEST(Webshops, OrderSuggestion) {
  testing::CompanyDatabase db;
  WebshopOrder order;
  order.external_id = "7";
  order.number = "#1001";
  order.created_at = "2024-07-01T10:00:00+02:00";
  order.status = "paid";
  order.customer = "Jan Jansen";
  order.total = dec("121.00");
  order.tax = dec("21.00");
  // The fields are filled by position: bank, default revenue and VAT account, the confirm mode,
  // then the revenue accounts for 21, 9 and 0 %. Swapping two account fields in the struct would
  // still compile and change what these tests configure.
  const WebshopBookingConfig full{"1100", "8000", "1600", AutoConfirmMode::Never, {}, {}, {}};
  // The order has no parts, so the draft comes from the totals: 121.00 is debited to the bank,
  // 121.00 - 21.00 = 100.00 credited to revenue and 21.00 to VAT. The date is the first ten
  // characters of created_at.
  auto s = build_order_suggestion(db.pool(), "acme", order, full).value();
  EXPECT_EQ(s.date, "2024-07-01");
  EXPECT_EQ(s.description, "Webshop order #1001 \u2014 Jan Jansen");
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0], (SuggestedLine{"1100", dec("121.00"), dec("0"), "Order #1001", {}, {}, {}}));
  EXPECT_EQ(s.lines[1], (SuggestedLine{"8000", dec("0"), dec("100.00"), "Omzet order #1001", {}, {}, {}}));
  EXPECT_EQ(s.lines[2], (SuggestedLine{"1600", dec("0"), dec("21.00"), "BTW order #1001", {}, {}, {}}));
  EXPECT_TRUE(s.issues.empty());

  struct Case {
    const char* name;
    WebshopBookingConfig config;
    const char* tax;
    std::size_t lines;
    std::vector<std::string> issues;
  };
  // A missing bank or revenue account leaves no lines at all, and the bank is reported alone even
  // when everything is missing. A missing VAT account matters only when there is tax. An account
  // id that is set but empty counts as configured.
  for (const Case& c : std::vector<Case>{
           {"no bank", {{}, "8000", "1600", {}, {}, {}, {}}, "21", 0, {"integrations.draft.issue.bank_webshop_missing"}},
           {"bank first", {}, "21", 0, {"integrations.draft.issue.bank_webshop_missing"}},
           {"no revenue", {"1100", {}, "1600", {}, {}, {}, {}}, "21", 0, {"integrations.draft.issue.revenue_missing"}},
           {"no vat, taxed", {"1100", "8000", {}, {}, {}, {}, {}}, "21", 2, {"integrations.draft.issue.vat_account_missing"}},
           {"no vat, untaxed", {"1100", "8000", {}, {}, {}, {}, {}}, "0", 2, {}},
           {"empty id is used", {"", "8000", "1600", {}, {}, {}, {}}, "21", 3, {}},
       }) {
    WebshopOrder o = order;
    o.tax = dec(c.tax);
    auto r = build_order_suggestion(db.pool(), "acme", o, c.config).value();
    EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    EXPECT_EQ(r.issues, c.issues) << c.name;
  }
  // Without a VAT account the lines it can make stay and the VAT is shown; the rate is unknown.
  auto no_vat = build_order_suggestion(db.pool(), "acme", order, {"1100", "8000", {}, {}, {}, {}, {}}).value();
  EXPECT_EQ(no_vat.lines[1], (SuggestedLine{"8000", dec("0"), dec("100.00"), "Omzet order #1001", {}, {}, {}}));
  EXPECT_EQ(no_vat.vat_not_booked, (std::vector<VatNotBooked>{{std::nullopt, dec("21.00")}}));

  // Without a breakdown and without tax: revenue at 0 %, on that rate's account where configured.
  WebshopOrder untaxed = order;
  untaxed.tax = dec("0.00");
  WebshopBookingConfig zero_rate = full;
  // The comma expression sets the 0 % account on zero_rate and then copies it into the pair. full
  // stays as it was, and zero_rate keeps the account for the check after the loop.
  for (const auto& [config, account] : std::vector<std::pair<WebshopBookingConfig, std::string>>{
           {full, "8000"}, {(zero_rate.revenue_0_account_id = "8040", zero_rate), "8040"}}) {
    auto z = build_order_suggestion(db.pool(), "acme", untaxed, config).value();
    ASSERT_EQ(z.lines.size(), 2u) << account;
    EXPECT_EQ(z.lines[1], (SuggestedLine{account, dec("0"), dec("121.00"), "Omzet order #1001", {}, {}, {}}));
  }
  // With tax the 0 % account is not the revenue's.
  EXPECT_EQ(build_order_suggestion(db.pool(), "acme", order, zero_rate).value().lines[1].account_id, "8000");

  WebshopOrder anonymous = order;
  anonymous.customer.reset();
  anonymous.created_at = "2024-07-0\xC3\xA9";  // the tenth byte cuts a character: kept whole
  auto a = build_order_suggestion(db.pool(), "acme", anonymous, full).value();
  EXPECT_EQ(a.description, "Webshop order #1001 \u2014 Onbekende klant");
  EXPECT_EQ(a.date, anonymous.created_at);
}

// An order at two rates: each rate's revenue on its own account (configured, else the box
// mapping's, else the default) and its VAT on the to-pay account of the company's code of that
// rate; a rate without a code is refused by name. The reversal swaps every line.
TEST(Webshops, OrderVatPerRate) {
  testing::CompanyDatabase db;
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '80010', 'Omzet laag', 'ProfitLoss'), ('acme', '15020', 'BTW laag', 'Balance')");
  // Two accounts are mapped to the same box, and the one inserted first is a balance account. The
  // expected lines put the 9 % revenue on 80010, the ProfitLoss account, so the lookup must not
  // settle for 15020.
  db.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) VALUES "
          "('acme', 'r1b_revenue', '15020', 'x'), ('acme', 'r1b_revenue', '80010', 'x')");
  // These codes decide the VAT accounts once an order has parts: 21 % goes to 15010 and 9 % to
  // 15020, while the 1600 of the config below appears in none of the expected lines.
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21uit', 'hoog', '21', '15010'), ('acme', '9uit', 'laag', '9', '15020')");
  WebshopOrder order = paid_order(dec("64.14"), dec("10.14"));
  // Net and VAT arrive in separate calls, as they do from woo_parts. add_to_part sums what shares
  // a rate and puts the higher rate first, and the draft's lines follow that order.
  add_to_part(order.parts, dec("9"), dec("10.00"), dec("0"));
  add_to_part(order.parts, dec("21"), dec("44.00"), dec("0"));
  add_to_part(order.parts, dec("21"), dec("0"), dec("9.24"));
  add_to_part(order.parts, dec("9"), dec("0"), dec("0.90"));
  ASSERT_EQ(order.parts, (std::vector<TaxPart>{{dec("21"), dec("44.00"), dec("9.24")},
                                               {dec("9"), dec("10.00"), dec("0.90")}}));
  // Renders a booking as account:debit/credit per line, then each issue with a ! in front, so one
  // string compares accounts, amounts, order and issues together.
  auto lines = [](const SuggestedBooking& s) {
    std::string out;
    for (const auto& l : s.lines)
      out += l.account_id + ":" + l.debit.to_string() + "/" + l.credit.to_string() + " ";
    for (const auto& i : s.issues) out += "!" + i + " ";
    return out;
  };
  WebshopBookingConfig config{"12000", "80000", "1600", AutoConfirmMode::Never, {}, {}, {}};
  auto sale = build_order_suggestion(db.pool(), "acme", order, config).value();
  EXPECT_EQ(lines(sale), "12000:64.14/0 80000:0/44.00 15010:0/9.24 80010:0/10.00 15020:0/0.90 ");
  config.revenue_21_account_id = "80200";
  EXPECT_EQ(lines(build_order_suggestion(db.pool(), "acme", order, config).value()),
            "12000:64.14/0 80200:0/44.00 15010:0/9.24 80010:0/10.00 15020:0/0.90 ");
  // The sale was built before 80200 was configured, so its reversal still names 80000: a reversal
  // works from the lines it is given and looks no account up again.
  auto back = reverse_suggestion(sale, "2026-02-10", "Terugbetaling webshop order 1001");
  EXPECT_EQ(lines(back), "12000:0/64.14 80000:44.00/0 15010:9.24/0 80010:10.00/0 15020:0.90/0 ");
  EXPECT_EQ(back.date, "2026-02-10");
  // A rate without its code keeps the lines it can make and names the VAT it could not book.
  db.exec("DELETE FROM vat_codes WHERE id = '9uit'");
  auto missing = build_order_suggestion(db.pool(), "acme", order, config).value();
  EXPECT_EQ(lines(missing), "12000:64.14/0 80200:0/44.00 15010:0/9.24 80010:0/10.00 "
                            "!integrations.draft.issue.vat_code_missing:9 ");
  EXPECT_EQ(missing.vat_not_booked, (std::vector<VatNotBooked>{{dec("9"), dec("0.90")}}));
}

// The parts are held against the order's total: the shop's rounding, up to a cent per line, goes
// on the largest revenue line; more is named, and a part below zero books on the other side.
TEST(Webshops, OrderPartsAreHeldAgainstTheTotal) {
  testing::CompanyDatabase db;
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21uit', 'hoog', '21', '15010'), ('acme', '9uit', 'laag', '9', '15020')");
  const WebshopBookingConfig config{"12000", "80000", "1600", AutoConfirmMode::Never, "80200", "80010", "80030"};
  struct Case {
    const char* name;
    const char* total;
    std::vector<TaxPart> parts;
    std::size_t line_count;
    std::string expected;
  };
  // The allowance is line_count cents. Against parts of 64.14 on two lines, a total of 64.16 is
  // 0.02 off and lifts the 21 % revenue to 44.02, while 64.17 is 0.03 off: revenue stays at 44.00
  // and the issue names the difference. That is total minus parts, so 54.14 reports -10.00.
  for (const Case& c : std::vector<Case>{
           {"adds up", "64.14", {{dec("21"), dec("44.00"), dec("9.24")}, {dec("9"), dec("10.00"), dec("0.90")}}, 2,
            "12000:64.14/0 80200:0/44.00 15010:0/9.24 80010:0/10.00 15020:0/0.90 "},
           {"a cent per line, on the largest revenue", "64.16",
            {{dec("21"), dec("44.00"), dec("9.24")}, {dec("9"), dec("10.00"), dec("0.90")}}, 2,
            "12000:64.16/0 80200:0/44.02 15010:0/9.24 80010:0/10.00 15020:0/0.90 "},
           {"short, within the cents", "64.13",
            {{dec("21"), dec("44.00"), dec("9.24")}, {dec("9"), dec("10.00"), dec("0.90")}}, 2,
            "12000:64.13/0 80200:0/43.99 15010:0/9.24 80010:0/10.00 15020:0/0.90 "},
           {"more than a cent per line", "64.17",
            {{dec("21"), dec("44.00"), dec("9.24")}, {dec("9"), dec("10.00"), dec("0.90")}}, 2,
            "12000:64.17/0 80200:0/44.00 15010:0/9.24 80010:0/10.00 15020:0/0.90 "
            "!integrations.draft.issue.order_total_mismatch:0.03 "},
           {"a discount not read", "54.14",
            {{dec("21"), dec("44.00"), dec("9.24")}, {dec("9"), dec("10.00"), dec("0.90")}}, 3,
            "12000:54.14/0 80200:0/44.00 15010:0/9.24 80010:0/10.00 15020:0/0.90 "
            "!integrations.draft.issue.order_total_mismatch:-10.00 "},
           {"a negative part books as a debit", "40.00",
            {{dec("21"), dec("50.00"), dec("0")}, {dec("0"), dec("-10.00"), dec("0")}}, 2,
            "12000:40.00/0 80200:0/50.00 80030:10.00/0 "},
       }) {
    WebshopOrder order;
    order.number = "1";
    order.total = dec(c.total);
    order.parts = c.parts;
    order.line_count = c.line_count;
    auto s = build_order_suggestion(db.pool(), "acme", order, config).value();
    std::string out;
    for (const auto& l : s.lines) out += l.account_id + ":" + l.debit.to_string() + "/" + l.credit.to_string() + " ";
    for (const auto& i : s.issues) out += "!" + i + " ";
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// What the shops' answers say: Shopify's discounts from their allocations (not also its
// total_discount), each refund's lines per rate; WooCommerce's negative fees and a refund's total.
TEST(Webshops, OrdersAndRefundsAsTheShopsAnswerThem) {
  // The first line carries its 8.00 discount twice, as total_discount and as an allocation. Only
  // the allocation may be taken off: 80.00 - 8.00 = 72.00 and 20.00 - 2.00 = 18.00 make 90.00 at
  // 21 %, and with 18.90 VAT that is the total of 108.90.
  const json shopify = json::parse(R"({"id": 7, "name": "#1007", "financial_status": "partially_refunded",
    "total_price": "108.90", "total_tax": "18.90", "taxes_included": false,
    "line_items": [{"id": 71, "price": "80.00", "quantity": 1, "total_discount": "8.00",
                    "discount_allocations": [{"amount": "8.00"}],
                    "tax_lines": [{"price": "15.12", "rate": 0.21}]},
                   {"id": 72, "price": "20.00", "quantity": 1, "total_discount": "0.00",
                    "discount_allocations": [{"amount": "2.00"}],
                    "tax_lines": [{"price": "3.78", "rate": 0.21}]}],
    "shipping_lines": [{"price": "5.00", "discount_allocations": [{"amount": "5.00"}], "tax_lines": []}],
    "tax_lines": [{"price": "18.90", "rate": 0.21}],
    "refunds": [{"id": 901, "created_at": "2026-04-02T10:00:00+02:00",
                 "refund_line_items": [{"quantity": 1, "subtotal": 18.00, "total_tax": 3.78,
                                        "line_item": {"tax_lines": [{"price": "3.78", "rate": 0.21}]}}],
                 "transactions": [{"kind": "refund", "status": "success", "amount": "21.78"}]},
                {"id": 902, "created_at": "2026-04-03T10:00:00Z", "refund_line_items": [],
                 "transactions": [{"kind": "refund", "status": "success", "amount": "5.00"}]}]})");
  auto order = read_order("shopify", shopify);
  ASSERT_TRUE(order);
  // Shipping has no tax lines, so it falls under 0 %, and its 5.00 less the 5.00 discount leaves a
  // part of nil that is still listed.
  EXPECT_EQ(order->parts, (std::vector<TaxPart>{{dec("21"), dec("90.00"), dec("18.90")},
                                                {dec("0"), dec("0.00"), dec("0")}}));
  EXPECT_EQ(order->line_count, 3u);
  ASSERT_EQ(order->refunds.size(), 2u);
  EXPECT_EQ(order->refunds[0].id, "901");
  EXPECT_EQ(order->refunds[0].amount, dec("21.78"));
  EXPECT_EQ(order->refunds[0].parts, (std::vector<TaxPart>{{dec("21"), dec("18.00"), dec("3.78")}}));
  // Without refund lines there is no telling which rate the 5.00 belongs to, so parts is absent
  // and only the amount is known.
  EXPECT_EQ(order->refunds[1].parts, std::nullopt);
  EXPECT_EQ(order->refunds[1].amount, dec("5.00"));

  // The total of 45.00 differs from what the lines add up to: 50.00 - 10.00 fee = 40.00, plus
  // 10.50 - 2.10 = 8.40 VAT, makes 48.40. The first refund therefore equals the parts but not the
  // total, and the total is what decides whole.
  const json woo = json::parse(R"({"id": 12, "number": "12", "status": "completed",
    "total": "45.00", "total_tax": "5.00",
    "line_items": [{"total": "50.00", "taxes": [{"id": 1, "total": "10.50"}]}],
    "fee_lines": [{"total": "-10.00", "taxes": [{"id": 1, "total": "-2.10"}]}],
    "tax_lines": [{"rate_id": 1, "rate_percent": 21, "tax_total": "8.40", "shipping_tax_total": "0.00"}],
    "refunds": [{"id": 130, "total": "-48.40"}, {"id": 131, "total": "-5.00"}]})");
  auto w = read_order("woocommerce", woo);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->parts, (std::vector<TaxPart>{{dec("21"), dec("40.00"), dec("8.40")}}));
  EXPECT_EQ(w->line_count, 2u);
  ASSERT_EQ(w->refunds.size(), 2u);
  EXPECT_EQ(w->refunds[0].amount, dec("48.40"));
  EXPECT_FALSE(w->refunds[0].whole);  // the order's total is 45.00
  EXPECT_FALSE(w->refunds[0].parts);
  // The lambda changes a copy of the answer to a total of 48.40. Refund 130 then pays back the
  // whole order, while 131 with its 5.00 remains a partial one.
  auto again = read_order("woocommerce", [&] { json j = woo; j["total"] = "48.40"; return j; }());
  EXPECT_TRUE(again->refunds[0].whole);
  EXPECT_FALSE(again->refunds[1].whole);
}

// A rate's revenue account or VAT code that cannot be read fails the order's draft: it is never
// booked on the default revenue account or said to lack its code.
TEST(Webshops, AnOrderWhoseAccountsCannotBeReadIsNoDraft) {
  testing::CompanyDatabase db;
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21uit', 'hoog', '21', '15010')");
  WebshopOrder order = paid_order(dec("121.00"), dec("21.00"));
  add_to_part(order.parts, dec("21"), dec("100.00"), dec("21.00"));
  // The revenue accounts per rate stay empty, which makes the build read ob_rubriek_mapping; the
  // part at 21 % makes it read vat_codes.
  const WebshopBookingConfig config{"12000", "80000", "1600", AutoConfirmMode::Never, {}, {}, {}};
  for (const char* table : {"ob_rubriek_mapping", "vat_codes"}) {
    ASSERT_TRUE(build_order_suggestion(db.pool(), "acme", order, config)) << table;
    // Renaming the table makes the lookup itself fail, which differs from finding no row: a
    // missing row leads to the default account or the vat_code_missing issue.
    db.exec(std::string("ALTER TABLE ") + table + " RENAME TO gone");
    auto r = build_order_suggestion(db.pool(), "acme", order, config);
    // The name is put back before the checks, since ASSERT_FALSE leaves the test when it fails and
    // the next round needs both tables in place.
    db.exec(std::string("ALTER TABLE gone RENAME TO ") + table);
    ASSERT_FALSE(r) << table;
    EXPECT_EQ(r.error().kind(), IntegrationError::Kind::Storage) << table;
  }
}

TEST(Webshops, ChangeCursorGoesBackAMinuteFromTheLatestChange) {
  ChangeCursor c;
  EXPECT_EQ(c.result(std::nullopt), std::nullopt);
  EXPECT_EQ(c.result("modified:2024-01-01T00:00:00Z"), "modified:2024-01-01T00:00:00Z");
  // A cursor of the earlier form (a creation date) counts as none.
  EXPECT_EQ(c.result("2024-07-01T10:00:00+02:00"), std::nullopt);
  EXPECT_EQ(cursor_time("2024-07-01T10:00:00+02:00"), std::nullopt);
  EXPECT_EQ(cursor_time("modified:2024-07-01T08:00:00Z"), "2024-07-01T08:00:00Z");
  // Times are compared as moments and not as text: 10:00 at +02:00 is 08:00 UTC and so earlier
  // than 08:30. The latest, 08:30, less the minute gives 08:29, and the unreadable text is passed
  // over.
  c.see("2024-07-01T10:00:00+02:00");
  c.see("2024-07-01T08:30:00");  // GMT without offset: the latest
  c.see("not a time");
  EXPECT_EQ(c.result("modified:2020-01-01T00:00:00Z"), "modified:2024-07-01T08:29:00Z");
}

// A shop's time with an offset, or the minute of overlap, can leave the years 0000 to 9999: the
// cursor then stays at the latest time it can read back, and the next run does not read every
// order again.
TEST(Webshops, ChangeCursorKeepsTheLatestTimeItCanReadBack) {
  const std::string previous = "modified:2020-01-01T00:00:00Z";
  // 23:30 at -01:00 on the last day of 9999 is already the year 10000 in UTC, so 2024 remains the
  // latest. Half a minute into the year 0000, less a minute, falls before the first year, so the
  // previous cursor is kept. Years below 1000 are written with four digits.
  struct Case {
    const char* what;
    std::vector<std::string> seen;
    std::string cursor;
  } cases[] = {
      {"past 9999 in UTC", {"2024-07-01T10:00:00Z", "9999-12-31T23:30:00-01:00"},
       "modified:2024-07-01T09:59:00Z"},
      {"before 0000 with the overlap", {"0000-01-01T00:00:30Z"}, previous},
      {"the last time that reads back", {"9999-12-31T23:59:59Z"}, "modified:9999-12-31T23:58:59Z"},
      {"the first time that reads back", {"0000-01-01T00:01:00Z"}, "modified:0000-01-01T00:00:00Z"},
      {"a year below 1000", {"0999-05-01T00:00:00Z"}, "modified:0999-04-30T23:59:00Z"},
  };
  for (const auto& c : cases) {
    ChangeCursor cursor;
    for (const auto& time : c.seen) cursor.see(time);
    const auto written = cursor.result(previous);
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(*written, c.cursor) << c.what;
    // The round trip matters as much as the text: sync builds its filter only from a cursor that
    // cursor_time accepts.
    EXPECT_TRUE(cursor_time(*written)) << c.what;
  }
}

TEST(Webshops, ShopifyLinkHeader) {
  struct Case {
    std::string link;
    std::optional<std::string> token;
  };
  const std::string base = "https://s.myshopify.com/admin/api/2024-07/orders.json";
  // The token must come from a part whose address stands in angle brackets and whose rel is next.
  // It stays encoded, so nxt%3D is returned as it is. A next part without page_info does not end
  // the search: a later one still supplies y.
  for (const Case& c : std::vector<Case>{
           {"<" + base + "?limit=100&page_info=abc>; rel=\"next\"", "abc"},
           {"<" + base + "?page_info=prev1&limit=100>; rel=\"previous\", <" + base +
                "?limit=100&page_info=nxt%3D>; rel=\"next\"",
            "nxt%3D"},
           {"<" + base + "?page_info=prev1>; rel=\"previous\"", std::nullopt},
           {"<" + base + ">; rel=\"next\"", std::nullopt},
           {base + "?page_info=x; rel=\"next\"", std::nullopt},
           {">" + base + "?page_info=x<; rel=\"next\"", std::nullopt},
           {"<" + base + "?limit=1>; rel=\"next\", <" + base + "?page_info=y>; rel=\"next\"", "y"},
           {"", std::nullopt},
       })
    EXPECT_EQ(shopify::next_page_info(c.link), c.token) << c.link;
}

TEST(Webshops, ShopHostsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    json config;
    std::optional<std::string> base;  // none: Config error
  };
  for (const Case& c : std::vector<Case>{
           {{{"shop_url", "https://winkel.nl//"}}, "https://winkel.nl/wp-json/wc/v3"},
           {{{"shop_url", "https://winkel.nl/shop"}}, "https://winkel.nl/shop/wp-json/wc/v3"},
           {{{"shop_url", "http://winkel.nl"}}, std::nullopt},
           {{{"shop_url", "https://user:pw@winkel.nl"}}, std::nullopt},
           {{{"shop_url", "https://evil.example@winkel.nl"}}, std::nullopt},
           {{{"shop_url", "https://winkel.nl/?x=1"}}, std::nullopt},
           {{{"shop_url", "https://"}}, std::nullopt},
           {{{"shop_url", ""}}, std::nullopt},
           {json::object(), std::nullopt},
           {{{"shop_url", "https://winkel.nl"}, {"mock_base_url", "http://127.0.0.1:9/x/"}},
            "http://127.0.0.1:9/x"},
           {{{"shop_url", "https://winkel.nl"}, {"mock_base_url", "http://10.0.0.1/"}}, std::nullopt},
       }) {
    auto b = woocommerce::api_base(c.config);
    EXPECT_EQ(b ? std::optional(b->url) : std::nullopt, c.base) << c.config.dump();
    if (!b) {
      EXPECT_EQ(b.error().kind(), IntegrationError::Kind::Config) << c.config.dump();
    }
  }
  // Leading schemes are removed as often as they occur, and the whole rest must be a host name: a
  // slash, colon or @ is refused even when the text ends in .myshopify.com, and so is an empty
  // label as in a..myshopify.com.
  for (const Case& c : std::vector<Case>{
           {{{"shop_domain", "winkel.myshopify.com"}}, "https://winkel.myshopify.com/admin/api/2024-07"},
           {{{"shop_domain", "https://https://winkel.myshopify.com//"}},
            "https://winkel.myshopify.com/admin/api/2024-07"},
           {{{"shop_domain", "http://winkel.myshopify.com"}}, "https://winkel.myshopify.com/admin/api/2024-07"},
           {{{"shop_domain", "winkel.nl"}}, std::nullopt},
           {{{"shop_domain", ".myshopify.com"}}, std::nullopt},
           {{{"shop_domain", "a..myshopify.com"}}, std::nullopt},
           {{{"shop_domain", "evil.com/x.myshopify.com"}}, std::nullopt},
           {{{"shop_domain", "evil.com:443@winkel.myshopify.com"}}, std::nullopt},
           {{{"shop_domain", "winkel.myshopify.com.evil.com"}}, std::nullopt},
           {{{"shop_domain", ""}}, std::nullopt},
       }) {
    auto b = shopify::api_base(c.config);
    EXPECT_EQ(b ? std::optional(b->url) : std::nullopt, c.base) << c.config.dump();
    if (!b) {
      EXPECT_EQ(b.error().kind(), IntegrationError::Kind::Config) << c.config.dump();
    }
  }
  EXPECT_EQ(woocommerce::api_base(json::object()).error().detail(), "shop_url missing");
  EXPECT_EQ(shopify::api_base(json::object()).error().detail(), "shop_domain missing");
  // The encoded text is ck_1:cs_2, nine bytes, which base64 turns into twelve characters without
  // padding.
  EXPECT_EQ(woocommerce::basic_auth_header("ck_1", "cs_2"), "Basic Y2tfMTpjc18y");
}

}  // namespace
}  // namespace korvanta::integrations::webshops
