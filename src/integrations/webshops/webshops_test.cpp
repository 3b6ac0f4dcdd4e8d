#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrations/webshops/orders.h"
#include "testing/database.h"
#include "integrations/webshops/shops.h"

namespace korvanta::integrations::webshops {
namespace {

using json = nlohmann::ordered_json;
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

TEST(Webshops, PaidStatuses) {
  for (std::string s : {"paid", "PAID", "Processing", "completed", "Fulfilled"})
    EXPECT_TRUE(is_paid_status(s)) << s;
  for (std::string s : {"", "pending", "on-hold", " paid", "paid ", "refunded", "partially_paid"})
    EXPECT_FALSE(is_paid_status(s)) << s;
}

TEST(Webshops, OrderSuggestion) {
  testing::CompanyDatabase db;
  const WebshopOrder order{"7", "#1001", "2024-07-01T10:00:00+02:00", "paid", "Jan Jansen",
                           dec("121.00"), dec("21.00"), {}};
  const WebshopBookingConfig full{"1100", "8000", "1600", AutoConfirmMode::Never, {}, {}, {}};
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
  for (const Case& c : std::vector<Case>{
           {"no bank", {{}, "8000", "1600", {}, {}, {}, {}}, "21", 0, {"integrations.draft.issue.bank_webshop_missing"}},
           {"bank first", {}, "21", 0, {"integrations.draft.issue.bank_webshop_missing"}},
           {"no revenue", {"1100", {}, "1600", {}, {}, {}, {}}, "21", 0, {"integrations.draft.issue.revenue_missing"}},
           {"no vat, taxed", {"1100", "8000", {}, {}, {}, {}, {}}, "21", 0, {"integrations.draft.issue.vat_account_missing"}},
           {"no vat, untaxed", {"1100", "8000", {}, {}, {}, {}, {}}, "0", 2, {}},
           {"empty id is used", {"", "8000", "1600", {}, {}, {}, {}}, "21", 3, {}},
       }) {
    WebshopOrder o = order;
    o.tax = dec(c.tax);
    auto r = build_order_suggestion(db.pool(), "acme", o, c.config).value();
    EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    EXPECT_EQ(r.issues, c.issues) << c.name;
  }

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
  db.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) VALUES "
          "('acme', 'r1b_revenue', '15020', 'x'), ('acme', 'r1b_revenue', '80010', 'x')");
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21uit', 'hoog', '21', '15010'), ('acme', '9uit', 'laag', '9', '15020')");
  WebshopOrder order{"7", "1001", "2026-02-03T10:00:00", "processing", std::nullopt,
                     dec("64.14"), dec("10.14"), {}};
  add_to_part(order.parts, dec("9"), dec("10.00"), dec("0"));
  add_to_part(order.parts, dec("21"), dec("44.00"), dec("0"));
  add_to_part(order.parts, dec("21"), dec("0"), dec("9.24"));
  add_to_part(order.parts, dec("9"), dec("0"), dec("0.90"));
  ASSERT_EQ(order.parts, (std::vector<TaxPart>{{dec("21"), dec("44.00"), dec("9.24")},
                                               {dec("9"), dec("10.00"), dec("0.90")}}));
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
  auto back = reverse_suggestion(sale, "2026-02-10", "Terugbetaling webshop order 1001");
  EXPECT_EQ(lines(back), "12000:0/64.14 80000:44.00/0 15010:9.24/0 80010:10.00/0 15020:0.90/0 ");
  EXPECT_EQ(back.date, "2026-02-10");
  db.exec("DELETE FROM vat_codes WHERE id = '9uit'");
  EXPECT_EQ(lines(build_order_suggestion(db.pool(), "acme", order, config).value()),
            "!integrations.draft.issue.vat_code_missing:9 ");
}

// A rate's revenue account or VAT code that cannot be read fails the order's draft: it is never
// booked on the default revenue account or said to lack its code.
TEST(Webshops, AnOrderWhoseAccountsCannotBeReadIsNoDraft) {
  testing::CompanyDatabase db;
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21uit', 'hoog', '21', '15010')");
  WebshopOrder order{"7", "1001", "2026-02-03T10:00:00", "processing", std::nullopt,
                     dec("121.00"), dec("21.00"), {}};
  add_to_part(order.parts, dec("21"), dec("100.00"), dec("21.00"));
  const WebshopBookingConfig config{"12000", "80000", "1600", AutoConfirmMode::Never, {}, {}, {}};
  for (const char* table : {"ob_rubriek_mapping", "vat_codes"}) {
    ASSERT_TRUE(build_order_suggestion(db.pool(), "acme", order, config)) << table;
    db.exec(std::string("ALTER TABLE ") + table + " RENAME TO gone");
    auto r = build_order_suggestion(db.pool(), "acme", order, config);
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
    EXPECT_TRUE(cursor_time(*written)) << c.what;
  }
}

TEST(Webshops, ShopifyLinkHeader) {
  struct Case {
    std::string link;
    std::optional<std::string> token;
  };
  const std::string base = "https://s.myshopify.com/admin/api/2024-07/orders.json";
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
  EXPECT_EQ(woocommerce::basic_auth_header("ck_1", "cs_2"), "Basic Y2tfMTpjc18y");
}

}  // namespace
}  // namespace korvanta::integrations::webshops
