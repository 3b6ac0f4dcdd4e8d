// Every shipped trade pack moved to a new company through the audit file, over real HTTP: the
// source books a year on its pack's own accounts, found through the box mapping the pack gave
// it (taxed sales at both rates and a discount on them, the zero-rated, reverse-charged and
// exempt sales, purchases with the VAT reverse-charged to it, input VAT, and a sale of an asset
// whose book profit carries no VAT of its own), with the VAT codes a user makes for it. The copy
// files every quarter's return box by box as the source does, has the same boxes and codes, and
// declares the next year's purchase from outside the EU as the source does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "xaf/schema_check.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

const std::string kBoundary = "branche-grens";

struct Line {
  std::string account, side, amount;
};

class XafTrades : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("beheer", "default", "Admin")); }

  json call(const std::string& method, const std::string& target, const json& body = nullptr,
            int expected = 200) {
    auto r = server_.request(method, "/api/v1" + target, admin_, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, expected) << method << " " << target << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  void book(const std::string& company, const std::string& date, const std::string& journal,
            const std::vector<Line>& lines) {
    json body = {{"company_id", company}, {"id", 0}, {"journal_id", journal},
                 {"description", "Boeking " + date}, {"period_number", std::stoi(date.substr(5, 2))},
                 {"fiscal_year", std::stoi(date.substr(0, 4))}, {"date", date},
                 {"lines", json::array()}};
    int nr = 0;
    for (const auto& l : lines)
      body["lines"].push_back({{"line_nr", ++nr}, {"account_id", l.account},
                               {"effective_date", date}, {"description", "regel"},
                               {"amount", l.amount}, {"debit_credit", l.side}});
    EXPECT_EQ(call("POST", "/journals/book?force=true&company_id=" + company, body)["status"],
              "created")
        << company << " " << date;
  }
  testing::RawResponse import(const std::string& company, const std::string& file) {
    const std::string form = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"bron.xaf\"\r\n\r\n" +
                             file + "\r\n--" + kBoundary + "--\r\n";
    return server_.request("POST", "/api/v1/xaf/import?company_id=" + company, admin_, form,
                           "multipart/form-data; boundary=" + kBoundary);
  }
  json worksheet(const std::string& company, int year, int quarter) {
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
  json vat_codes(const std::string& company) {
    json codes = call("GET", "/vat/codes?company_id=" + company);
    for (auto& c : codes) c.erase("company_id");
    return codes;
  }
  void add_vat_code(const std::string& company, const std::string& id,
                    const std::string& description, const std::string& rate,
                    const std::string& pay, const std::string& claim) {
    json code = {{"company_id", company}, {"id", id}, {"description", description}, {"rate", rate}};
    if (!pay.empty()) code["to_pay_account_id"] = pay;
    if (!claim.empty()) code["to_claim_account_id"] = claim;
    call("POST", "/vat/codes", code);
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

struct Trade {
  std::string pack;
  // Whether the year books purchases with the VAT reverse-charged; verhuur's year has none, so
  // its reverse-charge code comes across unused.
  bool reverse_charges;
};

TEST_F(XafTrades, EachPackMovesWithTheSameReturnsBoxByBox) {
  const std::vector<Trade> trades = {{"bouw", true},     {"groothandel", true}, {"zorg", true},
                                     {"creatief", true}, {"horeca", true},      {"verhuur", false},
                                     {"transport", true}};
  for (const auto& trade : trades) {
    SCOPED_TRACE(trade.pack);
    const std::string src = trade.pack, copy = trade.pack + "-kopie";
    server_.add_company(src, "Bron " + trade.pack);
    call("POST", "/coa-templates/apply", {{"company_id", src}, {"template_id", trade.pack}});
    call("POST", "/periods?company_id=" + src + "&year=2026", json::object());
    call("POST", "/periods?company_id=" + src + "&year=2027", json::object());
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
    if (!high_vat.empty()) add_vat_code(src, "hoog", "BTW hoog", "21", high_vat, input_vat);
    if (!low_vat.empty()) add_vat_code(src, "laag", "BTW laag", "9", low_vat, "");
    if (!first("r4a_vat").empty() && !input_vat.empty())
      add_vat_code(src, "verlegd", "BTW verlegd", "21", first("r4a_vat"), input_vat);
    add_vat_code(src, "nul", "BTW 0 %", "0", "", "");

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
        book(src, date(2), "VERKOOP",
             {{"13000", other, gross}, {account, side, net}, {vat_account, side, vat}});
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
          book(src, date(5), "VERKOOP", {{"13000", "Debit", amount}, {account, "Credit", amount}});
        else
          book(src, date(5), "INKOOP", {{account, "Debit", amount}, {"16000", "Credit", amount}});
      }
    }
    // Q3: purchases with the VAT reverse-charged (2a, 4a, 4b), and one with input VAT.
    if (trade.reverse_charges && !input_vat.empty()) {
      for (const std::string& box : {std::string("r2a"), std::string("r4a"), std::string("r4b")}) {
        const std::string pay = first(box + "_vat"), base = first(box + "_revenue");
        if (pay.empty() || base.empty() || base.starts_with('8')) continue;
        book(src, date(8), "INKOOP", {{base, "Debit", "300.00"}, {input_vat, "Debit", "63.00"},
                                      {pay, "Credit", "63.00"}, {"16000", "Credit", "300.00"}});
      }
    }
    if (!input_vat.empty())
      book(src, date(9), "INKOOP", {{"47995", "Debit", "100.00"}, {input_vat, "Debit", "21.00"},
                                    {"16000", "Credit", "121.00"}});
    // Q4: the sale of a car: 12 000 plus 2 520 VAT, its book value 10 500 and a book profit of
    // 1 500 that carries no VAT of its own.
    if (!high_vat.empty())
      book(src, date(11), "MEMO", {{"13000", "Debit", "14520.00"}, {high_vat, "Credit", "2520.00"},
                                   {"03500", "Credit", "10500.00"}, {"84200", "Credit", "1500.00"}});

    auto file = server_.request("GET", "/api/v1/xaf/export?company_id=" + src + "&year=2026", admin_);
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
    for (int quarter = 1; quarter <= 4; ++quarter)
      EXPECT_EQ(worksheet(copy, 2026, quarter), worksheet(src, 2026, quarter)) << "Q" << quarter;

    // The next year: a service bought from outside the EU, declared alike.
    const std::string base_4a = first("r4a_revenue"), vat_4a = first("r4a_vat");
    if (!base_4a.empty() && !vat_4a.empty() && !input_vat.empty()) {
      call("POST", "/periods?company_id=" + copy + "&year=2027", json::object());
      for (const auto& company : {src, copy})
        book(company, "2027-02-10", "INKOOP",
             {{base_4a, "Debit", "100.00"}, {input_vat, "Debit", "21.00"},
              {vat_4a, "Credit", "21.00"}, {"16000", "Credit", "100.00"}});
      const json next = worksheet(copy, 2027, 1);
      EXPECT_EQ(next, worksheet(src, 2027, 1));
      EXPECT_EQ(next["r4a_rev"], 100);
      EXPECT_EQ(next["r4a_vat"], 21);
      EXPECT_EQ(next["r5b_vat"], 21);
    }
  }
}

// A code of a file from elsewhere that no line uses and whose description states no rate comes
// in with its accounts and is named as lacking its rate.
TEST_F(XafTrades, ACodeWithoutItsRateIsNamed) {
  server_.add_company("bron", "Bron");
  call("POST", "/coa-templates/apply", {{"company_id", "bron"}, {"template_id", "verhuur"}});
  call("POST", "/periods?company_id=bron&year=2026", json::object());
  add_vat_code("bron", "hoog", "BTW hoog", "21", "15010", "15200");
  add_vat_code("bron", "verlegd", "BTW verlegd", "21", "15640", "15200");
  book("bron", "2026-03-01", "VERKOOP", {{"13000", "Debit", "121.00"}, {"80010", "Credit", "100.00"},
                                         {"15010", "Credit", "21.00"}});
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
