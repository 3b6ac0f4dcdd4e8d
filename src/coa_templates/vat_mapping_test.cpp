#include "coa_templates/vat_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coa_templates/apply.h"
#include "coa_templates/loader.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "vat/ob_repository.h"
#include "vat/worksheet.h"

namespace korvanta::coa_templates {
namespace {

using testing::SeedLine;

Template builtin(const std::string& id) {
  auto pack = find_template(std::nullopt, id);
  if (!pack) throw std::runtime_error("no built-in pack " + id);
  return *pack;
}

// The company's stored mapping, key by key.
std::map<std::string, std::vector<std::string>> stored_mapping(const testing::TestDatabase& db,
                                                               const std::string& company) {
  auto rows = vat::storage::list_ob_mapping(db.pool(), company);
  if (!rows) throw std::runtime_error(rows.error().text());
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : *rows) out[r.rubriek].push_back(r.account_id);
  return out;
}

void book(const testing::TestDatabase& db, std::vector<SeedLine> lines) {
  testing::seed_booking(db.pool(), {.company = "acme", .date = "2024-08-15", .period = 8,
                                    .fiscal_year = 2024, .lines = std::move(lines)});
}

vat::ObWorksheet quarter_three(const testing::TestDatabase& db) {
  auto w = vat::ob_worksheet(db.pool(), "acme", vat::PeriodRangeQuery{std::nullopt, 2024, 7, 9});
  if (!w) throw std::runtime_error(w.error().text());
  return *w;
}

// The accounts of each pack that a quarter books on, read off the pack files by hand; empty
// where the pack has no such account.
struct PackAccounts {
  std::string pack;
  std::string high_revenue, high_vat;  // 21 %
  std::string low_revenue, low_vat;    // 9 %
  std::string input_vat;               // 21 % input VAT
  std::string icp, export_revenue;     // supplies into the EU and out of it, 0 %
  std::string eu_purchase, eu_vat;     // an acquisition from the EU, VAT reverse-charged
};

const std::vector<PackAccounts> kPacks = {
    {"algemeen", "80000", "15010", "80001", "15020", "15200", "80003", "80004", "40050", "15630"},
    {"bouw", "80000", "15010", "80010", "15020", "15200", "", "", "", ""},
    {"creatief", "80000", "15010", "80010", "15020", "15200", "80003", "80004", "", ""},
    {"detailhandel", "80000", "15010", "80010", "15020", "15200", "", "", "", ""},
    {"groothandel", "80000", "15010", "80010", "15020", "15200", "80003", "80004", "40050",
     "15630"},
    {"horeca", "80020", "15010", "80000", "15020", "15200", "", "", "", ""},
    {"transport", "80000", "15010", "", "", "15200", "80003", "80004", "", ""},
    {"verhuur", "80010", "15010", "80100", "15020", "15200", "", "", "", ""},
    // Exempt care: input VAT is deductible only on what the practice sells taxed (40100).
    {"zorg", "80010", "15010", "", "", "", "", "", "", ""},
    {"zzp-dienst", "80000", "15010", "", "", "15200", "80003", "80004", "", ""},
};

// One quarter on every pack: applied to a company without a mapping, its bookings land in the
// boxes of the return. Figures by hand:
//   sale 1000.00 + 21 % VAT 210.00; sale 200.00 + 9 % VAT 18.00; ICP supply 500.00;
//   export 300.00; purchase 100.00 + input VAT 21.00; acquisition from the EU 400.00 with
//   21 % reverse-charged VAT 84.00, due (4b) and deductible (5b) alike; services bought from
//   outside the EU 100.00 (4a) and from inside it 200.00 (4b), VAT 21.00 and 42.00
//   reverse-charged, which every pack has accounts for, deducted where the pack deducts.
//   5a = 210 + 18 + 84 + 21 + 42 = 375; 5b = 21 + 84 + 21 + 42 = 168; 5c = 5g = 375 - 168 =
//   207 (less what a pack has no account for).
TEST(PackVatMapping, AQuarterOnEveryPackLandsInItsBoxes) {
  ASSERT_EQ(load_templates(std::nullopt).size(), kPacks.size());
  for (const auto& p : kPacks) {
    SCOPED_TRACE(p.pack);
    testing::CompanyDatabase db;
    ASSERT_TRUE(apply_template(db.pool(), "acme", builtin(p.pack), std::nullopt));

    auto sale = [&](const std::string& revenue, const std::string& vat, const char* net,
                    const char* tax, const char* gross) {
      std::vector<SeedLine> lines{{.account = revenue, .amount = net, .side = "Credit"}};
      if (!vat.empty()) lines.push_back({.account = vat, .amount = tax, .side = "Credit"});
      lines.push_back({.account = "13000", .amount = vat.empty() ? net : gross});
      book(db, lines);
    };
    sale(p.high_revenue, p.high_vat, "1000.00", "210.00", "1210.00");
    if (!p.low_revenue.empty()) sale(p.low_revenue, p.low_vat, "200.00", "18.00", "218.00");
    if (!p.icp.empty()) sale(p.icp, "", "500.00", "", "");
    if (!p.export_revenue.empty()) sale(p.export_revenue, "", "300.00", "", "");
    if (!p.input_vat.empty())
      book(db, {{.account = "47100", .amount = "100.00"},
                {.account = p.input_vat, .amount = "21.00"},
                {.account = "16000", .amount = "121.00", .side = "Credit"}});
    if (!p.eu_purchase.empty())
      book(db, {{.account = p.eu_purchase, .amount = "400.00"},
                {.account = "16000", .amount = "400.00", .side = "Credit"},
                {.account = p.input_vat, .amount = "84.00"},
                {.account = p.eu_vat, .amount = "84.00", .side = "Credit"}});

    // Without input VAT (an exempt business) the reverse-charged VAT is a cost of its own.
    for (const auto& [cost, vat_due, net, tax] :
         {std::array<const char*, 4>{"40070", "15640", "100.00", "21.00"},
          std::array<const char*, 4>{"40080", "15630", "200.00", "42.00"}})
      book(db, {{.account = cost, .amount = net},
                {.account = "16000", .amount = net, .side = "Credit"},
                {.account = p.input_vat.empty() ? "47990" : p.input_vat, .amount = tax},
                {.account = vat_due, .amount = tax, .side = "Credit"}});

    const vat::ObWorksheet w = quarter_three(db);
    auto expect = [](const core::Decimal& got, int want, const char* box) {
      EXPECT_EQ(got, core::Decimal(want)) << box << " is " << got.to_string();
    };
    const bool eu = !p.eu_purchase.empty();
    const int r5a =
        (p.high_vat.empty() ? 0 : 210) + (p.low_vat.empty() ? 0 : 18) + (eu ? 84 : 0) + 63;
    const int r5b = p.input_vat.empty() ? 0 : 21 + (eu ? 84 : 0) + 63;
    expect(w.r1a_rev, 1000, "1a");
    expect(w.r1a_vat, p.high_vat.empty() ? 0 : 210, "1a VAT");
    expect(w.r1b_rev, p.low_revenue.empty() ? 0 : 200, "1b");
    expect(w.r1b_vat, p.low_vat.empty() ? 0 : 18, "1b VAT");
    expect(w.r1e_rev, 0, "1e");
    expect(w.r2a_vat, 0, "2a");
    expect(w.r3a_rev, p.export_revenue.empty() ? 0 : 300, "3a");
    expect(w.r3b_rev, p.icp.empty() ? 0 : 500, "3b");
    expect(w.r4a_rev, 100, "4a");
    expect(w.r4a_vat, 21, "4a VAT");
    expect(w.r4b_rev, eu ? 600 : 200, "4b");
    expect(w.r4b_vat, eu ? 126 : 42, "4b VAT");
    expect(w.r5a, r5a, "5a");
    expect(w.r5b_vat, r5b, "5b");
    expect(w.r5c, r5a - r5b, "5c");
    expect(w.r5g, r5a - r5b, "5g");
  }
}

// Settling the quarter's VAT on the pack's settlement account leaves the boxes as they were.
TEST(PackVatMapping, TheSettlementAccountKeepsItsBookingsOutOfTheBoxes) {
  testing::CompanyDatabase db;
  ASSERT_TRUE(apply_template(db.pool(), "acme", builtin("algemeen"), std::nullopt));
  book(db, {{.account = "80000", .amount = "100.00", .side = "Credit"},
            {.account = "15010", .amount = "21.00", .side = "Credit"},
            {.account = "13000", .amount = "121.00"}});
  book(db, {{.account = "15010", .amount = "21.00"},
            {.account = "15690", .amount = "21.00", .side = "Credit"}});
  const vat::ObWorksheet w = quarter_three(db);
  EXPECT_EQ(w.r1a_vat, core::Decimal(21));
  EXPECT_EQ(w.r5g, core::Decimal(21));
  EXPECT_EQ(w.afdracht, core::Decimal(-21));
}

// Every box of the two richest packs, read off the pack files by hand. Domestic reverse charge
// received (subcontracting) is 2a; supplied, it is 1e; imports from outside the EU are 4a.
TEST(PackVatMapping, TheBoxesOfEachAccount) {
  using Mapping = std::map<std::string, std::vector<std::string>>;
  struct Case {
    std::string pack;
    Mapping want;
  };
  for (const auto& c : std::vector<Case>{
           {"algemeen",
            {{"r1a_revenue", {"80000", "85000"}},
             {"r1a_vat", {"15010"}},
             {"r1b_revenue", {"80001"}},
             {"r1b_vat", {"15020"}},
             {"r2a_revenue", {"40090"}},
             {"r2a_vat", {"15620"}},
             {"r3a_revenue", {"80004"}},
             {"r3b_revenue", {"80003"}},
             {"r4a_revenue", {"40070"}},
             {"r4a_vat", {"15640"}},
             {"r4b_revenue", {"40050", "40080"}},
             {"r4b_vat", {"15630"}},
             {"r5b_vat", {"15200", "15220"}},
             {"afdracht", {"15690"}}}},
           {"groothandel",
            {{"r1a_revenue", {"80000", "80800"}},  // a payment discount granted lowers 1a
             {"r1a_vat", {"15010"}},
             {"r1b_revenue", {"80010"}},
             {"r1b_vat", {"15020"}},
             {"r1e_revenue", {"80020"}},
             {"r2a_revenue", {"40090"}},
             {"r2a_vat", {"15620"}},
             {"r3a_revenue", {"80004"}},
             {"r3b_revenue", {"80003"}},
             {"r4a_revenue", {"40060", "40070"}},
             {"r4a_vat", {"15300", "15640"}},
             {"r4b_revenue", {"40050", "40080"}},
             {"r4b_vat", {"15630"}},
             {"r5b_vat", {"15200", "15220"}},
             {"afdracht", {"15690"}}}},
           {"bouw",
            {{"r1a_revenue", {"80000", "80050"}},
             {"r1a_vat", {"15010"}},
             {"r1b_revenue", {"80010"}},
             {"r1b_vat", {"15020"}},
             {"r1e_revenue", {"80020"}},
             {"r2a_revenue", {"40100"}},
             {"r2a_vat", {"15620"}},
             {"r4a_revenue", {"40070"}},
             {"r4a_vat", {"15640"}},
             {"r4b_revenue", {"40080"}},
             {"r4b_vat", {"15630"}},
             {"r5b_vat", {"15200", "15220"}},
             {"afdracht", {"15690"}}}},
           // Exempt, yet services bought abroad carry VAT reverse-charged to the practice; its
           // small taxed sale has its VAT accounts.
           {"zorg",
            {{"r1a_revenue", {"80010"}},
             {"r1a_vat", {"15010"}},
             {"r4a_revenue", {"40070"}},
             {"r4a_vat", {"15640"}},
             {"r4b_revenue", {"40080"}},
             {"r4b_vat", {"15630"}},
             {"r5b_vat", {"15200"}},
             {"afdracht", {"15690"}},
             {"exempt_revenue", {"80000"}}}},
           {"verhuur",
            {{"r1a_revenue", {"80010", "80020"}},
             {"r1a_vat", {"15010"}},
             {"r1b_revenue", {"80100"}},
             {"r1b_vat", {"15020"}},
             {"r4a_revenue", {"40070"}},
             {"r4a_vat", {"15640"}},
             {"r4b_revenue", {"40080"}},
             {"r4b_vat", {"15630"}},
             {"r5b_vat", {"15200"}},
             {"afdracht", {"15690"}},
             {"exempt_revenue", {"80000"}}}},
       }) {
    SCOPED_TRACE(c.pack);
    testing::CompanyDatabase db;
    ASSERT_TRUE(apply_template(db.pool(), "acme", builtin(c.pack), std::nullopt));
    Mapping want = c.want;
    for (auto& [key, accounts] : want) std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(stored_mapping(db, "acme"), want);
  }
}

// A taxed base without the account its VAT is booked on cannot be declared: every shipped pack
// that feeds a box's base also carries the box's VAT account, and the care pack suggests
// deductible input VAT only on the goods it sells taxed.
TEST(PackVatMapping, EveryTaxedBaseHasItsVatAccount) {
  for (const auto& pack : load_templates(std::nullopt)) {
    SCOPED_TRACE(pack.id);
    std::set<std::string> keys;
    for (const auto& [key, accounts] : pack_vat_mapping(pack, std::nullopt)) keys.insert(key);
    for (const auto& [base, vat] : {std::pair{"r1a_revenue", "r1a_vat"}, {"r1b_revenue", "r1b_vat"},
                                    {"r2a_revenue", "r2a_vat"}, {"r4a_revenue", "r4a_vat"},
                                    {"r4b_revenue", "r4b_vat"}})
      EXPECT_TRUE(!keys.contains(base) || keys.contains(vat)) << base << " without " << vat;
    if (keys.contains("r1a_vat") || keys.contains("r1b_vat")) {
      EXPECT_TRUE(keys.contains("r5b_vat"));
      EXPECT_TRUE(keys.contains("afdracht"));
    }
    if (pack.id != "zorg") continue;
    for (const auto& a : pack.accounts)
      EXPECT_TRUE(!a.default_vat_code || !a.default_vat_code->ends_with("in") || a.id == "40100")
          << a.id << " suggests " << *a.default_vat_code;
  }
}

// A pack (a local file too) names only keys of the catalogue; another is refused before any
// account is written.
TEST(PackVatMapping, APackNamesOnlyKeysOfTheCatalogue) {
  Template pack = builtin("groothandel");
  pack.accounts.back().vat_box = "r1a_rev";
  const auto checked = validate_pack(pack);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "Validation error: Unknown VAT return box 'r1a_rev'");
  testing::CompanyDatabase db;
  EXPECT_FALSE(apply_template(db.pool(), "acme", pack, std::nullopt));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 0);
}

TEST(PackVatMapping, ApplyingAddsTheRowsTheCompanyLacks) {
  testing::CompanyDatabase db;
  using Mapping = std::map<std::string, std::vector<std::string>>;
  // acme maps 80000 to a box of its own choice and 8100 besides: the pack adds its rows for the
  // other accounts and leaves both where they are, also when it is applied again.
  db.exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) "
          "VALUES ('acme', 'r1b_revenue', '80000'), ('acme', 'r1a_revenue', '8100')");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(apply_template(db.pool(), "acme", builtin("algemeen"), std::nullopt));
    const Mapping got = stored_mapping(db, "acme");
    EXPECT_EQ(got.at("r1a_revenue"), (std::vector<std::string>{"8100", "85000"}));
    EXPECT_EQ(got.at("r1b_revenue"), (std::vector<std::string>{"80000", "80001"}));
    EXPECT_EQ(got.at("r1a_vat"), (std::vector<std::string>{"15010"}));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM ob_rubriek_mapping WHERE company_id = 'acme'"), 18);
  }

  // Only the selected accounts are mapped by the first pack; a second adds its own.
  ASSERT_TRUE(apply_template(db.pool(), "other", builtin("bouw"),
                             std::set<std::string>{"80000", "15010", "13000"}));
  EXPECT_EQ(stored_mapping(db, "other"),
            (Mapping{{"r1a_revenue", {"80000"}}, {"r1a_vat", {"15010"}}}));
  EXPECT_EQ(db.text("SELECT description FROM ob_rubriek_mapping WHERE company_id = 'other' AND "
                    "rubriek = 'r1a_vat'"),
            "1a Omzetbelasting hoog tarief");
  ASSERT_TRUE(apply_template(db.pool(), "other", builtin("groothandel"), std::nullopt));
  EXPECT_EQ(stored_mapping(db, "other").at("r1a_revenue"),
            (std::vector<std::string>{"80000", "80800"}));

  // The mapping is part of the apply: when it cannot be written, no account is created and no
  // setting written either.
  testing::CompanyDatabase failing;
  failing.exec("CREATE TRIGGER refuse_mapping BEFORE INSERT ON ob_rubriek_mapping "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(apply_template(failing.pool(), "acme", builtin("algemeen"), std::nullopt));
  EXPECT_EQ(failing.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 0);
  EXPECT_EQ(failing.count("SELECT COUNT(*) FROM settings WHERE company_id = 'acme'"), 0);
}

}  // namespace
}  // namespace korvanta::coa_templates
