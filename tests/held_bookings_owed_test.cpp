// What is owed, walked through over real HTTP on a real database file as a new office would:
// purchases and sales held for a second pair of eyes, one rejected, a corrected one approved.
// At each step the open items, their summary and the bank inbox's proposals hold exactly what
// the ledger's posted lines leave open; a held or rejected booking is owed by nobody.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fixed_clock_walk.h"

namespace korvanta {
namespace {

const std::string kSupplierIban = "NL91ABNA0417164300";
const std::string kCustomerIban = "NL39RABO0300065264";

class HeldBookingsOwed : public testing::FixedClockWalk {
 protected:
  HeldBookingsOwed() : FixedClockWalk("2026-03-02") {}

  // Petra's booking on 2 March; each line "account side amount [relation invoice]".
  std::int64_t book(const std::string& journal, const std::vector<std::string>& lines) {
    json body = {{"company_id", "tuin"}, {"id", 0},          {"journal_id", journal},
                 {"description", journal}, {"fiscal_year", 2026}, {"period_number", 3},
                 {"date", "2026-03-02"},  {"lines", json::array()}};
    for (const std::string& spec : lines) {
      std::istringstream in(spec);
      std::string account, side, amount, relation, invoice;
      in >> account >> side >> amount >> relation >> invoice;
      json line = {{"line_nr", body["lines"].size() + 1}, {"account_id", account},
                   {"effective_date", "2026-03-02"},     {"description", journal},
                   {"amount", amount}, {"debit_credit", side == "D" ? "Debit" : "Credit"}};
      if (!relation.empty()) line["relation_id"] = relation;
      if (!invoice.empty()) line["invoice_ref"] = invoice;
      body["lines"].push_back(line);
    }
    const json answer = ok("POST", "/api/v1/journals/book?company_id=tuin&force=true", body, "petra");
    EXPECT_NE(last_.body.find(R"("approval":{"count":1,"hard_locked":true})"), std::string::npos)
        << last_.body;
    return answer.value("id", std::int64_t{0});
  }
  // Joost decides the request that holds the booking.
  void decide(std::int64_t booking, const std::string& decision) {
    const json pending = ok("GET", "/api/v1/approvals/pending?company_id=tuin", nullptr, "joost");
    for (const auto& item : pending["items"])
      if (item.value("transaction_id", std::int64_t{0}) == booking) {
        ok("POST", "/api/v1/approvals/decide?company_id=tuin",
           {{"company_id", "tuin"}, {"id", item["id"]}, {"decision", decision}}, "joost");
        return;
      }
    ADD_FAILURE() << "no pending request for booking " << booking << ": " << pending.dump();
  }

  // "account relation invoice open" of every invoice the posted lines leave open, and the open
  // total per relation, as the ledger gives them.
  std::vector<std::string> ledger_items(std::map<std::string, std::string>& totals) {
    const std::string open =
        "SELECT tl.account_id AS account, tl.relation_id AS relation, tl.invoice_ref AS ref, "
        "abs(SUM(CASE tl.debit_credit WHEN 'Debit' THEN CAST(tl.amount AS REAL) ELSE "
        "-CAST(tl.amount AS REAL) END)) AS open FROM transaction_lines tl JOIN transactions t ON "
        "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'tuin' "
        "AND t.is_posted = 1 AND tl.invoice_ref IS NOT NULL AND (tl.account_id LIKE '13%' OR "
        "tl.account_id LIKE '16%') GROUP BY 1, 2, 3 HAVING open >= 0.005";
    std::vector<std::string> out;
    const auto items = server_->pool().fetch_all(
        "SELECT account, relation, ref, printf('%.2f', open) FROM (" + open + ") ORDER BY 1, 2, 3");
    for (const auto& r : *items)
      out.push_back(*r.text(0) + " " + *r.text(1) + " " + *r.text(2) + " " + *r.text(3));
    const auto sums = server_->pool().fetch_all(
        "SELECT relation, printf('%.2f', SUM(open)) FROM (" + open + ") GROUP BY 1");
    for (const auto& r : *sums) totals[*r.text(0)] = *r.text(1);
    return out;
  }
  // The same from the open items, both kinds, and their summaries.
  std::vector<std::string> listed_items(std::map<std::string, std::string>& totals) {
    std::vector<std::string> out;
    for (const std::string kind : {"debtor", "creditor"}) {
      const json items =
          ok("GET", "/api/v1/bank/open-items?company_id=tuin&kind=" + kind, nullptr, "petra");
      for (const auto& i : items["items"])
        out.push_back(i.value("account_id", "") + " " + i.value("relation_id", "") + " " +
                      i.value("invoice_ref", "") + " " + i.value("open_amount", ""));
      const json summary =
          ok("GET", "/api/v1/bank/open-items/summary?company_id=tuin&kind=" + kind, nullptr, "petra");
      for (const auto& s : summary["items"])
        totals[s.value("relation_id", "")] = s.value("total_open", "");
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A statement paying every invoice the walk names; each line's proposed invoice, as the inbox
  // shows it ("-" for none), by the invoice its text names.
  std::map<std::string, std::string> proposals(int step) {
    const std::string tag = " stap " + std::to_string(step);
    std::string csv = "datum,bedrag,omschrijving,naam,iban\n";
    csv += "2026-03-02,-363.00,Factuur INK-1" + tag + ",Kwekerij,NL91ABNA0417164300\n";
    csv += "2026-03-02,-8000.00,Factuur INK-2" + tag + ",Kwekerij,NL91ABNA0417164300\n";
    csv += "2026-03-02,5000.00,Factuur VF-1" + tag + ",Hovenier,NL39RABO0300065264\n";
    const std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"maart.csv\"\r\n\r\n" +
        csv + "\r\n--b--\r\n";
    ok("POST", "/api/v1/bank/parse?company_id=tuin", form, "petra", "multipart/form-data; boundary=b");
    std::map<std::string, std::string> out;
    const json inbox = ok("GET", "/api/v1/bank/staging?company_id=tuin", nullptr, "petra");
    for (const auto& line : inbox["items"]) {
      const std::string text = line.value("description", "");
      if (!text.ends_with(tag)) continue;
      const json& ref = line["suggested_invoice_ref"];
      out[text.substr(8, text.size() - 8 - tag.size())] = ref.is_string() ? ref.get<std::string>() : "-";
    }
    return out;
  }
  // What the ledger leaves open is what the open items, the summary and the inbox name.
  void owed_as_posted(int step, const std::vector<std::string>& want) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::map<std::string, std::string> ledger_totals, listed_totals;
    const std::vector<std::string> ledger = ledger_items(ledger_totals);
    EXPECT_EQ(ledger, want);
    EXPECT_EQ(listed_items(listed_totals), ledger);
    EXPECT_EQ(listed_totals, ledger_totals);
    std::map<std::string, std::string> proposed{{"INK-1", "-"}, {"INK-2", "-"}, {"VF-1", "-"}};
    for (const std::string& item : ledger) {
      const std::string ref = item.substr(item.find(' ', 6) + 1);
      proposed[ref.substr(0, ref.find(' '))] = ref.substr(0, ref.find(' '));
    }
    EXPECT_EQ(proposals(step), proposed);
  }
};

TEST_F(HeldBookingsOwed, AHeldOrRejectedBookingIsOwedByNobody) {
  // The administrator makes the company and two accountants; Petra books, Joost approves
  // purchases and sales (README, First steps and Approvals).
  const std::string bookkeepers = office("tuin", "Groen Hoveniers");
  ASSERT_FALSE(HasFailure());
  ok("POST", "/api/v1/coa-templates/apply?company_id=tuin",
     {{"company_id", "tuin"}, {"template_id", "algemeen"}}, "petra");
  for (const std::string journal : {"INKOOP", "VERKOOP"})
    ok("POST", "/api/v1/approvals/rules/create?company_id=tuin",
       {{"company_id", "tuin"}, {"name", journal}, {"trigger", {{"type", "journal"}, {"journal_id", journal}}},
        {"approver_group_id", bookkeepers}, {"mode", "hard"}},
       "petra");
  for (const auto& [id, name, iban] :
       {std::tuple{"lev", "Kwekerij", kSupplierIban}, std::tuple{"klant", "Hovenier", kCustomerIban}})
    ok("POST", "/api/v1/relations?company_id=tuin",
       {{"company_id", "tuin"}, {"id", id}, {"name", name}, {"tax_registration_country", "NL"},
        {"tax_ident", nullptr},
        {"street_address",
         {{"street", "Dorpsstraat 1"}, {"city", "Zwolle"}, {"postal_code", "8011 AA"},
          {"country", "NL"}}},
        {"bank_accounts", {{{"account_nr", iban}, {"bank_id", "RABONL2U"}}}}},
       "petra");

  // A purchase of 363.00 is owed once it is approved, not while it is held.
  const std::int64_t plants = book("INKOOP", {"40000 D 363.00", "16000 C 363.00 lev INK-1"});
  owed_as_posted(1, {});
  decide(plants, "approve");
  owed_as_posted(2, {"16000 lev INK-1 363.00"});

  // A purchase of 8 000.00 booked by mistake is held and rejected: neither the open items nor
  // a bank payment of 8 000.00 naming it name it, before or after.
  const std::int64_t wrong = book("INKOOP", {"40000 D 8000.00", "16000 C 8000.00 lev INK-2"});
  owed_as_posted(3, {"16000 lev INK-1 363.00"});
  decide(wrong, "reject");
  owed_as_posted(4, {"16000 lev INK-1 363.00"});
  EXPECT_EQ(proposals(5).at("INK-2"), "-");

  // A sale of 5 000.00 waiting for approval is owed by the customer only once approved.
  const std::int64_t sale = book("VERKOOP", {"13000 D 5000.00 klant VF-1", "80000 C 5000.00"});
  owed_as_posted(6, {"16000 lev INK-1 363.00"});

  // The corrected purchase under the same reference, 800.00, approved: 800.00 is owed, not the
  // rejected amount with it.
  const std::int64_t corrected = book("INKOOP", {"40000 D 800.00", "16000 C 800.00 lev INK-2"});
  owed_as_posted(7, {"16000 lev INK-1 363.00"});
  decide(corrected, "approve");
  owed_as_posted(8, {"16000 lev INK-1 363.00", "16000 lev INK-2 800.00"});
  decide(sale, "approve");
  owed_as_posted(9, {"13000 klant VF-1 5000.00", "16000 lev INK-1 363.00",
                     "16000 lev INK-2 800.00"});
}

}  // namespace
}  // namespace korvanta
