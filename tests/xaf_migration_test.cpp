// Moving a sole proprietor's year to a new company through the audit file, over real HTTP: the
// source on a shipped pack with its own VAT codes books sales at both rates, an intra-community
// supply, an export, a settlement of the VAT and a purchase of services from outside the EU with
// the VAT reverse-charged; its audit file, imported into a new company, gives every quarter's
// VAT return box by box as the source's, and the same file imported again is refused. Books
// that keep no code for a reverse charge move with their boxes as well, and so does every
// shipped trade pack.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "xaf/schema_check.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

const std::string kBoundary = "migratie-grens";

struct Line {
  std::string account, side, amount;
};

class XafMigration : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("beheer", "default", "Admin")); }

  json call(const std::string& method, const std::string& target, const json& body = nullptr,
            int expected = 200) {
    auto r = server_.request(method, "/api/v1" + target, admin_,
                             body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, expected) << method << " " << target << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  // A booking of the company (a foreign one with its currency and rate).
  void book(const std::string& date, const std::string& journal, const std::vector<Line>& lines,
            const std::string& company = "bron",
            const std::optional<std::pair<std::string, std::string>>& currency = std::nullopt) {
    json body = {{"company_id", company}, {"id", 0}, {"journal_id", journal},
                 {"description", "Boeking " + date}, {"period_number", std::stoi(date.substr(5, 2))},
                 {"fiscal_year", std::stoi(date.substr(0, 4))}, {"date", date},
                 {"lines", json::array()}};
    int nr = 0;
    for (const auto& l : lines)
      body["lines"].push_back({{"line_nr", ++nr}, {"account_id", l.account},
                               {"effective_date", date}, {"description", "regel"},
                               {"amount", l.amount}, {"debit_credit", l.side}});
    if (currency) {
      body["currency"] = currency->first;
      body["exchange_rate"] = currency->second;
    }
    EXPECT_EQ(call("POST", "/journals/book", body)["status"], "created") << date;
  }
  testing::RawResponse import(const std::string& company, const std::string& file) {
    const std::string form = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"bron_2025.xaf\"\r\n\r\n" +
                             file + "\r\n--" + kBoundary + "--\r\n";
    return server_.request("POST", "/api/v1/xaf/import?company_id=" + company, admin_, form,
                           "multipart/form-data; boundary=" + kBoundary);
  }
  void add_vat_code(const std::string& company, const std::string& id,
                    const std::string& description, const std::string& rate, const json& pay,
                    const json& claim) {
    json code = {{"company_id", company}, {"id", id}, {"description", description}, {"rate", rate}};
    if (!pay.is_null()) code["to_pay_account_id"] = pay;
    if (!claim.is_null()) code["to_claim_account_id"] = claim;
    call("POST", "/vat/codes", code);
  }
  json worksheet(const std::string& company, int quarter, int year = 2025) {
    return call("GET", "/vat/ob-worksheet?company_id=" + company + "&fiscal_year=" +
                           std::to_string(year) + "&from_period=" +
                           std::to_string(quarter * 3 - 2) +
                           "&to_period=" + std::to_string(quarter * 3));
  }
  // The company's boxes, key by key, without the words.
  std::map<std::string, std::vector<std::string>> boxes(const std::string& company) {
    std::map<std::string, std::vector<std::string>> out;
    const json list = call("GET", "/vat/ob-mapping?company_id=" + company);
    for (const auto& item : list["items"])
      out[item["rubriek"].get<std::string>()] = item["account_ids"].get<std::vector<std::string>>();
    return out;
  }
  // The company's VAT codes without the company.
  json vat_codes(const std::string& company) {
    json codes = call("GET", "/vat/codes?company_id=" + company);
    for (auto& c : codes) c.erase("company_id");
    return codes;
  }

  // The sole proprietor on the services pack, with what the pack lacks for the year: an account
  // for the low rate, services bought outside the EU and the VAT reverse-charged on them, their
  // boxes, and the VAT codes the bookings use.
  void seed_source() {
    server_.add_company("bron", "Bureau Bron");
    call("POST", "/coa-templates/apply", {{"company_id", "bron"}, {"template_id", "zzp-dienst"}});
    call("POST", "/periods?company_id=bron&year=2025", json::object());
    for (const auto& [id, description, type] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"15910", "BTW af te dragen laag", "Balance"},
             {"15900", "BTW verlegd diensten buiten de EU", "Balance"},
             {"45900", "Cloudhosting buiten de EU", "ProfitLoss"},
             {"80900", "Omzet trainingen laag tarief", "ProfitLoss"}})
      call("POST", "/ledger?company_id=bron",
           {{"company_id", "bron"}, {"id", id}, {"description", description},
            {"account_type", type}});
    for (const auto& [box, account] : std::vector<std::pair<std::string, std::string>>{
             {"r1b_revenue", "80900"}, {"r1b_vat", "15910"}, {"r4a_revenue", "45900"},
             {"r4a_vat", "15900"}})
      call("POST", "/vat/ob-mapping",
           {{"company_id", "bron"}, {"rubriek", box}, {"account_ids", {account}}});
    struct Code {
      std::string id, description, rate;
      json pay, claim;
    };
    for (const auto& c : std::vector<Code>{{"21uit", "BTW hoog", "21", "15010", nullptr},
                                          {"9uit", "BTW laag", "9", "15910", nullptr},
                                          {"0eu", "Intracommunautaire dienst", "0", nullptr, nullptr},
                                          {"0ex", "Dienst buiten de EU", "0", nullptr, nullptr},
                                          {"21in", "Voorbelasting hoog", "21", nullptr, "15200"},
                                          {"4a", "Verlegd diensten buiten de EU", "21", "15900",
                                           "15200"}}) {
      add_vat_code("bron", c.id, c.description, c.rate, c.pay, c.claim);
    }

    // Q1: 10 000.00 at 21 % and 500.00 at 9 %.
    book("2025-01-15", "VERKOOP", {{"13000", "Debit", "12100.00"}, {"80000", "Credit", "10000.00"},
                                   {"15010", "Credit", "2100.00"}});
    book("2025-02-10", "VERKOOP", {{"13000", "Debit", "545.00"}, {"80900", "Credit", "500.00"},
                                   {"15910", "Credit", "45.00"}});
    // Q2: an intra-community service of 2 000.00, an export of 1 500.00, and the first
    // quarter's VAT settled.
    book("2025-04-08", "VERKOOP", {{"13000", "Debit", "2000.00"}, {"80003", "Credit", "2000.00"}});
    book("2025-05-12", "VERKOOP", {{"13000", "Debit", "1500.00"}, {"80004", "Credit", "1500.00"}});
    book("2025-04-20", "MEMO", {{"15010", "Debit", "2100.00"}, {"15910", "Debit", "45.00"},
                                {"15690", "Credit", "2145.00"}});
    // Q3: hosting of 460.00 from outside the EU, 21 % = 96.60 owed and deducted; a domestic
    // purchase of 100.00 with 21.00 input VAT.
    book("2025-07-03", "INKOOP", {{"45900", "Debit", "460.00"}, {"15200", "Debit", "96.60"},
                                  {"15900", "Credit", "96.60"}, {"16000", "Credit", "460.00"}});
    book("2025-08-19", "INKOOP", {{"45100", "Debit", "100.00"}, {"15200", "Debit", "21.00"},
                                  {"16000", "Credit", "121.00"}});
    // Q4: one invoice at both rates, 1 000.00 at 21 % and 500.00 at 9 %.
    book("2025-10-30", "VERKOOP", {{"13000", "Debit", "1755.00"}, {"80000", "Credit", "1000.00"},
                                   {"80900", "Credit", "500.00"}, {"15010", "Credit", "210.00"},
                                   {"15910", "Credit", "45.00"}});
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(XafMigration, TheNewCompanyFilesTheSameReturnsAndTheFileOnlyOnce) {
  seed_source();
  // The source's own returns, worked out from the bookings above.
  struct Figures {
    int quarter;
    std::vector<std::pair<std::string, double>> boxes;
  };
  const std::vector<Figures> source = {
      {1, {{"r1a_rev", 10000}, {"r1a_vat", 2100}, {"r1b_rev", 500}, {"r1b_vat", 45}, {"r5g", 2145}}},
      {2, {{"r3b_rev", 2000}, {"r3a_rev", 1500}, {"r1a_vat", 0}, {"afdracht", -2145}, {"r5g", 0}}},
      {3, {{"r4a_rev", 460}, {"r4a_vat", 96.6}, {"r5b_vat", 117.6}, {"r1a_rev", 0}}},
      {4, {{"r1a_rev", 1000}, {"r1a_vat", 210}, {"r1b_rev", 500}, {"r1b_vat", 45}, {"r5g", 255}}},
  };
  for (const auto& f : source) {
    const json ws = worksheet("bron", f.quarter);
    for (const auto& [box, value] : f.boxes)
      EXPECT_DOUBLE_EQ(ws.value(box, -1.0), value) << "Q" << f.quarter << " " << box;
  }

  auto file = server_.request("GET", "/api/v1/xaf/export?company_id=bron&year=2025", admin_);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(xaf::testing_support::schema_faults(file.body), "");
  // The hosting line carries the reverse charge, not the plain input VAT on the same account.
  EXPECT_NE(file.body.find("<accID>45900</accID>"), std::string::npos);
  EXPECT_NE(file.body.find("<vatID>4a</vatID>\n              <vatPerc>21</vatPerc>\n"
                           "              <vatAmnt>96.60</vatAmnt>"),
            std::string::npos);

  auto first = import("kopie", file.body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(vat_codes("kopie"), vat_codes("bron"));
  for (int quarter = 1; quarter <= 4; ++quarter)
    EXPECT_EQ(worksheet("kopie", quarter), worksheet("bron", quarter)) << "Q" << quarter;

  // The same file again: refused, and the books stay as they were.
  const std::string trial =
      "/reports/trial-balance?company_id=kopie&fiscal_year=2025&date=2025-12-31";
  const json before = call("GET", trial);
  const auto bookings = [&] {
    return server_.state()
        .pool.fetch_one("SELECT COUNT(*) FROM transactions WHERE company_id = 'kopie'")
        ->i64(0)
        .value();
  };
  const std::int64_t booked = bookings();
  EXPECT_EQ(booked, 8);
  auto again = import("kopie", file.body);
  EXPECT_EQ(again.status, 400) << again.body;
  const json refusal = json::parse(again.body, nullptr, false);
  EXPECT_EQ(refusal.value("error_key", json()), "error.xaf.year_has_bookings");
  EXPECT_EQ(refusal.value("error_params", json()), json({{"year", "2025"}}));
  EXPECT_EQ(call("GET", trial), before);
  EXPECT_EQ(bookings(), booked);
}

// Books that keep no reverse-charge code: the owner made codes for sales and input VAT at 21 %
// only, and booked a hosting bill in dollars from outside the EU on the pack's 40070 with the
// VAT reverse-charged on the pack's 15640. The file names the input VAT's code on that line;
// the copy still files every quarter as the source does.
TEST_F(XafMigration, AReverseChargeBookedWithoutItsCodeKeepsItsBoxes) {
  server_.add_company("zzp", "Eenmanszaak Zonder Verlegd");
  call("POST", "/coa-templates/apply", {{"company_id", "zzp"}, {"template_id", "zzp-dienst"}});
  call("POST", "/periods?company_id=zzp&year=2025", json::object());
  add_vat_code("zzp", "21uit", "BTW hoog", "21", "15010", nullptr);
  add_vat_code("zzp", "21in", "Voorbelasting hoog", "21", nullptr, "15200");

  book("2025-01-10", "VERKOOP", {{"13000", "Debit", "2420.00"}, {"80000", "Credit", "2000.00"},
                                 {"15010", "Credit", "420.00"}}, "zzp");
  // USD 500.00 at 0.92: 460.00, and 96.60 owed and deducted.
  book("2025-02-14", "INKOOP", {{"40070", "Debit", "500.00"}, {"15200", "Debit", "105.00"},
                                {"15640", "Credit", "105.00"}, {"16000", "Credit", "500.00"}},
       "zzp", std::pair<std::string, std::string>{"USD", "0.92"});
  book("2025-03-05", "INKOOP", {{"45100", "Debit", "100.00"}, {"15200", "Debit", "21.00"},
                                {"16000", "Credit", "121.00"}}, "zzp");
  book("2025-05-20", "VERKOOP", {{"13000", "Debit", "1210.00"}, {"80000", "Credit", "1000.00"},
                                 {"15010", "Credit", "210.00"}}, "zzp");
  book("2025-08-12", "INKOOP", {{"40070", "Debit", "200.00"}, {"15200", "Debit", "42.00"},
                                {"15640", "Credit", "42.00"}, {"16000", "Credit", "200.00"}},
       "zzp");

  const std::vector<std::pair<int, std::vector<std::pair<std::string, double>>>> source = {
      {1, {{"r1a_rev", 2000}, {"r1a_vat", 420}, {"r4a_rev", 460}, {"r4a_vat", 96.6},
           {"r5b_vat", 117.6}}},
      {2, {{"r1a_rev", 1000}, {"r1a_vat", 210}, {"r4a_rev", 0}, {"r5b_vat", 0}}},
      {3, {{"r1a_rev", 0}, {"r4a_rev", 200}, {"r4a_vat", 42}, {"r5b_vat", 42}}},
  };
  for (const auto& [quarter, boxes] : source) {
    const json ws = worksheet("zzp", quarter);
    for (const auto& [box, value] : boxes)
      EXPECT_DOUBLE_EQ(ws.value(box, -1.0), value) << "Q" << quarter << " " << box;
  }

  auto file = server_.request("GET", "/api/v1/xaf/export?company_id=zzp&year=2025", admin_);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(xaf::testing_support::schema_faults(file.body), "");
  // The hosting line carries the one code whose account the booking has: the input VAT's.
  EXPECT_NE(file.body.find("<accID>40070</accID>"), std::string::npos);
  EXPECT_NE(file.body.find("<vatID>21in</vatID>\n              <vatPerc>21</vatPerc>\n"
                           "              <vatAmnt>96.60</vatAmnt>"),
            std::string::npos);

  auto imported = import("zzpkopie", file.body);
  ASSERT_EQ(imported.status, 200) << imported.body;
  for (int quarter = 1; quarter <= 4; ++quarter)
    EXPECT_EQ(worksheet("zzpkopie", quarter), worksheet("zzp", quarter)) << "Q" << quarter;
}

// Every shipped trade pack moved to a new company: the source books a year on its pack's own
// accounts, found through the box mapping the pack gave it (taxed sales at both rates and a
// discount on them, the zero-rated, reverse-charged and exempt sales, purchases with the VAT
// reverse-charged to it, input VAT, and a sale of an asset whose book profit carries no VAT of
// its own), with the VAT codes a user makes for it. The copy files every quarter's return box by
// box as the source does, has the same boxes and codes, and declares the next year's purchase
// from outside the EU as the source does.
struct Trade {
  std::string pack;
  // Whether the year books purchases with the VAT reverse-charged; verhuur's year has none, so
  // its reverse-charge code comes across unused.
  bool reverse_charges;
  // Under the small-business scheme: a setting the file does not carry, so the copy's owner
  // switches it on again.
  bool kor = false;
};

TEST_F(XafMigration, EachPackMovesWithTheSameReturnsBoxByBox) {
  const std::vector<Trade> trades = {{"bouw", true},         {"groothandel", true},
                                     {"zorg", true},         {"creatief", true, true},
                                     {"horeca", true},       {"verhuur", false},
                                     {"transport", true}};
  auto kor_on = [&](const std::string& company) {
    call("POST", "/kor/enable", {{"company_id", company}, {"start_date", "2026-01-01"}});
  };
  for (const auto& trade : trades) {
    SCOPED_TRACE(trade.pack);
    const std::string src = trade.pack, copy = trade.pack + "-kopie";
    server_.add_company(src, "Bron " + trade.pack);
    call("POST", "/coa-templates/apply", {{"company_id", src}, {"template_id", trade.pack}});
    call("POST", "/periods?company_id=" + src + "&year=2026", json::object());
    call("POST", "/periods?company_id=" + src + "&year=2027", json::object());
    if (trade.kor) kor_on(src);
    call("POST", "/ledger?company_id=" + src,
         {{"company_id", src}, {"id", "84200"}, {"description", "Boekwinst verkoop activa"},
          {"account_type", "ProfitLoss"}});
    call("POST", "/ledger?company_id=" + src,
         {{"company_id", src}, {"id", "47995"}, {"description", "Kantoorkosten"},
          {"account_type", "ProfitLoss"}});
    call("POST", "/ledger?company_id=" + src,
         {{"company_id", src}, {"id", "03500"}, {"description", "Bedrijfsauto"},
          {"account_type", "Balance"}});
    auto mapping = boxes(src);
    auto first = [&](const std::string& key) {
      auto it = mapping.find(key);
      return it == mapping.end() || it->second.empty() ? std::string() : it->second.front();
    };
    const std::string input_vat = first("r5b_vat");
    const std::string high_vat = first("r1a_vat"), low_vat = first("r1b_vat");
    if (!high_vat.empty())
      add_vat_code(src, "hoog", "BTW hoog", "21", high_vat,
                   input_vat.empty() ? json() : json(input_vat));
    if (!low_vat.empty()) add_vat_code(src, "laag", "BTW laag", "9", low_vat, nullptr);
    if (!first("r4a_vat").empty() && !input_vat.empty())
      add_vat_code(src, "verlegd", "BTW verlegd", "21", first("r4a_vat"), input_vat);
    add_vat_code(src, "nul", "BTW 0 %", "0", nullptr, nullptr);

    int day = 1;
    auto date = [&](int month) {
      day = day % 27 + 1;
      return "2026-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-" +
             (day < 10 ? "0" : "") + std::to_string(day);
    };
    // Q1: taxed sales; the further accounts of 1a lower or add to it, as a discount does.
    for (const std::string& key : {std::string("r1a"), std::string("r1b")}) {
      const std::string vat_account = first(key + "_vat");
      if (vat_account.empty()) continue;
      const bool high = key == "r1a";
      bool first_account = true;
      for (const auto& account : mapping[key + "_revenue"]) {
        const std::string net = first_account ? "1000.00" : "200.00";
        const std::string vat = high ? (first_account ? "210.00" : "42.00")
                                     : (first_account ? "90.00" : "18.00");
        const std::string gross = high ? (first_account ? "1210.00" : "242.00")
                                       : (first_account ? "1090.00" : "218.00");
        const std::string side = first_account ? "Credit" : "Debit";
        const std::string other = first_account ? "Debit" : "Credit";
        book(date(2), "VERKOOP",
             {{"13000", other, gross}, {account, side, net}, {vat_account, side, vat}}, src);
        first_account = false;
      }
    }
    // Q2: every box of sales or purchases without VAT of its own, one booking per account.
    int n = 0;
    for (const auto& [key, accounts] : mapping) {
      if (!key.ends_with("_revenue") || mapping.contains(key.substr(0, key.size() - 8) + "_vat"))
        continue;
      for (const auto& account : accounts) {
        const std::string amount = std::to_string(1000 + 100 * ++n) + ".00";
        if (account.starts_with('8'))
          book(date(5), "VERKOOP", {{"13000", "Debit", amount}, {account, "Credit", amount}}, src);
        else
          book(date(5), "INKOOP", {{account, "Debit", amount}, {"16000", "Credit", amount}}, src);
      }
    }
    // Q3: purchases with the VAT reverse-charged (2a, 4a, 4b), and one with input VAT.
    if (trade.reverse_charges && !input_vat.empty()) {
      for (const std::string& box : {std::string("r2a"), std::string("r4a"), std::string("r4b")}) {
        const std::string pay = first(box + "_vat"), base = first(box + "_revenue");
        if (pay.empty() || base.empty() || base.starts_with('8')) continue;
        book(date(8), "INKOOP",
             {{base, "Debit", "300.00"}, {input_vat, "Debit", "63.00"}, {pay, "Credit", "63.00"},
              {"16000", "Credit", "300.00"}},
             src);
      }
    }
    if (!input_vat.empty())
      book(date(9), "INKOOP",
           {{"47995", "Debit", "100.00"}, {input_vat, "Debit", "21.00"},
            {"16000", "Credit", "121.00"}},
           src);
    // Q4: the sale of a car: 12 000 plus 2 520 VAT, its book value 10 500 and a book profit of
    // 1 500 that carries no VAT of its own.
    if (!high_vat.empty())
      book(date(11), "MEMO",
           {{"13000", "Debit", "14520.00"}, {high_vat, "Credit", "2520.00"},
            {"03500", "Credit", "10500.00"}, {"84200", "Credit", "1500.00"}},
           src);

    auto file =
        server_.request("GET", "/api/v1/xaf/export?company_id=" + src + "&year=2026", admin_);
    ASSERT_EQ(file.status, 200) << file.body;
    EXPECT_EQ(xaf::testing_support::schema_faults(file.body), "");
    EXPECT_EQ(file.body.find("<vatAmnt>315.00</vatAmnt>"), std::string::npos);
    if (!high_vat.empty()) {
      const auto profit = file.body.find("<accID>84200</accID>", file.body.find("<transactions>"));
      ASSERT_NE(profit, std::string::npos);
      EXPECT_GT(file.body.find("<vat>", profit), file.body.find("</trLine>", profit));
      EXPECT_NE(file.body.find("<vatDesc>BTW hoog (21 %)</vatDesc>"), std::string::npos);
    }

    // Every box of the mapping is declared, and its accounts listed, whether lines name it or not.
    for (const auto& [key, accounts] : mapping)
      EXPECT_NE(file.body.find("<vatID>rubriek:" + key + "</vatID>"), std::string::npos) << key;

    auto imported = import(copy, file.body);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(json::parse(imported.body)["vat_codes_without_rate"], json::array());
    EXPECT_EQ(vat_codes(copy), vat_codes(src));
    EXPECT_EQ(boxes(copy), mapping);
    if (trade.kor) kor_on(copy);
    for (int quarter = 1; quarter <= 4; ++quarter)
      EXPECT_EQ(worksheet(copy, quarter, 2026), worksheet(src, quarter, 2026)) << "Q" << quarter;

    // The next year: a service bought from outside the EU, declared alike.
    const std::string base_4a = first("r4a_revenue"), vat_4a = first("r4a_vat");
    // The rental company's code for these came across unused.
    if (trade.pack == "verhuur") {
      ASSERT_FALSE(base_4a.empty() || vat_4a.empty() || input_vat.empty());
    }
    if (!base_4a.empty() && !vat_4a.empty() && !input_vat.empty()) {
      call("POST", "/periods?company_id=" + copy + "&year=2027", json::object());
      for (const auto& company : {src, copy})
        book("2027-02-10", "INKOOP",
             {{base_4a, "Debit", "100.00"}, {input_vat, "Debit", "21.00"},
              {vat_4a, "Credit", "21.00"}, {"16000", "Credit", "100.00"}},
             company);
      const json next = worksheet(copy, 1, 2027);
      EXPECT_EQ(next, worksheet(src, 1, 2027));
      EXPECT_EQ(next["r4a_rev"], 100);
      EXPECT_EQ(next["r4a_vat"], 21);
      EXPECT_EQ(next["r5b_vat"], 21);
    }
  }
}

// A code of a file from elsewhere that no line uses and whose description states no rate comes
// in with its accounts and is named as lacking its rate.
TEST_F(XafMigration, ACodeWithoutItsRateIsNamed) {
  server_.add_company("bron", "Bron");
  call("POST", "/coa-templates/apply", {{"company_id", "bron"}, {"template_id", "verhuur"}});
  call("POST", "/periods?company_id=bron&year=2026", json::object());
  add_vat_code("bron", "hoog", "BTW hoog", "21", "15010", "15200");
  add_vat_code("bron", "verlegd", "BTW verlegd", "21", "15640", "15200");
  book("2026-03-01", "VERKOOP",
       {{"13000", "Debit", "121.00"}, {"80010", "Credit", "100.00"}, {"15010", "Credit", "21.00"}});
  auto file = server_.request("GET", "/api/v1/xaf/export?company_id=bron&year=2026", admin_);
  ASSERT_EQ(file.status, 200);
  const std::string ours = "<vatDesc>BTW verlegd (21 %)</vatDesc>";
  const auto at = file.body.find(ours);
  ASSERT_NE(at, std::string::npos);
  std::string elsewhere = file.body;
  elsewhere.replace(at, ours.size(), "<vatDesc>BTW verlegd</vatDesc>");

  auto imported = import("kopie", elsewhere);
  ASSERT_EQ(imported.status, 200) << imported.body;
  const json answer = json::parse(imported.body);
  EXPECT_EQ(answer["vat_codes"], 2);
  EXPECT_EQ(answer["vat_codes_without_rate"], json::array({"verlegd"}));
  const json codes = vat_codes("kopie");
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0]["description"], "BTW hoog");
  EXPECT_EQ(codes[0]["rate"], "21");
  EXPECT_EQ(codes[1]["to_pay_account_id"], "15640");
  EXPECT_EQ(codes[1]["to_claim_account_id"], "15200");
}

}  // namespace
}  // namespace korvanta
