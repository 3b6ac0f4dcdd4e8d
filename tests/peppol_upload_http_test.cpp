// Incoming e-invoices over real HTTP on a real database file: uploads read into booking
// proposals, the accounts of their drafts, and the refusals of the upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "einvoice_fixture.h"
#include "core/decimal.h"
#include "core/xml_reader_forms_test.h"
#include "core/xml_scan.h"
#include "db/settings_store.h"

namespace korvanta {
namespace {

using einvoice_tests::EInvoices;
using einvoice_tests::Part;
using einvoice_tests::read_file;
using einvoice_tests::validators;
namespace fs = std::filesystem;
using nlohmann::json;
using testing::RawResponse;

TEST_F(EInvoices, UploadsOfficialExamples) {
  const fs::path v = validators();
  exec("INSERT INTO relations (company_id, id, name, tax_ident) VALUES "
       "('acme', 'S1', 'Een andere naam', 'GB1232434'), ('acme', 'S2', 'my supplier company n.v.', NULL)");

  // Matched by VAT number, whatever the stored name.
  RawResponse base = upload_file(read_file(v / "peppol-bis-3/examples/base-example.xml"), "base.xml");
  ASSERT_EQ(base.status, 200) << base.body;
  json a = json::parse(base.body);
  EXPECT_EQ(a["filename"], "base.xml");
  EXPECT_EQ(a["document_type"], "invoice");
  EXPECT_EQ(a["extracted"]["invoice_id"], "Snippet1");
  EXPECT_EQ(a["extracted"]["supplier_name"], "SupplierTradingName Ltd.");
  EXPECT_EQ(a["extracted"]["issue_date"], "2017-11-13");
  EXPECT_EQ(a["extracted"]["tax_amount"], "331.25");
  EXPECT_EQ(a["extracted"]["payable_amount"], "1656.25");
  EXPECT_EQ(a["extracted"]["lines"].size(), 2u);
  EXPECT_EQ(a["matched_relation"], (json{{"id", "S1"}, {"name", "Een andere naam"}}));
  EXPECT_TRUE(a["new_relation_suggestion"].is_null());
  const json& lines = a["draft"]["lines"];
  ASSERT_EQ(lines.size(), 5u);  // two lines, the charge, the VAT, the creditor
  EXPECT_EQ(a["draft"]["journal_id_suggestion"], "INKOOP");
  EXPECT_EQ(a["draft"]["description"], "Factuur: SupplierTradingName Ltd. \u2014 Snippet1");
  // The seeded company default supplies the expense account; the other two are the defaults.
  EXPECT_EQ(lines[0]["account_id"], "47990");
  EXPECT_EQ(lines[0]["debit_credit"], "Debit");
  EXPECT_EQ(lines[3], (json{{"line_nr", 4}, {"account_id", "15030"},
                            {"description", "BTW voorbelasting"}, {"amount", "331.25"},
                            {"debit_credit", "Debit"}}));
  EXPECT_EQ(lines[4]["account_id"], "16000");
  EXPECT_EQ(lines[4]["debit_credit"], "Credit");
  EXPECT_EQ(lines[4]["relation_id"], "S1");
  EXPECT_EQ(lines[4]["invoice_ref"], "Snippet1");
  // The company has no 15030 and no purchase code: the draft says which account it lacks.
  EXPECT_EQ(a["draft"]["issues"], json::array({"peppol.draft.issue.vat_input_account_missing:15030"}));
  EXPECT_EQ(a["raw_xml"], read_file(v / "peppol-bis-3/examples/base-example.xml"));
  // Member order as declared.
  EXPECT_LT(base.body.find("\"filename\""), base.body.find("\"document_type\""));
  EXPECT_LT(base.body.find("\"attachments\""), base.body.find("\"draft\""));
  EXPECT_LT(base.body.find("\"draft\""), base.body.find("\"raw_xml\""));

  // A credit note, matched by name without case; the sides swap.
  RawResponse credit = upload_file(read_file(v / "en16931/examples/ubl-tc434-creditnote1.xml"));
  ASSERT_EQ(credit.status, 200) << credit.body;
  json c = json::parse(credit.body);
  EXPECT_EQ(c["document_type"], "credit_note");
  EXPECT_EQ(c["extracted"]["is_credit_note"], true);
  EXPECT_EQ(c["matched_relation"]["id"], "S2");
  const json& cl = c["draft"]["lines"];
  EXPECT_EQ(cl.front()["debit_credit"], "Credit");
  EXPECT_EQ(cl.back()["debit_credit"], "Debit");
  EXPECT_TRUE(std::string(c["draft"]["description"]).starts_with("Creditnota: "));

  // An attachment, unmatched: a suggestion for a new creditor.
  RawResponse attached = upload_file(read_file(v / "en16931/examples/ubl-tc434-example2.xml"));
  ASSERT_EQ(attached.status, 200) << attached.body;
  json t = json::parse(attached.body);
  EXPECT_EQ(t["attachments"], (json::array({{{"filename", "test.pdf"},
                                             {"mime_code", "application/pdf"},
                                             {"data_base64", "VGVzdGluZyBCYXNlNjQgZW5jb2Rpbmc="}}})));
  EXPECT_TRUE(t["matched_relation"].is_null());
  EXPECT_EQ(t["new_relation_suggestion"]["kind"], "creditor");
  EXPECT_TRUE(t["draft"]["lines"].back()["relation_id"].is_null());

  // An envelope around an invoice reads the same invoice.
  std::string doc = read_file(v / "peppol-bis-3/examples/base-example.xml");
  doc = "<Envelope><Header/><Body>" + doc.substr(doc.find("?>") + 2) + "</Body></Envelope>";
  RawResponse wrapped = upload_file(doc);
  ASSERT_EQ(wrapped.status, 200) << wrapped.body;
  EXPECT_EQ(json::parse(wrapped.body)["extracted"]["invoice_id"], "Snippet1");
}

TEST_F(EInvoices, UploadSettingsAndEncoding) {
  ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "default_debit_account", "4000"));
  ASSERT_TRUE(db::set_setting(server_.pool(), "default", "default_creditor_account", "1700"));
  exec("DELETE FROM journals WHERE company_id = 'acme' AND journal_type = 'Purchase'");
  // Latin-1 as declared: the accents arrive intact.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Invoice><ID>F\xE9-1</ID>"
      "<AccountingSupplierParty><Party><PartyName><Name>Caf\xE9 Ren\xE9</Name></PartyName>"
      "</Party></AccountingSupplierParty><TaxTotal><TaxAmount>0</TaxAmount></TaxTotal>"
      "<LegalMonetaryTotal><PayableAmount>10</PayableAmount></LegalMonetaryTotal>"
      "<InvoiceLine><ID>1</ID><LineExtensionAmount>10</LineExtensionAmount></InvoiceLine>"
      "</Invoice>";
  RawResponse r = upload_file(latin1);
  ASSERT_EQ(r.status, 200) << r.body;
  json a = json::parse(r.body);
  EXPECT_EQ(a["extracted"]["supplier_name"], "Caf\u00e9 Ren\u00e9");
  EXPECT_NE(std::string(a["raw_xml"]).find("Caf\u00e9"), std::string::npos);
  EXPECT_EQ(a["draft"]["journal_id_suggestion"], "INK");
  const json& lines = a["draft"]["lines"];
  ASSERT_EQ(lines.size(), 2u);  // no input-VAT line at zero tax
  EXPECT_EQ(lines[0]["account_id"], "4000");
  EXPECT_TRUE(lines[0]["vat_percent"].is_null());
  EXPECT_EQ(lines[1]["line_nr"], 2);
  EXPECT_EQ(lines[1]["account_id"], "1700");
  EXPECT_EQ(a["new_relation_suggestion"],
            (json{{"name", "Caf\u00e9 Ren\u00e9"}, {"vat_number", nullptr},
                  {"coc_number", nullptr}, {"kind", "creditor"}}));

  // Undeclared, broken UTF-8 becomes U+FFFD.
  std::string broken = latin1;
  broken.erase(0, broken.find("?>") + 2);
  RawResponse b = upload_file(broken);
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(json::parse(b.body)["extracted"]["supplier_name"], "Caf\uFFFD Ren\uFFFD");
}

// The input VAT goes on the setting's account where the company has it, else on the claim
// account of its purchase code of the invoice's rate; without either the draft names the
// account it lacks.
TEST_F(EInvoices, UploadInputVatAccount) {
  auto doc = [](const std::vector<std::string>& rates) {
    std::string lines;
    for (std::size_t i = 0; i < rates.size(); ++i)
      lines += "<InvoiceLine><ID>" + std::to_string(i + 1) +
               "</ID><LineExtensionAmount>100</LineExtensionAmount><Item><Name>x</Name>"
               "<ClassifiedTaxCategory><ID>S</ID><Percent>" + rates[i] +
               "</Percent></ClassifiedTaxCategory></Item></InvoiceLine>";
    return "<Invoice><ID>F-1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name>"
           "</PartyName></Party></AccountingSupplierParty><TaxTotal><TaxAmount>30</TaxAmount>"
           "</TaxTotal><LegalMonetaryTotal><PayableAmount>" + std::to_string(100 * rates.size() + 30) +
           "</PayableAmount></LegalMonetaryTotal>" + lines + "</Invoice>";
  };
  for (const auto& id : {"1500", "1510", "1520"})
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
         "VALUES ('acme', ?1, ?1, 'Balance')",
         {id});
  // A reverse-charge code of 21 % claims on 1520 too, but a code that only claims comes first;
  // the 6 % code's claim account is not one of the company's.
  exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
       "to_claim_account_id) VALUES ('acme', 'A21', 'verlegd', '21', '1620', '1520'), "
       "('acme', 'I21', 'inkoop hoog', '21', NULL, '1500'), "
       "('acme', 'I9', 'inkoop laag', '9', NULL, '1510'), "
       "('acme', 'I6', 'inkoop oud', '6', NULL, '1590')");
  const std::string missing = "peppol.draft.issue.vat_input_account_missing:";
  struct Case {
    std::string setting;  // empty: none
    std::vector<std::string> rates;
    std::string account, issue;
  };
  const Case cases[] = {
      {"", {"21"}, "1500", ""},
      {"", {"21.00", "21"}, "1500", ""},
      {"1510", {"21"}, "1510", ""},
      {"", {"21", "9"}, "15030", missing + "15030"},
      {"", {"6"}, "15030", missing + "15030"},
      {"", {}, "15030", missing + "15030"},
      {"4999", {"21"}, "1500", ""},
      {"4999", {"12"}, "4999", missing + "4999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " " + std::to_string(c.rates.size()));
    if (c.setting.empty()) exec("DELETE FROM settings WHERE company_id = 'acme' AND key = 'default_vat_input_account'");
    else ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "default_vat_input_account", c.setting));
    RawResponse r = upload_file(doc(c.rates));
    ASSERT_EQ(r.status, 200) << r.body;
    const json draft = json::parse(r.body)["draft"];
    const json& vat_line = draft["lines"][c.rates.size()];
    EXPECT_EQ(vat_line["description"], "BTW voorbelasting");
    EXPECT_EQ(vat_line["account_id"], c.account);
    EXPECT_EQ(draft["issues"], c.issue.empty() ? json::array() : json::array({c.issue}));
  }
  // Two rates whose codes claim on one account go there; with 15030 in the chart the setting's
  // default holds.
  exec("UPDATE vat_codes SET to_claim_account_id = '1500' WHERE company_id = 'acme' AND id = 'I9'");
  exec("DELETE FROM settings WHERE company_id = 'acme' AND key = 'default_vat_input_account'");
  json two = json::parse(upload_file(doc({"21", "9"})).body)["draft"];
  EXPECT_EQ(two["lines"][2]["account_id"], "1500");
  EXPECT_EQ(two["issues"], json::array());
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
       "VALUES ('acme', '15030', '15030', 'Balance')");
  json own = json::parse(upload_file(doc({"21"})).body)["draft"];
  EXPECT_EQ(own["lines"][1]["account_id"], "15030");
  EXPECT_EQ(own["issues"], json::array());
}

// An allowance or charge of the whole invoice is a line of its own on the expense account (an
// allowance on the creditor's side), so that the draft balances as the invoice does; what the
// draft does not book (a prepaid amount) is named as the difference the creditor line leaves.
TEST_F(EInvoices, UploadAllowancesAndCharges) {
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
       "VALUES ('acme', '15030', '15030', 'Balance')");
  exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES "
       "('acme', 'r1a_revenue', '8000'), ('acme', 'r1a_vat', '1600'), "
       "('acme', 'r1b_revenue', '8100'), ('acme', 'r1b_vat', '1610')");
  // The server's own invoice of a sale of 1 000 at 21 % and 400 at 9 % with a discount of 100.
  const RawResponse own = invoice(
      book("VK", "korting", {{"8000", "1000", "Credit"}, {"8000", "100", "Debit"},
                             {"1600", "189", "Credit"}, {"8100", "400", "Credit"},
                             {"1610", "36", "Credit"}, {"1300", "1525", "Debit", "R1"}}),
      keeper_);
  ASSERT_EQ(own.status, 200) << own.body;
  auto doc = [](const std::string& root, const std::string& inner, const std::string& tax,
                const std::string& totals) {
    const std::string line = root == "CreditNote" ? "CreditNoteLine" : "InvoiceLine";
    return "<" + root + "><ID>F-1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name>"
           "</PartyName></Party></AccountingSupplierParty>" + inner +
           "<TaxTotal><TaxAmount>" + tax + "</TaxAmount></TaxTotal><LegalMonetaryTotal>" + totals +
           "</LegalMonetaryTotal><" + line + "><ID>1</ID><LineExtensionAmount>100</LineExtensionAmount>"
           // Already in the line's amount: not booked again.
           "<AllowanceCharge><ChargeIndicator>false</ChargeIndicator><Amount>5</Amount></AllowanceCharge>"
           "<Item><Name>x</Name><ClassifiedTaxCategory><Percent>21</Percent></ClassifiedTaxCategory>"
           "</Item><Price><PriceAmount>105</PriceAmount><AllowanceCharge><ChargeIndicator>false"
           "</ChargeIndicator><Amount>5</Amount></AllowanceCharge></Price></" + line + "></" + root + ">";
  };
  const std::string freight =
      "<AllowanceCharge><ChargeIndicator>true</ChargeIndicator><Amount>10</Amount>"
      "<TaxCategory><ID>S</ID><Percent>21</Percent></TaxCategory></AllowanceCharge>";
  const std::string discount =
      "<AllowanceCharge><ChargeIndicator>0</ChargeIndicator><AllowanceChargeReason>Bonus"
      "</AllowanceChargeReason><Amount>20.00</Amount><TaxCategory><ID>S</ID><Percent>21</Percent>"
      "</TaxCategory></AllowanceCharge>";
  const fs::path v = validators();
  struct Case {
    std::string name, xml;
    std::vector<std::string> extra;  // the allowance and charge lines: description amount side rate
    std::string mismatch;            // the difference named, empty: none
  };
  const Case cases[] = {
      {"own discount invoice", own.body, {"Korting 100.00 Credit 21.00"}, ""},
      {"charge", doc("Invoice", freight, "23.10", "<PayableAmount>133.10</PayableAmount>"),
       {"Toeslag 10 Debit 21"}, ""},
      {"charge and allowance on a credit note",
       doc("CreditNote", freight + discount, "18.90", "<PayableAmount>108.90</PayableAmount>"),
       {"Toeslag 10 Credit 21", "Bonus 20.00 Debit 21"}, ""},
      {"prepaid",
       doc("Invoice", discount, "16.80",
           "<PrepaidAmount>50</PrepaidAmount><PayableAmount>46.80</PayableAmount>"),
       {"Bonus 20.00 Credit 21"}, "-50.00"},
      {"base example", read_file(v / "peppol-bis-3/examples/base-example.xml"),
       {"Insurance 25 Debit 25.0"}, ""},
      {"base credit note", read_file(v / "peppol-bis-3/examples/base-creditnote-correction.xml"),
       {"Insurance 25 Credit 25.0"}, ""},
      {"allowance example", read_file(v / "peppol-bis-3/examples/Allowance-example.xml"),
       {"Cleaning 200 Debit 25", "Discount 200 Credit 25"}, "-1000.00"},
      {"category Z", read_file(v / "peppol-bis-3/examples/vat-category-Z.xml"), {}, ""},
      {"tc434 example 1", read_file(v / "en16931/examples/ubl-tc434-example1.xml"), {}, ""},
      {"tc434 example 2", read_file(v / "en16931/examples/ubl-tc434-example2.xml"),
       {"Promotion discount 100.00 Credit 25", "Freight 100.00 Debit 25"}, "-1000.00"},
      {"tc434 example 5", read_file(v / "en16931/examples/ubl-tc434-example5.xml"),
       {"Loyal customer 150.00 Credit 25", "Packaging 150.00 Debit 25"}, "-2337.50"},
      {"tc434 credit note", read_file(v / "en16931/examples/ubl-tc434-creditnote1.xml"), {}, ""},
  };
  auto dec = [](const json& text) { return *core::Decimal::parse(std::string(text)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawResponse r = upload_file(c.xml);
    ASSERT_EQ(r.status, 200) << r.body;
    const json a = json::parse(r.body);
    const json& lines = a["draft"]["lines"];
    const std::size_t invoice_lines = a["extracted"]["lines"].size();
    ASSERT_GE(lines.size(), invoice_lines + c.extra.size() + 1);
    std::vector<std::string> extra;
    for (std::size_t i = invoice_lines; i < invoice_lines + c.extra.size(); ++i) {
      EXPECT_EQ(lines[i]["account_id"], lines[0]["account_id"]);
      std::string text;
      for (const char* member : {"description", "amount", "debit_credit", "vat_percent"}) {
        const json m = lines[i].value(member, json());
        text += (text.empty() ? "" : " ") + (m.is_string() ? m.get<std::string>() : m.dump());
      }
      extra.push_back(text);
    }
    EXPECT_EQ(extra, c.extra);
    // What the creditor's side holds beyond the other side.
    const std::string creditor_side = lines.back()["debit_credit"];
    core::Decimal rest{0};
    for (const auto& l : lines) rest += l["debit_credit"] == creditor_side ? dec(l["amount"]) : -dec(l["amount"]);
    if (c.mismatch.empty()) {
      EXPECT_TRUE(rest.is_zero()) << rest.to_string();
      EXPECT_EQ(a["draft"]["issues"], json::array());
    } else {
      EXPECT_EQ(rest, dec(json(c.mismatch)));
      EXPECT_EQ(a["draft"]["issues"],
                json::array({"peppol.draft.issue.totals_mismatch:" + c.mismatch}));
    }
  }
}

TEST_F(EInvoices, UploadRefusals) {
  const std::string minimal =
      "<Invoice><ID>1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName>"
      "</Party></AccountingSupplierParty></Invoice>";
  std::string attributes, defaults;
  for (int i = 0; attributes.size() < 1'000'000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  for (int i = 0; defaults.size() < 1'000'000; ++i) defaults += " a" + std::to_string(i) + " CDATA \"v\"";
  // The invoice with `inside` after its ID.
  auto around = [&](const std::string& inside) {
    std::string doc = minimal;
    return doc.insert(std::string_view("<Invoice><ID>1</ID>").size(), inside);
  };
  const std::size_t mib = std::size_t{1} << 20;
  const std::size_t namespaces = core::kMaxXmlNamespacesInScope;
  struct Case {
    std::vector<Part> parts;
    int status;
    std::string key, error;
  };
  const Case cases[] = {
      {{{"document", "a.xml", minimal}}, 400, "error.peppol.no_file", "error.peppol.no_file"},
      {{{"file", "a.xml", ""}}, 400, "error.peppol.parse", ""},
      {{{"file", "a.xml", "<Invoice><ID>1</ID></Invoice>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|Ontbrekend veld: AccountingSupplierParty/Party/PartyName"},
      {{{"file", "a.xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><Invoice/>"}}, 400, "error.peppol.parse", ""},
      // First bytes libxml2 would decode as UTF-16: "<?" ahead of a quote that would hide 1 MB
      // of attributes from the check, a byte-order mark ahead of attribute-list defaults.
      {{{"file", "a.xml", std::string("\x3C\x00\x3F\x00", 4) + "pi '?><Invoice" + attributes + "/>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlForeignOpeningRefusal)},
      {{{"file", "a.xml", std::string("\xFF\xFE\x3C\x00", 4) + "!DOCTYPE Invoice [<!ATTLIST Invoice" +
                              defaults + ">]><Invoice/>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlForeignOpeningRefusal)},
      {{{"file", "a.xml", "<Invoice>" + std::string(1, '\0') + minimal.substr(9)}}, 400,
       "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlNulByteRefusal)},
      // Nested tags of 250 namespace declarations each ahead of 1 MiB of elements of the
      // outermost prefix, each of which libxml2 would look up through all of them; one below
      // the bound in scope, and siblings each declaring the bound's worth again, are read.
      {{{"file", "a.xml", around(core::testing::nested_namespaces(64, 64 * 250, mib))}}, 400,
       "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::testing::kNamespacesInScope)},
      {{{"file", "a.xml", around(core::testing::nested_namespaces(5, namespaces - 1, mib))}}, 200,
       "", ""},
      {{{"file", "a.xml", around(core::testing::sibling_namespaces(200, namespaces))}}, 200, "",
       ""},
  };
  for (const auto& c : cases) {
    RawResponse r = upload(c.parts, keeper_);
    EXPECT_EQ(r.status, c.status) << r.body;
    const json e = json::parse(r.body);
    EXPECT_EQ(e.value("error_key", ""), c.key) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(e.value("error", ""), c.error);
    }
  }
  // An invoice followed by more than 1 MiB of white space is read: white space outside the
  // root element is never lifted as a long text.
  std::string blank;
  while (blank.size() < (1u << 20) + 100'000) blank += "\n ";
  RawResponse spaced = upload({{"file", "a.xml", minimal + blank}}, keeper_);
  EXPECT_EQ(spaced.status, 200) << spaced.body.substr(0, 300);

  // Two file parts: the last one counts, its missing file name too.
  RawResponse two = upload({{"file", "first.xml", "junk"}, {"file", std::nullopt, minimal}}, keeper_);
  ASSERT_EQ(two.status, 200) << two.body;
  EXPECT_TRUE(json::parse(two.body)["filename"].is_null());

  // Not a form.
  EXPECT_EQ(server_.request("POST", "/api/v1/peppol/upload?company_id=acme", keeper_, minimal,
                            "application/xml").status,
            400);
  // A client may not read the company's incoming invoices, and is not counted for trying.
  RawResponse client = upload({{"file", "a.xml", minimal}}, client_);
  EXPECT_EQ(json::parse(client.body).value("error_key", ""), "error.permission_denied");
  // 25 MiB is taken (and read: it is no XML), a byte more is not.
  RawResponse at = upload({{"file", "big.xml", std::string(25 * 1024 * 1024, 'x')}}, keeper_);
  EXPECT_EQ(json::parse(at.body).value("error_key", ""), "error.peppol.parse");
  RawResponse big = upload({{"file", "big.xml", std::string(25 * 1024 * 1024 + 1, 'x')}}, keeper_);
  EXPECT_EQ(big.status, 413);
}

TEST_F(EInvoices, UploadRateLimit) {
  const std::string minimal =
      "<Invoice><ID>1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName>"
      "</Party></AccountingSupplierParty></Invoice>";
  // Refusals of the guard are not counted.
  for (int i = 0; i < 3; ++i) upload({{"file", "a.xml", minimal}}, client_);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(upload({{"file", "a.xml", minimal}}, keeper_).status, 200) << i;
  RawResponse limited = upload({{"file", "a.xml", minimal}}, keeper_);
  EXPECT_EQ(limited.status, 429);
  const json e = json::parse(limited.body);
  EXPECT_EQ(e["error_key"], "error.rate_limited");
  EXPECT_EQ(e["error"], "error.peppol.rate_limited");
}

}  // namespace
}  // namespace korvanta
