// The annual report's data document over real HTTP behind the real middlewares on a real
// database file: one ledger with base-currency amounts, a held booking and a previous year,
// mapped into the section tree; every figure of the document under each option, the fixed-asset
// schedule with a disposal, the capital per stakeholder, and the rounding and exclusion edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "db/pool_log.h"
#include "testing/time_zone.h"
#include "testing/http_client.h"
#include "testing/bookings.h"
#include "testing/log_capture.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Amounts travel as decimal text, so a value such as "10.005" is handed on exactly as typed, with
// no floating point in between. The rounding tests depend on that, because half a cent must arrive
// as exactly half a cent.
struct Line {
  std::string account;
  std::string side;
  std::string amount;
  // Left empty by a three-value initialiser, which is the case for bookings in the company's own
  // currency. When set it takes the place of the amount: booking 3 has 80.00 with base 100.00, and
  // account 8000 then totals 900.00 + 100.00 = 1000.00.
  std::optional<std::string> base_amount = std::nullopt;
};

// Googletest builds a new fixture object for each test, so each one starts with its own server and
// without the rows of another. The expected section ids depend on this: the full document counts
// them from 1 in the order of the section() calls.
class AnnualReportDocument : public ::testing::Test {
 protected:
  // The two callers differ in reach. The reader belongs to company A and gets 403 elsewhere, so
  // requests for B, C, Z or "default" that should succeed go through the admin.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Bakkerij B");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    reader_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
  }

  // Writes one booking straight into the database, past the API. The caller picks the id and has
  // to keep it unique, and nothing here checks that debit equals credit. The date is fixed at 30
  // June of the year, whatever the period says, so period 0 marks an opening booking without a
  // matching date.
  void book(const std::string& company, std::int64_t id, const std::string& journal,
            int period, int year, const std::vector<Line>& lines, bool posted = true) {
    testing::SeedBooking b{.company = company,
                           .id = id,
                           .journal = journal,
                           .date = std::to_string(year) + "-06-30",
                           .description = "boeking",
                           .period = period,
                           .posted = posted};
    // Each line gets the effective date 2024-06-30, even in a booking of 2023. The 2023 column
    // still comes out right (bank 4000.00 + 800.00 - 300.00 = 4500.00), so the year of a figure is
    // not taken from the date of the line.
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account,
                         .amount = l.amount,
                         .side = l.side,
                         .base_amount = l.base_amount,
                         .description = "regel",
                         .effective_date = "2024-06-30"});
    testing::seed_booking(server_.pool(), b);
  }
  void account(const std::string& company, const std::string& id, const std::string& description,
               const std::string& type) {
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, ?2, "
        "?3, ?4)",
        {company, id, description, type});
  }
  // Adds a section under one of the report's parents and maps accounts to it in the given order,
  // returning its id. An account needs no row in ledger_accounts to be mapped, and may appear in
  // several sections.
  std::int64_t section(const std::string& company, const std::string& parent, int sort,
                       const std::string& label, const std::vector<std::string>& accounts,
                       bool calculated = false) {
    server_.exec(
        "INSERT INTO annual_report_sections (company_id, parent, sort_order, label, calculated, "
        "calculated_formula) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {company, parent, sort, label, calculated ? 1 : 0,
         calculated ? db::Param("omzet - kosten") : db::Param()});
    // The highest id is that of the row just inserted, as long as ids only go up and nothing else
    // writes sections in between. The account rows below need it as their section_id.
    const std::int64_t id = *server_.pool().fetch_one("SELECT MAX(id) FROM annual_report_sections")
                                 ->i64(0);
    int order = 0;
    // The sort order counts up from 1 in list order, which fixes the order of the account lines in
    // the document. Account 0100 alone gets a sub-label, so the document has both a filled one and
    // null ones to show.
    for (const auto& a : accounts)
      server_.exec(
          "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
          "sub_label, sort_order) VALUES (?1, ?2, ?3, ?4, ?5)",
          {id, company, a, a == "0100" ? db::Param("Inventaris") : db::Param(), ++order});
    return id;
  }

  // Company A: a small trading company with two years of books, three partners and four
  // fixed assets (one of them sold in the year).
  void fill_ledger() {
    server_.exec("UPDATE companies SET city = 'Utrecht' WHERE id = 'A'");
    // The company's own size setting wins over that of company "default" and over the built-in
    // "klein", both of which are covered in the test on company facts.
    server_.exec(
        "INSERT INTO settings (company_id, key, value) VALUES ('A', 'company_size', "
        "'middelgroot')");
    // The legal form is expected twice in the document, as a top-level field and again among the
    // texts. The texts come out with business_activity first, although legal_form is inserted
    // first.
    server_.exec(
        "INSERT INTO annual_report_texts (company_id, key, value) VALUES ('A', 'legal_form', "
        "'Besloten vennootschap'), ('A', 'business_activity', 'Groothandel in koffie')");
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', 'BEG', "
        "'Beginbalans', 'Opening'), ('A', 'MEM', 'Memoriaal', 'Memorial'), ('A', 'BNK', 'Bank', "
        "'Bank')");
    // The account type says whether an account belongs to the balance sheet or the profit and
    // loss, but the section mapping may cross that line: 99990 is a Balance account and is mapped
    // to an asset section and to the expenses.
    for (const auto& [id, description, type] : std::vector<std::tuple<std::string, std::string,
                                                                      std::string>>{
             {"0100", "Inventaris", "Balance"},
             {"1000", "Bank", "Balance"},
             {"99990", "Vraagposten", "Balance"},
             {"0500", "Aandelenkapitaal", "Balance"},
             {"0510", "Kapitaal Jan", "Balance"},
             {"0511", "Rekening-courant Jan", "Balance"},
             {"0530", "Kapitaal Kees", "Balance"},
             {"1600", "Crediteuren", "Balance"},
             {"8000", "Omzet", "ProfitLoss"},
             {"7000", "Inkoopwaarde", "ProfitLoss"},
             {"4000", "Algemene kosten", "ProfitLoss"},
             {"4100", "Resultaat Huidig Boekjaar", "ProfitLoss"},
             {"8500", "Rentelasten", "ProfitLoss"}})
      account("A", id, description, type);

    // 2023
    book("A", 101, "BEG", 0, 2023,
         {{"1000", "Debit", "4000.00"}, {"0500", "Credit", "3000.00"}, {"0530", "Credit", "1000.00"}});
    // Together with the next booking this gives 2023 a result of 800.00 - 300.00 = 500.00. Nobody
    // closes that year here, and the opening of 2024 is a separate booking, so the 2024 equity
    // does not have to follow from the 2023 figures.
    book("A", 102, "MEM", 5, 2023, {{"1000", "Debit", "800.00"}, {"8000", "Credit", "800.00"}});
    book("A", 103, "MEM", 6, 2023, {{"4000", "Debit", "300.00"}, {"1000", "Credit", "300.00"}});
    // 2024
    book("A", 1, "BEG", 0, 2024,
         {{"1000", "Debit", "5000.00"},
          {"0500", "Credit", "2999.60"},
          {"0510", "Credit", "1000.10"},
          {"0530", "Credit", "1000.30"}});
    book("A", 2, "MEM", 2, 2024, {{"1000", "Debit", "900.00"}, {"8000", "Credit", "900.00"}});
    // In a foreign currency: the base amounts count.
    book("A", 3, "MEM", 2, 2024,
         {{"1000", "Debit", "80.00", "100.00"}, {"8000", "Credit", "80.00", "100.00"}});
    book("A", 4, "MEM", 3, 2024, {{"7000", "Debit", "400.00"}, {"1600", "Credit", "400.00"}});
    book("A", 5, "BNK", 3, 2024, {{"4000", "Debit", "250.00"}, {"1000", "Credit", "250.00"}});
    book("A", 6, "BNK", 4, 2024, {{"8500", "Debit", "10.00"}, {"1000", "Credit", "10.00"}});
    // Two odd costs in one booking. 99990 sits in an asset section and in the expenses, which puts
    // the balance 5.00 out. 4100 carries a description that the exclusion rules recognise by
    // keyword. Both are paid from the bank, so its balance drops by 12.50.
    book("A", 7, "MEM", 4, 2024,
         {{"99990", "Debit", "5.00"},
          {"1000", "Credit", "5.00"},
          {"4100", "Debit", "7.50"},
          {"1000", "Credit", "7.50"}});
    // Held for approval: counts nowhere.
    book("A", 8, "MEM", 5, 2024,
         {{"1000", "Debit", "5000.00"}, {"8000", "Credit", "5000.00"}, {"0511", "Debit", "70.00"}},
         false);
    // Movements on the partner's current account 0511: the debit of 200.00 becomes the withdrawals
    // and the credit of 50.00 in the next booking the deposits. On the balance sheet they net to
    // -150.00, as a liability account counts credit as positive. The 70.00 of the held booking is
    // in neither.
    book("A", 9, "BNK", 3, 2024, {{"0511", "Debit", "200.00"}, {"1000", "Credit", "200.00"}});
    book("A", 10, "BNK", 6, 2024, {{"1000", "Debit", "50.00"}, {"0511", "Credit", "50.00"}});

    // The order of these calls gives the ids 1 to 12 that the expected document names, so a
    // section added in between shifts the later ones. Account 0199 has no row in ledger_accounts;
    // it is still listed, with its id as description and zero amounts.
    section("A", "balance_assets", 1, "Materiële vaste activa", {"0100", "0199"});
    section("A", "balance_assets", 2, "Liquide middelen", {"1000"});
    section("A", "balance_assets", 3, "Tussenrekeningen", {"99990"});
    // A calculated section is a placeholder: its mapping and formula are never read.
    section("A", "balance_assets", 4, "Totaal activa", {"1000"}, true);
    // The label in capitals still counts as the equity section, and the separate result line is
    // expected directly after it. Its total is 2999.60 + 1000.10 - 150.00 + 1000.30 = 4850.00.
    section("A", "balance_liabilities", 1, "EIGEN VERMOGEN", {"0500", "0510", "0511", "0530"});
    section("A", "balance_liabilities", 2, "Eigen vermogen ", {});
    section("A", "balance_liabilities", 3, "Kortlopende schulden", {"1600"});
    section("A", "pl_revenue", 1, "Netto-omzet", {"8000"});
    section("A", "pl_cost_of_sales", 1, "Inkoopwaarde van de omzet", {"7000"});
    // With all three accounts the expenses are 250.00 + 7.50 + 5.00 = 262.50. With the result
    // accounts excluded only the 250.00 of 4000 is left.
    section("A", "pl_expenses", 1, "Overige bedrijfskosten", {"4000", "4100", "99990"});
    section("A", "pl_financial", 1, "Financiële baten en lasten", {"8500"});
    // The tax section maps the revenue account, so it would show 1000.00 if it were read into a
    // figure. The expected document has no tax block and ends at the result before tax, 327.50.
    section("A", "pl_tax", 1, "Belastingen", {"8000"});

    // Interest is the percentage of the opening capital, with half a cent rounded to the even
    // cent: 5% of 1000.10 is 50.005 and becomes 50.00, 5% of 1000.30 is 50.015 and becomes 50.02.
    // The rounded interest goes into the closing balance: 1000.10 - 200.00 + 50.00 + 50.00 +
    // 163.75 = 1063.85, where the exact interest would have given 1063.86. Sort order 0 puts the
    // shareholder without accounts first.
    server_.exec(
        "INSERT INTO stakeholders (id, company_id, name, role, share_pct, capital_account_id, "
        "current_account_id, interest_rate_pct, sort_order) VALUES "
        "('sh-jan', 'A', 'Jan', 'partner', '50.00', '0510', '0511', '5', 1), "
        "('sh-kees', 'A', 'Kees', 'managing_partner', '0', '0530', NULL, '5.0', 1), "
        "('sh-piet', 'A', 'Piet', 'shareholder', '50', NULL, NULL, NULL, 0)");
    // A row for the reported year replaces the stakeholder's own percentage, 50 by 30.00, and sets
    // a fixed interest. That amount is kept exact in the sum: 12.345 + 98.25 = 110.595 closes at
    // 110.60, although the interest itself shows as 12.34. The row for 2023 must leave the 2024
    // figures alone, so the other partner stays at 50.00 percent.
    server_.exec(
        "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, "
        "fixed_interest_amount) VALUES ('A', 'sh-piet', 2024, '30.00', '12.345'), ('A', "
        "'sh-jan', 2023, '99', '1000')");

    // Depreciation runs by month, counting the month of purchase and the month of disposal. fa-1
    // costs 200 a month: 9 months in 2023 make 1800, plus 2400 in 2024 is 4200. fa-3 costs (5000 -
    // 500) / 48 = 93.75 a month: 18 months up to 2023 make 1687.50, plus 3 months in 2024 is
    // 1968.75. fa-4 is bought after the year, so it is listed without depreciation. fa-5 has a
    // month 13 in its date and gets no row in the schedule.
    server_.exec(
        "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
        "purchase_price, depreciation_method, depreciation_years, disposed_date, residual_value) "
        "VALUES "
        "('fa-1', 'A', 'Stellingen', 'Inventaris', '2023-04-15', '12000', 'linear', 5, NULL, '0'), "
        "('fa-2', 'A', 'Laptop', 'Inventaris', '2024-01-01', '1000', 'linear', 3, NULL, '0'), "
        "('fa-3', 'A', 'Heftruck', 'Inventaris', '2022-07-31', '5000.00', 'linear', 4, "
        "'2024-03-01', '500.00'), "
        "('fa-4', 'A', 'Bus', NULL, '2025-02-01', '30000', 'linear', 5, '', '0'), "
        "('fa-5', 'A', 'Kassa', 'Inventaris', '2024-13-01', '800', 'linear', 5, NULL, '0')");
  }

  // Returns the raw response, so that tests can also look at refusals. The query goes into the URL
  // as it stands, without any encoding.
  RawResponse generate(const std::string& query, const Caller& who) {
    return server_.get("/api/v1/annual-report/generate?" + query, who);
  }
  // The document without its build time.
  json document(const std::string& query) {
    // Reads as the reader of company A, so this helper suits queries on A alone; the test on the
    // year-end close defines its own version with the admin.
    auto r = generate(query, reader_);
    EXPECT_EQ(r.status, 200) << r.body;
    json doc = json::parse(r.body);
    // The build time differs on each request and would spoil a comparison of whole documents. Its
    // presence is checked before it is removed, and its value has a test of its own.
    EXPECT_TRUE(doc.contains("generated_at"));
    doc.erase("generated_at");
    return doc;
  }

  testing::TestServer server_;
  Caller admin_, reader_;
};

// The document of company A for 2024 without options, written out in full.
const char* const kPlainDocument = R"({
  "company_id": "A", "company_name": "Acme BV", "company_city": "Utrecht",
  "legal_form": "Besloten vennootschap", "company_size": "middelgroot",
  "fiscal_year": 2024, "previous_year": 2023,
  "balance": {
    "assets": {"parent": "balance_assets", "sections": [
      {"id": 1, "label": "Materiële vaste activa", "show_detail": true, "calculated": false,
       "current_total": "0", "previous_total": "0", "accounts": [
         {"account_id": "0100", "description": "Inventaris", "sub_label": "Inventaris", "current": "0", "previous": "0"},
         {"account_id": "0199", "description": "0199", "sub_label": null, "current": "0", "previous": "0"}]},
      {"id": 2, "label": "Liquide middelen", "show_detail": true, "calculated": false,
       "current_total": "5577.50", "previous_total": "4500.00", "accounts": [
         {"account_id": "1000", "description": "Bank", "sub_label": null, "current": "5577.50", "previous": "4500.00"}]},
      {"id": 3, "label": "Tussenrekeningen", "show_detail": true, "calculated": false,
       "current_total": "5.00", "previous_total": "0", "accounts": [
         {"account_id": "99990", "description": "Vraagposten", "sub_label": null, "current": "5.00", "previous": "0"}]},
      {"id": 4, "label": "Totaal activa", "show_detail": true, "calculated": true,
       "current_total": "0", "previous_total": "0", "accounts": []}],
      "total_current": "5582.50", "total_previous": "4500.00"},
    "liabilities": {"parent": "balance_liabilities", "sections": [
      {"id": 5, "label": "EIGEN VERMOGEN", "show_detail": true, "calculated": false,
       "current_total": "4850.00", "previous_total": "4000.00", "accounts": [
         {"account_id": "0500", "description": "Aandelenkapitaal", "sub_label": null, "current": "2999.60", "previous": "3000.00"},
         {"account_id": "0510", "description": "Kapitaal Jan", "sub_label": null, "current": "1000.10", "previous": "0"},
         {"account_id": "0511", "description": "Rekening-courant Jan", "sub_label": null, "current": "-150.00", "previous": "0"},
         {"account_id": "0530", "description": "Kapitaal Kees", "sub_label": null, "current": "1000.30", "previous": "1000.00"}]},
      {"id": 0, "label": "Resultaat boekjaar", "show_detail": false, "calculated": false,
       "current_total": "327.50", "previous_total": "500.00", "accounts": []},
      {"id": 6, "label": "Eigen vermogen ", "show_detail": true, "calculated": false,
       "current_total": "0", "previous_total": "0", "accounts": []},
      {"id": 7, "label": "Kortlopende schulden", "show_detail": true, "calculated": false,
       "current_total": "400.00", "previous_total": "0", "accounts": [
         {"account_id": "1600", "description": "Crediteuren", "sub_label": null, "current": "400.00", "previous": "0"}]}],
      "total_current": "5577.50", "total_previous": "4500.00"},
    "post_result_destination": false,
    "check": {"assets_current": "5582.50", "liabilities_current": "5577.50",
              "assets_previous": "4500.00", "liabilities_previous": "4500.00",
              "diff_current": "5.00", "diff_previous": "0.00",
              "balanced_current": false, "balanced_previous": true}},
  "profit_loss": {
    "revenue": {"parent": "pl_revenue", "sections": [
      {"id": 8, "label": "Netto-omzet", "show_detail": true, "calculated": false,
       "current_total": "1000.00", "previous_total": "800.00", "accounts": [
         {"account_id": "8000", "description": "Omzet", "sub_label": null, "current": "1000.00", "previous": "800.00"}]}],
      "total_current": "1000.00", "total_previous": "800.00"},
    "cost_of_sales": {"parent": "pl_cost_of_sales", "sections": [
      {"id": 9, "label": "Inkoopwaarde van de omzet", "show_detail": true, "calculated": false,
       "current_total": "400.00", "previous_total": "0", "accounts": [
         {"account_id": "7000", "description": "Inkoopwaarde", "sub_label": null, "current": "400.00", "previous": "0"}]}],
      "total_current": "400.00", "total_previous": "0"},
    "gross_margin": {"current": "600.00", "previous": "800.00"},
    "expenses": {"parent": "pl_expenses", "sections": [
      {"id": 10, "label": "Overige bedrijfskosten", "show_detail": true, "calculated": false,
       "current_total": "262.50", "previous_total": "300.00", "accounts": [
         {"account_id": "4000", "description": "Algemene kosten", "sub_label": null, "current": "250.00", "previous": "300.00"},
         {"account_id": "4100", "description": "Resultaat Huidig Boekjaar", "sub_label": null, "current": "7.50", "previous": "0"},
         {"account_id": "99990", "description": "Vraagposten", "sub_label": null, "current": "5.00", "previous": "0"}]}],
      "total_current": "262.50", "total_previous": "300.00"},
    "operating_result": {"current": "337.50", "previous": "500.00"},
    "financial": {"parent": "pl_financial", "sections": [
      {"id": 11, "label": "Financiële baten en lasten", "show_detail": true, "calculated": false,
       "current_total": "-10.00", "previous_total": "0", "accounts": [
         {"account_id": "8500", "description": "Rentelasten", "sub_label": null, "current": "-10.00", "previous": "0"}]}],
      "total_current": "-10.00", "total_previous": "0"},
    "result_before_tax": {"current": "327.50", "previous": "500.00"}},
  "texts": {"business_activity": "Groothandel in koffie", "legal_form": "Besloten vennootschap"},
  "stakeholders": [
    {"id": "sh-piet", "name": "Piet", "role": "shareholder", "share_pct": "30.00",
     "capital_account_id": null, "current_account_id": null, "interest_rate_pct": "0",
     "capital_mutation": {"opening_balance": "0", "withdrawals": "0", "deposits": "0",
                          "interest": "12.34", "share_of_result": "98.25", "closing_balance": "110.60"}},
    {"id": "sh-jan", "name": "Jan", "role": "partner", "share_pct": "50.00",
     "capital_account_id": "0510", "current_account_id": "0511", "interest_rate_pct": "5",
     "capital_mutation": {"opening_balance": "1000.10", "withdrawals": "200.00", "deposits": "50.00",
                          "interest": "50.00", "share_of_result": "163.75", "closing_balance": "1063.85"}},
    {"id": "sh-kees", "name": "Kees", "role": "managing_partner", "share_pct": "0",
     "capital_account_id": "0530", "current_account_id": null, "interest_rate_pct": "5.0",
     "capital_mutation": {"opening_balance": "1000.30", "withdrawals": "0", "deposits": "0",
                          "interest": "50.02", "share_of_result": "0", "closing_balance": "1050.32"}}],
  "fixed_assets": {
    "categories": [
      {"name": "Inventaris", "opening_cost": "17000.00", "opening_depreciation": "-3487.50",
       "opening_book_value": "13512.50", "additions": "1000", "disposals": "5000.00",
       "depreciation_this_year": "-3014.58", "closing_cost": "13000",
       "closing_depreciation": "-4533.33", "closing_book_value": "8466.67", "depreciation_pct": "25"},
      {"name": "Overig", "opening_cost": "0", "opening_depreciation": "0", "opening_book_value": "0",
       "additions": "0", "disposals": "0", "depreciation_this_year": "0", "closing_cost": "0",
       "closing_depreciation": "0", "closing_book_value": "0", "depreciation_pct": "20"}],
    "assets": [
      {"asset_id": "fa-4", "description": "Bus", "category": null, "purchase_date": "2025-02-01",
       "purchase_price": "30000", "residual_value": "0", "depreciation_method": "linear",
       "depreciation_years": 5, "disposed_date": "", "depreciation_this_year": "0",
       "accumulated_depreciation": "0", "book_value_end_of_year": "30000", "fully_depreciated": false},
      {"asset_id": "fa-3", "description": "Heftruck", "category": "Inventaris", "purchase_date": "2022-07-31",
       "purchase_price": "5000.00", "residual_value": "500.00", "depreciation_method": "linear",
       "depreciation_years": 4, "disposed_date": "2024-03-01", "depreciation_this_year": "281.25",
       "accumulated_depreciation": "1968.75", "book_value_end_of_year": "3031.25", "fully_depreciated": false},
      {"asset_id": "fa-1", "description": "Stellingen", "category": "Inventaris", "purchase_date": "2023-04-15",
       "purchase_price": "12000", "residual_value": "0", "depreciation_method": "linear",
       "depreciation_years": 5, "disposed_date": null, "depreciation_this_year": "2400",
       "accumulated_depreciation": "4200", "book_value_end_of_year": "7800", "fully_depreciated": false},
      {"asset_id": "fa-2", "description": "Laptop", "category": "Inventaris", "purchase_date": "2024-01-01",
       "purchase_price": "1000", "residual_value": "0", "depreciation_method": "linear",
       "depreciation_years": 3, "disposed_date": null, "depreciation_this_year": "333.33",
       "accumulated_depreciation": "333.33", "book_value_end_of_year": "666.67", "fully_depreciated": false}]}
})";

// The expected document is written out once and then changed step by step, option by option, so
// each step shows what an option may touch. Without options the assets are 5577.50 + 5.00 =
// 5582.50 and the liabilities 4850.00 + 327.50 + 400.00 = 5577.50. The difference of 5.00 is
// 99990, which is an asset and also lowers the result.
TEST_F(AnnualReportDocument, EveryFigureOfTheDocumentUnderEachOption) {
  fill_ledger();
  // The schedule's category sums follow from the assets: depreciation in the year is 2400 + 333.33
  // + 281.25 = 3014.58. The sold asset leaves the closing columns, so 17000 + 1000 - 5000 = 13000
  // in cost, and 4200 + 333.33 = 4533.33 in depreciation. Lives 5, 3 and 4 average 4 years, hence
  // 25 percent.
  const json plain = json::parse(kPlainDocument);
  // The texts are compared, not the parsed values. The json type keeps its keys in the order read,
  // so a field that moves to another place fails here as well as a changed figure.
  EXPECT_EQ(document("company_id=A&fiscal_year=2024").dump(2), plain.dump(2));
  // Both options written out as false must give the same document as leaving them away.
  EXPECT_EQ(document("company_id=A&fiscal_year=2024&post_result_destination=false&"
                     "exclude_result_accounts=false")
                .dump(2),
            plain.dump(2));

  // Without the option the result stands apart after the equity; with it, the result goes
  // into the equity section whose label is exactly "Eigen vermogen" in any case, on a line of
  // the result account; the one with a trailing blank gets nothing. Both balance the previous
  // year; in the current one 99990 counts on both sides.
  json posted = plain;
  // Index 1 is the separate result line with id 0. The equity section before it keeps index 0,
  // which the next line relies on.
  posted["balance"]["liabilities"]["sections"].erase(1);
  auto& equity = posted["balance"]["liabilities"]["sections"][0];
  // The result moves in and changes no total: 4850.00 + 327.50 = 5177.50 for 2024 and 4000.00 +
  // 500.00 = 4500.00 for 2023.
  equity["current_total"] = "5177.50";
  equity["previous_total"] = "4500.00";
  equity["accounts"].push_back(json::parse(
      R"({"account_id": "99998", "description": "Resultaat boekjaar", "sub_label": null,)"
      R"( "current": "327.50", "previous": "500.00"})"));
  // The key is new in this section, and an ordered object appends new keys. The document therefore
  // has to write it last, after the accounts, and only in the section that received the result.
  equity["post_result_destination"] = true;
  posted["balance"]["liabilities"]["total_current"] = "5577.50";
  posted["balance"]["liabilities"]["total_previous"] = "4500.00";
  posted["balance"]["post_result_destination"] = true;
  posted["balance"]["check"] = json::parse(R"({
      "assets_current": "5582.50", "liabilities_current": "5577.50",
      "assets_previous": "4500.00", "liabilities_previous": "4500.00",
      "diff_current": "5.00", "diff_previous": "0.00",
      "balanced_current": false, "balanced_previous": true})");
  EXPECT_EQ(document("company_id=A&fiscal_year=2024&post_result_destination=true").dump(2),
            posted.dump(2));

  // The built-in rules take 99990 (prefix "999", every side) and "Resultaat Huidig Boekjaar"
  // (keyword, any case) out of the expenses; 99990 stays on the balance sheet. The result,
  // the equity and each partner's share follow.
  json both = posted;
  auto& costs = both["profit_loss"]["expenses"];
  // The higher index goes first. Erasing 1 before 2 would shift 99990 down to index 1 and leave
  // nothing at index 2.
  costs["sections"][0]["accounts"].erase(2);
  costs["sections"][0]["accounts"].erase(1);
  costs["sections"][0]["current_total"] = "250.00";
  costs["total_current"] = "250.00";
  // Gross margin stays at 600.00, so the operating result is 600.00 - 250.00 = 350.00, and less
  // 10.00 of interest it is 340.00 before tax.
  both["profit_loss"]["operating_result"]["current"] = "350.00";
  both["profit_loss"]["result_before_tax"]["current"] = "340.00";
  auto& equity2 = both["balance"]["liabilities"]["sections"][0];
  equity2["current_total"] = "5190.00";
  // Index 4 is the result line appended above, after the four mapped equity accounts.
  equity2["accounts"][4]["current"] = "340.00";
  both["balance"]["liabilities"]["total_current"] = "5590.00";
  both["balance"]["check"]["liabilities_current"] = "5590.00";
  // The assets stay at 5582.50 and the liabilities rise to 5590.00. The 5.00 of 99990 no longer
  // counts twice, but the 7.50 on 4100 has left the bank and is now missing from the result, which
  // gives 5582.50 - 5590.00 = -7.50.
  both["balance"]["check"]["diff_current"] = "-7.50";
  // 30 percent of 340.00 is 102.00, and 12.345 + 102.00 = 114.345 closes at 114.34, the even cent.
  // The partner with 50 percent gets 170.00. The third has a share of 0 and does not change.
  both["stakeholders"][0]["capital_mutation"]["share_of_result"] = "102.00";
  both["stakeholders"][0]["capital_mutation"]["closing_balance"] = "114.34";
  both["stakeholders"][1]["capital_mutation"]["share_of_result"] = "170.00";
  both["stakeholders"][1]["capital_mutation"]["closing_balance"] = "1070.10";
  EXPECT_EQ(document("company_id=A&fiscal_year=2024&post_result_destination=true&"
                     "exclude_result_accounts=true")
                .dump(2),
            both.dump(2));
}

// The document reads the ledger's lines in one pass for all its sections: more sections read
// them no more often.
TEST_F(AnnualReportDocument, TheLinesAreReadOnceWhateverTheNumberOfSections) {
  // Counts the logged queries that name the lines table, once with the twelve sections of the
  // ledger and once with six more.
  fill_ledger();
  const auto line_reads = [&] {
    auto query_log = db::query_logger();
    // This is a copy, as auto drops the reference that sinks() returns. Clearing the logger's own
    // list on the next line therefore leaves the saved one whole, and it can be put back
    // afterwards.
    auto sinks = query_log->sinks();
    query_log->sinks().clear();
    testing::LogCapture log(db::kQueryLogTarget, spdlog::level::debug);
    document("company_id=A&fiscal_year=2024");
    // Puts the logger back as it was before the entries are counted. The capture object still
    // lives until the end of the lambda, so what it recorded can be read below.
    query_log->sinks() = sinks;
    std::size_t n = 0;
    for (const auto& e : log.at(spdlog::level::debug))
      n += e.text.find("transaction_lines") != std::string::npos;
    return n;
  };
  // A count of zero would make the final comparison true for the wrong reason, for instance when
  // no query was captured at all.
  const std::size_t before = line_reads();
  EXPECT_GT(before, 0u);
  // Even numbers go to the assets and odd ones to the expenses, three each, mapped to accounts
  // that have lines. A query per section or per parent's extra section would therefore raise the
  // count.
  for (int i = 0; i < 6; ++i)
    section("A", i % 2 ? "pl_expenses" : "balance_assets", 90 + i, "Extra " + std::to_string(i),
            {i % 2 ? "4000" : "1000"});
  EXPECT_EQ(line_reads(), before);
}

// A company on the algemeen pack, mapped by the default template and the automatic assignment:
// the balance sheet adds up before and after the year-end close, with the result inside the
// equity or apart, and this year's result is never shown as one of earlier years.
TEST_F(AnnualReportDocument, BalancedBeforeAndAfterTheCloseWithEitherResultDestination) {
  server_.add_company("C", "Cafe C");
  // The close numbers its bookings after those seeded here.
  server_.exec("INSERT INTO sequences (company_id, name, value) VALUES ('C', 'transaction_id', "
               "100)");
  // Hides the fixture's method of the same name, because company C is out of the reader's reach.
  const auto document = [&](const std::string& query) {
    auto r = generate(query, admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    json doc = json::parse(r.body);
    doc.erase("generated_at");
    return doc;
  };
  // An ASSERT, since the bookings below use the accounts and journals of this chart and would mean
  // nothing without it.
  ASSERT_EQ(server_.post("/api/v1/coa-templates/apply?company_id=C",
                         R"({"company_id":"C","template_id":"algemeen"})", admin_)
                .status,
            200);
  // Booked before any mapping: every figure is zero, yet the year does not balance.
  book("C", 1, "MEMO", 1, 2024, {{"11000", "Debit", "10000.00"}, {"20000", "Credit", "10000.00"}});
  // The difference is 0, yet the flag is false: 11000 and 20000 each hold 10000.00 and belong to
  // no section. The flag thus asks for more than equal sides. The year before has no bookings and
  // counts as balanced.
  EXPECT_EQ(document("company_id=C&fiscal_year=2024")["balance"]["check"].dump(),
            R"({"assets_current":"0","liabilities_current":"0","assets_previous":"0",)"
            R"("liabilities_previous":"0","diff_current":"0","diff_previous":"0",)"
            R"("balanced_current":false,"balanced_previous":true})");
  // The sections have to exist before accounts can be assigned to them, so the template goes first
  // and the automatic mapping second.
  ASSERT_EQ(server_.post("/api/v1/annual-report/apply-template?company_id=C&legal_form=bv", "",
                         admin_)
                .status,
            200);
  auto assigned = server_.post("/api/v1/annual-report/auto-assign-mappings?company_id=C",
                               R"({"company_id":"C"})", admin_);
  ASSERT_EQ(assigned.status, 200) << assigned.body;
  // A sale of 1000.00 with 210.00 VAT, half paid; a purchase on credit; rent and interest.
  book("C", 2, "VERKOOP", 3, 2024,
       {{"13000", "Debit", "1210.00"}, {"80000", "Credit", "1000.00"}, {"15010", "Credit", "210.00"}});
  book("C", 3, "BANK", 4, 2024, {{"11000", "Debit", "605.00"}, {"13000", "Credit", "605.00"}});
  book("C", 4, "INKOOP", 4, 2024, {{"40000", "Debit", "400.00"}, {"16000", "Credit", "400.00"}});
  book("C", 5, "BANK", 5, 2024, {{"43100", "Debit", "250.00"}, {"11000", "Credit", "250.00"}});
  book("C", 6, "BANK", 6, 2024, {{"49000", "Debit", "10.00"}, {"11000", "Credit", "10.00"}});

  // Result 1000.00 - 400.00 - 250.00 - 10.00 = 340.00. Assets: bank 10345.00, debtors 605.00.
  // Liabilities: equity 10000.00, VAT 210.00, creditors 400.00, and the result.
  const auto liabilities = [](const json& doc) {
    // Keeps the sections with an amount in either year, so the template's many or few empty
    // sections play no part. The comparison is with the text "0", which is how a total without any
    // amounts is written; amounts that cancel out would show as "0.00" and stay in the list.
    std::vector<std::string> out;
    for (const auto& s : doc["balance"]["liabilities"]["sections"])
      if (s["current_total"] != "0" || s["previous_total"] != "0")
        out.push_back(s["label"].get<std::string>() + " " + s["current_total"].get<std::string>() +
                      " " + s["previous_total"].get<std::string>());
    return out;
  };
  // Lists account, description, current and previous amount for the lines of the equity section
  // that are not empty in both years, which shows on which account the result has landed.
  const auto equity_lines = [](const json& doc) {
    std::vector<std::string> out;
    for (const auto& s : doc["balance"]["liabilities"]["sections"])
      if (s["label"] == "Eigen vermogen")
        for (const auto& a : s["accounts"])
          if (a["current"] != "0" || a["previous"] != "0")
            out.push_back(a["account_id"].get<std::string>() + " " +
                          a["description"].get<std::string>() + " " +
                          a["current"].get<std::string>() + " " + a["previous"].get<std::string>());
    return out;
  };
  // Used for both destinations of the result, since moving it within the liabilities may not
  // change a total. The sides are 10345.00 + 605.00 and 10000.00 + 340.00 + 400.00 + 210.00, both
  // 10950.00.
  const std::string balanced_2024 =
      R"({"assets_current":"10950.00","liabilities_current":"10950.00","assets_previous":"0",)"
      R"("liabilities_previous":"0","diff_current":"0.00","diff_previous":"0",)"
      R"("balanced_current":true,"balanced_previous":true})";

  // Kept as a whole, because the report after the close is compared with it.
  json before_apart = document("company_id=C&fiscal_year=2024");
  EXPECT_EQ(before_apart["profit_loss"]["result_before_tax"]["current"], "340.00");
  EXPECT_EQ(before_apart["balance"]["check"].dump(), balanced_2024);
  EXPECT_EQ(liabilities(before_apart),
            (std::vector<std::string>{"Eigen vermogen 10000.00 0", "Resultaat boekjaar 340.00 0",
                                      "Handelscrediteuren 400.00 0",
                                      "Belastingen en premies sociale verzekeringen 210.00 0"}));
  EXPECT_EQ(equity_lines(before_apart),
            std::vector<std::string>{"20000 Eigen vermogen 10000.00 0"});

  json before_within = document("company_id=C&fiscal_year=2024&post_result_destination=true");
  EXPECT_EQ(before_within["balance"]["check"].dump(), balanced_2024);
  EXPECT_EQ(liabilities(before_within),
            (std::vector<std::string>{"Eigen vermogen 10340.00 0", "Handelscrediteuren 400.00 0",
                                      "Belastingen en premies sociale verzekeringen 210.00 0"}));
  // The result line takes its id and name from account 99998 of this chart. Company A has no such
  // account, and there the line falls back on the description "Resultaat boekjaar".
  EXPECT_EQ(equity_lines(before_within),
            (std::vector<std::string>{"20000 Eigen vermogen 10000.00 0",
                                      "99998 Resultaat lopend jaar 340.00 0"}));

  // The close books 340.00 from 99998 to 99997 ("Resultaat vorige boekjaren"). The year's
  // report stays as it was: its own closing booking is left out.
  auto closed = server_.post("/api/v1/yearend/2024/close?company_id=C", "", admin_);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(json::parse(closed.body)["net_result"], "340.00");
  // If the closing booking counted, the 340.00 would also appear on 99997 in 2024, next to the
  // result computed from the profit and loss.
  EXPECT_EQ(document("company_id=C&fiscal_year=2024"), before_apart);
  EXPECT_EQ(document("company_id=C&fiscal_year=2024&post_result_destination=true"),
            before_within);

  // The next year opens with the result among the earlier years' results; 2024 is its
  // previous year, shown as it was.
  json next = document("company_id=C&fiscal_year=2025");
  EXPECT_EQ(next["balance"]["check"].dump(),
            R"({"assets_current":"10950.00","liabilities_current":"10950.00",)"
            R"("assets_previous":"10950.00","liabilities_previous":"10950.00",)"
            R"("diff_current":"0.00","diff_previous":"0.00",)"
            R"("balanced_current":true,"balanced_previous":true})");
  // Nothing is booked in 2025 yet, so its own result is 0 and the 340.00 is part of equity:
  // 10000.00 + 340.00. In the column for 2024 the same 340.00 still stands apart, next to an
  // equity of 10000.00, so it is counted once in each year.
  EXPECT_EQ(liabilities(next),
            (std::vector<std::string>{"Eigen vermogen 10340.00 10000.00",
                                      "Resultaat boekjaar 0 340.00",
                                      "Handelscrediteuren 400.00 400.00",
                                      "Belastingen en premies sociale verzekeringen 210.00 210.00"}));
  EXPECT_EQ(equity_lines(next),
            (std::vector<std::string>{"20000 Eigen vermogen 10000.00 10000.00",
                                      "99997 Resultaat vorige boekjaren 340.00 0"}));
  json next_within = document("company_id=C&fiscal_year=2025&post_result_destination=true");
  EXPECT_EQ(next_within["balance"]["check"], next["balance"]["check"]);
  // With the result inside the equity, the two years use different accounts for the same 340.00:
  // 99998 for the year in which it was earned and 99997 for the year after.
  EXPECT_EQ(equity_lines(next_within),
            (std::vector<std::string>{"20000 Eigen vermogen 10000.00 10000.00",
                                      "99997 Resultaat vorige boekjaren 340.00 0",
                                      "99998 Resultaat lopend jaar 0 340.00"}));

  // Two accounts with a balance in no section leave the sides equal, but not balanced.
  account("C", "12500", "Tussenrekening", "Balance");
  // These accounts are created after the automatic assignment, which is why no section has them.
  account("C", "12600", "Tussenrekening", "Balance");
  book("C", 7, "MEMO", 2, 2025, {{"12500", "Debit", "400.00"}, {"12600", "Credit", "400.00"}});
  json unmapped = document("company_id=C&fiscal_year=2025");
  // The debit and credit of 400.00 cancel, so a check on the difference alone would miss them. The
  // booking is in 2025, and the flag for 2024 stays true.
  EXPECT_EQ(unmapped["balance"]["check"]["diff_current"], "0.00");
  EXPECT_EQ(unmapped["balance"]["check"]["balanced_current"], false);
  EXPECT_EQ(unmapped["balance"]["check"]["balanced_previous"], true);
}

TEST_F(AnnualReportDocument, BuildTimeIsTheLocalClockWithItsOffset) {
  // Central European time without a zone file: the offset comes from the rule itself.
  std::optional<testing::TimeZone> zone(std::in_place, "CET-1CEST,M3.5.0,M10.5.0/3");
  // 1 March falls before the last Sunday of March, so the rule gives winter time: 13:05:09.250 UTC
  // becomes 14:05:09.250 with offset +01:00. The milliseconds have to survive.
  core::FixedClock clock(core::parse_rfc3339("2025-03-01T13:05:09.250Z").value());
  core::set_clock(&clock);
  auto r = generate("company_id=A&fiscal_year=2024", reader_);
  // The clock is a local object and is known elsewhere by its address, so it must be taken out
  // before this function ends. Clock and time zone are both reset before the ASSERT below, which
  // returns from the test when it fails.
  core::set_clock(nullptr);
  zone.reset();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body).at("generated_at"), "2025-03-01T14:05:09.250+01:00");
}

TEST_F(AnnualReportDocument, CompanyFactsFallBackAndTheQueryIsReadStrictly) {
  // No company_id: company "default"; no texts, no sections, no stakeholders, no assets.
  server_.exec("DELETE FROM settings WHERE key = 'company_size'");
  auto doc = json::parse(generate("fiscal_year=2024", admin_).body);
  EXPECT_EQ(doc.at("company_id"), "default");
  // With the setting deleted for all companies, including "default", the built-in size is what
  // remains.
  EXPECT_EQ(doc.at("company_size"), "klein");
  EXPECT_EQ(doc.at("legal_form"), "");
  EXPECT_EQ(doc.at("texts"), json::object());
  EXPECT_EQ(doc.at("stakeholders"), json::array());
  EXPECT_EQ(doc.at("fixed_assets").dump(), R"({"categories":[],"assets":[]})");
  // Also zero on both sides, but here no account holds a balance outside the sections, so the flag
  // is true, unlike that of company C before its mapping.
  EXPECT_EQ(doc.at("balance").at("check").dump(),
            R"({"assets_current":"0","liabilities_current":"0","assets_previous":"0",)"
            R"("liabilities_previous":"0","diff_current":"0","diff_previous":"0",)"
            R"("balanced_current":true,"balanced_previous":true})");
  EXPECT_EQ(doc.at("profit_loss").at("result_before_tax").dump(),
            R"({"current":"0","previous":"0"})");
  // A part without sections keeps its full shape, with an empty list and totals of "0", so a
  // reader of the document need not test for missing keys.
  EXPECT_EQ(doc.at("profit_loss").at("revenue").dump(),
            R"({"parent":"pl_revenue","sections":[],"total_current":"0","total_previous":"0"})");

  // Company default's size holds for a company without its own.
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', 'company_size', "
               "'groot')");
  // A missing city is written as an empty string and not as null.
  server_.exec("UPDATE companies SET city = NULL WHERE id = 'B'");
  doc = json::parse(generate("company_id=B&fiscal_year=2024", admin_).body);
  EXPECT_EQ(doc.at("company_name"), "Bakkerij B");
  EXPECT_EQ(doc.at("company_city"), "");
  EXPECT_EQ(doc.at("company_size"), "groot");
  EXPECT_EQ(doc.at("previous_year"), 2023);

  // A company id without a row: the id stands for the name.
  doc = json::parse(generate("company_id=Z&fiscal_year=2024", admin_).body);
  // The request is answered and not refused: the admin may ask for a company that does not exist,
  // and its document is built with fallbacks.
  EXPECT_EQ(doc.at("company_name"), "Z");
  EXPECT_EQ(doc.at("company_city"), "");

  struct Refused {
    std::string query;
    std::string part;
  };
  // Each query names company A, which the reader may see, so the 400 comes from reading the query
  // and not from the access check. Booleans are taken as the words true and false alone, and a
  // field given twice is an error, not a choice of the first or last.
  for (const auto& c : std::vector<Refused>{
           {"company_id=A", "fiscal_year"},
           {"company_id=A&fiscal_year=twee", "invalid digit found in string"},
           {"company_id=A&fiscal_year=2024&post_result_destination=1", "not `true` or `false`"},
           {"company_id=A&fiscal_year=2024&exclude_result_accounts=yes", "not `true` or `false`"},
           {"company_id=A&fiscal_year=2024&fiscal_year=2023", "fiscal_year"}}) {
    SCOPED_TRACE(c.query);
    auto r = generate(c.query, reader_);
    // Expectations and not assertions, so one query that is wrongly accepted does not hide the
    // outcome of the others.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find(c.part), std::string::npos) << r.body;
  }
  // The company is the middleware's check: a reader of A cannot read B.
  EXPECT_EQ(generate("company_id=default&fiscal_year=2024", reader_).status, 403);
}

TEST_F(AnnualReportDocument, AmountsRoundPerLineAndTotalsStayExact) {
  for (const auto& [id, description, type] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"4001", "Kantoorartikelen", "ProfitLoss"},
           {"4002", "Porti", "ProfitLoss"},
           {"4003", "Bankkosten", "ProfitLoss"},
           {"4004", "Representatie", "ProfitLoss"},
           {"8001", "Omzet brood", "ProfitLoss"},
           {"1001", "Kas", "Balance"}})
    account("B", id, description, type);
  book("B", 1, "MEM", 1, 2024,
       {{"4001", "Debit", "0.004"},
        {"4002", "Debit", "0.004"},
        {"4003", "Debit", "10.005"},
        {"4004", "Debit", "10.015"},
        {"8001", "Credit", "1000.00"},
        {"8001", "Debit", "200.00"},
        {"1001", "Credit", "1000.00"},
        {"1001", "Debit", "200.00"}});
  book("B", 2, "MEM", 1, 2023, {{"8001", "Credit", "100"}});
  // Given sort order 2 but inserted first, so the document's order shows that sort_order decides
  // and not the id.
  section("B", "pl_expenses", 2, "Kosten", {"4001", "4002"});
  section("B", "pl_expenses", 1, "Overige kosten", {"4003", "4004", "4001"});
  section("B", "pl_revenue", 1, "Omzet", {"8001"});
  section("B", "balance_assets", 1, "Kas", {"1001"});

  auto doc = json::parse(generate("company_id=B&fiscal_year=2024", admin_).body);
  const auto& costs = doc["profit_loss"]["expenses"];
  // Sections by sort_order; each line rounded on its own, each total from the exact amounts.
  EXPECT_EQ(costs["sections"][0]["label"], "Overige kosten");
  // Half a cent goes to the even cent: 10.005 becomes 10.00 and 10.015 on the next line becomes
  // 10.02. Rounding half up would give 10.01 here.
  EXPECT_EQ(costs["sections"][0]["accounts"][0]["current"], "10.00");
  EXPECT_EQ(costs["sections"][0]["accounts"][1]["current"], "10.02");
  EXPECT_EQ(costs["sections"][0]["accounts"][2]["current"], "0.00");
  // The exact sum is 10.005 + 10.015 + 0.004 = 20.024.
  EXPECT_EQ(costs["sections"][0]["current_total"], "20.02");
  EXPECT_EQ(costs["sections"][1]["accounts"][0]["current"], "0.00");
  // Two lines of 0.004 each show as 0.00, but their exact sum 0.008 rounds to 0.01. The total may
  // therefore differ from the sum of the lines as printed.
  EXPECT_EQ(costs["sections"][1]["current_total"], "0.01");
  // 4001 is mapped twice and counts in both sections: 20.024 + 0.008.
  EXPECT_EQ(costs["total_current"], "20.03");
  // Credit-positive revenue 800.00; the same lines on an asset account show -800.00; a year
  // without lines is a zero without sign under either rule.
  const auto& revenue = doc["profit_loss"]["revenue"]["sections"][0]["accounts"][0];
  EXPECT_EQ(revenue["current"], "800.00");
  // Rounding cuts decimals beyond two but adds none: an amount stored as "100" is shown as "100".
  EXPECT_EQ(revenue["previous"], "100");
  EXPECT_EQ(doc["balance"]["assets"]["sections"][0]["accounts"][0]["current"], "-800.00");
  EXPECT_EQ(doc["balance"]["assets"]["sections"][0]["accounts"][0]["previous"], "0");
  // From the exact amounts: 800.00 - 20.032 = 779.968.
  EXPECT_EQ(doc["profit_loss"]["result_before_tax"]["current"], "779.97");

  // A company rule with an empty keyword takes every account out of the profit and loss only.
  server_.exec(
      "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, "
      "target_scope) VALUES ('company', 'B', 'keyword', '', 'pl_all')");
  doc = json::parse(
      generate("company_id=B&fiscal_year=2024&exclude_result_accounts=true", admin_).body);
  // The section stays in the document with an empty account list and totals of "0". Its id is
  // taken from the answer itself, so the comparison covers the other fields and does not depend on
  // the order of the inserts.
  EXPECT_EQ(doc["profit_loss"]["expenses"]["sections"][0].dump(),
            R"({"id":)" + doc["profit_loss"]["expenses"]["sections"][0]["id"].dump() +
                R"(,"label":"Overige kosten","show_detail":true,"calculated":false,)"
                R"("current_total":"0","previous_total":"0","accounts":[]})");
  EXPECT_EQ(doc["profit_loss"]["expenses"]["total_current"], "0");
  EXPECT_EQ(doc["profit_loss"]["revenue"]["total_previous"], "0");
  EXPECT_EQ(doc["profit_loss"]["result_before_tax"].dump(), R"({"current":"0","previous":"0"})");
  // The rule's scope covers the profit and loss, so the asset account keeps its amount even though
  // the empty keyword matches its description too.
  EXPECT_EQ(doc["balance"]["assets"]["total_current"], "-800.00");
}

TEST_F(AnnualReportDocument, ScheduleCategoriesComeInByteOrderAndAveragesAreTruncated) {
  // The rows cover the edges of the calculation: a residual value, a method without depreciation,
  // a sale before the year, lives of 0 and 1 year, a missing category and a disposal date that is
  // no date.
  server_.exec(
      "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
      "purchase_price, depreciation_method, depreciation_years, disposed_date, residual_value) "
      "VALUES "
      "('b-1', 'B', 'Pand', 'gebouwen', '2020-01-01', '250000', 'linear', 10, NULL, '50000'), "
      "('b-2', 'B', 'Oven', 'gebouwen', '2021-05-01', '1234.567', 'none', 5, NULL, '0'), "
      "('b-3', 'B', 'Bestelauto', 'Vervoermiddelen', '2019-01-01', '20000', 'linear', 5, "
      "'2023-06-30', '0'), "
      "('b-4', 'B', 'Kassa', 'Overig', '2024-02-01', '1500.5', 'linear', 0, NULL, '0'), "
      "('b-5', 'B', 'Weegschaal', NULL, '2023-01-01', '0.125', 'linear', 1, 'geen', '0')");
  auto doc = json::parse(generate("company_id=B&fiscal_year=2024", admin_).body);
  std::vector<std::string> names;
  for (const auto& c : doc["fixed_assets"]["categories"]) names.push_back(c["name"]);
  // Capitals come before small letters in byte order, so "gebouwen" is last. "Overig" holds the
  // stored category of that name together with the asset that has no category.
  EXPECT_EQ(names, (std::vector<std::string>{"Overig", "Vervoermiddelen", "gebouwen"}));
  // In Overig the closing cost is 1500.5 + 0.125 = 1500.625, shown as 1500.62, the even cent. The
  // depreciation of the year is 0.005, which rounds to zero and would be "-0.00" if its sign were
  // kept.
  const auto& categories = doc["fixed_assets"]["categories"];
  // Overig: lives 0 and 1 average 0 (no percentage). The 0.125 asset's unreadable disposal
  // date counts as none; 0.12 went in 2023 and the last 0.005 in 2024. Every figure is summed
  // exactly and rounded once: a zero keeps no minus sign.
  EXPECT_EQ(categories[0].dump(),
            R"({"name":"Overig","opening_cost":"0.12","opening_depreciation":"-0.12",)"
            R"("opening_book_value":"0.00","additions":"1500.5","disposals":"0",)"
            R"("depreciation_this_year":"0.00","closing_cost":"1500.62",)"
            R"("closing_depreciation":"-0.12","closing_book_value":"1500.50","depreciation_pct":"0"})");
  // Sold before the year: in no amount column, still in the percentage (life 5 -> 20).
  EXPECT_EQ(categories[1]["opening_cost"], "0");
  EXPECT_EQ(categories[1]["disposals"], "0");
  EXPECT_EQ(categories[1]["closing_cost"], "0");
  // Lives are averaged over the assets of the category, whether or not they are still held, and
  // the percentage is 100 divided by that average.
  EXPECT_EQ(categories[1]["depreciation_pct"], "20");
  // Lives 10 and 5 average 7: 14 percent. 20 000.00 a year on the building (the rounded
  // monthly amount times 12), nothing on the oven.
  EXPECT_EQ(categories[2]["opening_depreciation"], "-80000.00");
  EXPECT_EQ(categories[2]["depreciation_this_year"], "-20000.00");
  // 250000 - 100000 for the building plus the untouched 1234.567 of the oven is 151234.567,
  // rounded once at the end.
  EXPECT_EQ(categories[2]["closing_book_value"], "151234.57");
  // The average (10 + 5) / 2 = 7.5 is cut to 7, and 100 / 7 = 14.28 is cut to 14. Unrounded lives
  // would give 13.
  EXPECT_EQ(categories[2]["depreciation_pct"], "14");
  // Asset rows in the query's order, the stored category and disposal text as they stand.
  const auto& assets = doc["fixed_assets"]["assets"];
  // An ASSERT, because the lines below read up to index 4.
  ASSERT_EQ(assets.size(), 5u);
  EXPECT_EQ(assets[0]["asset_id"], "b-5");
  // The row shows null although its amounts are summed under "Overig"; that name exists in the
  // category list alone.
  EXPECT_EQ(assets[0]["category"], nullptr);
  EXPECT_EQ(assets[0]["disposed_date"], "geen");
  EXPECT_EQ(assets[0]["purchase_price"], "0.12");
  EXPECT_EQ(assets[0]["depreciation_this_year"], "0.00");
  // The whole 0.125 is written off with a life of one year and no residual value. The flag goes by
  // the exact amounts, as the last 0.005 is not visible in the rounded figures.
  EXPECT_EQ(assets[0]["fully_depreciated"], true);
  EXPECT_EQ(assets[1]["asset_id"], "b-4");
  EXPECT_EQ(assets[1]["purchase_price"], "1500.5");
  // A life of 0 years must not lead to a division by zero; the asset keeps its full value and does
  // not count as depreciated.
  EXPECT_EQ(assets[1]["fully_depreciated"], false);
  EXPECT_EQ(assets[4]["asset_id"], "b-2");
  EXPECT_EQ(assets[4]["purchase_price"], "1234.57");
  // The method "none" leaves the book value equal to the purchase price, whatever the life says.
  EXPECT_EQ(assets[4]["book_value_end_of_year"], "1234.57");
}

TEST_F(AnnualReportDocument, AnUnreadableRowFailsTheWholeDocument) {
  // One section is enough, since the update below needs a row of company B to change.
  section("B", "pl_revenue", 1, "Omzet", {"8000"});
  // A flag stored as a word cannot be read as the integer it must be.
  server_.exec("UPDATE annual_report_sections SET show_detail = 'ja' WHERE company_id = 'B'");
  auto r = generate("company_id=B&fiscal_year=2024", admin_);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_NE(r.body.find(R"("error_key":"error.storage")"), std::string::npos) << r.body;
  // The company's name is among the first fields of a document, so its absence shows that no
  // partly built document was sent along with the error.
  EXPECT_EQ(r.body.find("company_name"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace korvanta
