/*
 * Runs the bank-line matcher over small tables of statement lines and compares what it proposes
 * with the expected text. Helpers build entries and rules from literals, and outcome() flattens a
 * matched entry into one string, so that a case is an input, a result and a sentence saying why.
 * The first and third tests go through Matcher::match with both passes, while others call a single
 * pass, the pattern function or the template reader directly. Matching works in place, so the
 * table tests hand the matcher a fresh copy in a list of one.
 */
#include "bank/matcher.h"

#include <gtest/gtest.h>

#include "bank/repository.h"
#include "core/text.h"

namespace korvanta::bank {
namespace matcher_cases {

// The parse result is dereferenced unchecked, so s must be a literal that parses as a decimal.
core::Decimal dec(const char* s) { return *core::Decimal::parse(s); }

BankEntry entry(const char* amount, CreditDebit side, std::optional<std::string> iban,
                std::optional<std::string> name, std::string description = "") {
  BankEntry e;
  e.amount = dec(amount);
  e.credit_debit = side;
  e.counterparty_iban = std::move(iban);
  e.counterparty_name = std::move(name);
  e.description = std::move(description);
  return e;
}

// The rule carries no condition of its own; the tests add the patterns, bounds or direction they
// need. What they leave alone keeps the struct's defaults: direction "any", mode "like" and
// confidence 0.95, which is where the 0.95 of the rule cases comes from.
MatchRule rule(std::string id, std::string account) {
  MatchRule r;
  r.id = r.name = std::move(id);
  r.target_account_id = std::move(account);
  return r;
}

// "account relation confidence invoice reason" of one entry after both passes.
std::string outcome(const BankEntry& e) {
  // std::to_string rounds to six decimals before the text is cut to four characters, so 0.95f,
  // stored slightly below 0.95, still reads "0.95". An absent field reads "-".
  return e.matched_account_id.value_or("-") + " " + e.matched_relation_id.value_or("-") + " " +
         std::to_string(e.match_confidence).substr(0, 4) + " " +
         e.matched_invoice_ref.value_or("-") + " " + e.match_open_item_reason.value_or("-");
}

TEST(Matcher, PrecedenceOfRulesRelationsTemplatesAndFallback) {
  // R-EMPTY guards against a substring trap: an empty name is found in any text, so without a
  // check for it the payer "Zzz" would get this relation.
  const std::vector<RelationCandidate> relations = {
      {"R-BOS", "Bos", {"NL11BOS"}}, {"R-EMPTY", "", {}}, {"R-KPN", "KPN B.V.", {"NL22KPN"}}};
  auto with_relation = rule("with-rel", "4000");
  with_relation.target_relation_id = "R-RULE";
  with_relation.description_pattern = "%abonnement%";
  auto min100 = rule("min100", "4100");
  // With both bounds at 100 the rule takes exactly that amount: 100.00 fits, 100.01 does not.
  min100.amount_min = dec("100");
  min100.amount_max = dec("100");
  auto regex = rule("regex", "4200");
  regex.match_mode = "regex";
  regex.counterparty_iban_pattern = "^nl\\d{2}rabo";
  // The pattern does not compile. It stands before min100 in the list, so the cases that end on
  // 4100 or 4200 also show that a broken rule neither matches nor stops the rules after it.
  auto broken = rule("broken", "4300");
  broken.match_mode = "regex";
  broken.counterparty_name_pattern = "([unclosed";
  auto debit_only = rule("debit", "4400");
  // In "like" mode a pattern without % must equal the whole name, here ignoring case, so "SHOP"
  // fits "Shop".
  debit_only.direction = "debit";
  debit_only.counterparty_name_pattern = "Shop";
  const std::vector<MatchRule> rules = {with_relation, broken, min100, regex, debit_only};
  // "Bosch Installatie" holds both "Bos" and "bosch". The template replaces the account 4100 that
  // min100 gave with 7000, yet R-BOS, found by name, stays and R-TPL is not taken.
  const std::vector<TemplateMatchRule> templates = {{"7000", "bosch", std::nullopt, "R-TPL"}};

  struct Case {
    const char* what;
    BankEntry e;
    std::string result;
  } cases[] = {
      {"a rule with a relation, the IBAN of another relation wins, confidence stays",
       entry("10", CreditDebit::Debit, "NL22KPN", "x", "Abonnement mei"),
       "4000 R-KPN 0.95 - -"},
      {"a rule without relation, then a name match: 0.6",
       entry("100.00", CreditDebit::Credit, std::nullopt, "Bos"), "4100 R-BOS 0.60 - -"},
      {"a name match and a template: the template's account, 0.7",
       entry("100.00", CreditDebit::Credit, std::nullopt, "Bosch Installatie"),
       "7000 R-BOS 0.70 - -"},
      {"amount_max 100 does not take 100.01; only the IBAN: fallback by side, 0.9",
       entry("100.01", CreditDebit::Debit, "NL11BOS", std::nullopt), "47990 R-BOS 0.90 - -"},
      {"a regex IBAN rule ignores case", entry("1", CreditDebit::Credit, "NL91RABO0001", std::nullopt),
       "4200 - 0.95 - -"},
      {"nothing matches: fallback of the side, 0.1",
       entry("1", CreditDebit::Credit, "NL00OTHER", "Zzz"), "80002 - 0.10 - -"},
      {"an empty counterparty name matches no relation, not even a nameless one",
       entry("1", CreditDebit::Credit, std::nullopt, ""), "80002 - 0.10 - -"},
      {"a debit-only rule passes a credit line by",
       entry("1", CreditDebit::Credit, std::nullopt, "shop"), "80002 - 0.10 - -"},
      {"a debit-only rule, name equal ignoring case",
       entry("1", CreditDebit::Debit, std::nullopt, "SHOP"), "4400 - 0.95 - -"},
  };
  // The open-item list is empty, so the second pass has nothing to add and the last two columns
  // stay "-" in this test.
  matcher::Matcher m(relations, templates, rules, "47990", "80002", {});
  for (auto& c : cases) {
    std::vector<BankEntry> one{c.e};
    m.match(one);
    EXPECT_EQ(outcome(one[0]), c.result) << c.what;
  }
}

TEST(Matcher, OpenItems) {
  // F-2 and F-3 share relation and amount, so that 50.00 alone cannot decide between them. F-9
  // belongs to another relation and sits on the credit side.
  const std::vector<OpenItem> items = {{"R1", "F-1", dec("121.00"), "1300", true},
                                       {"R1", "F-2", dec("50.00"), "1300", true},
                                       {"R1", "F-3", dec("50.00"), "1300", true},
                                       {"R2", "F-9", dec("10.00"), "1600", false}};
  // The entry looks as if the first pass had already run, with account 1300 and confidence 0.6. A
  // case that expects "1300 ... 0.60" therefore says that the open-item pass left those values
  // alone.
  auto with = [](const char* amount, std::string description, std::optional<std::string> rel) {
    auto e = entry(amount, CreditDebit::Credit, std::nullopt, std::nullopt, std::move(description));
    e.matched_relation_id = std::move(rel);
    e.matched_account_id = "1300";
    e.match_confidence = 0.6f;
    return e;
  };
  // Amounts match when they differ by less than 0.01: 121.005 is 0.005 away from F-1 and is taken,
  // 121.01 is exactly 0.01 away and is not. The number in the description is worth 0.95, an amount
  // match 0.85.
  struct Case {
    const char* what;
    BankEntry e;
    std::string result;
  } cases[] = {
      {"the invoice number in the description", with("1", "Betaling f-1", "R1"),
       "1300 R1 0.95 F-1 Factuur F-1 in omschrijving"},
      {"two numbers in the description: the amount decides", with("121.005", "F-2 en F-3", "R1"),
       "1300 R1 0.85 F-1 Exacte bedrag-match op factuur F-1"},
      {"a difference of exactly 0.01 is no match", with("121.01", "", "R1"), "1300 R1 0.60 - -"},
      {"two items of the amount: choose by hand", with("50.00", "", "R1"),
       "1300 R1 0.60 - Meerdere openstaande posten met bedrag 50.00 \u2014 handmatig kiezen"},
      {"an invoice of another relation does not count", with("1", "F-9", "R1"), "1300 R1 0.60 - -"},
      {"no relation: the one open invoice the description names brings its relation",
       with("10.00", "Betaling F-9", std::nullopt), "1300 R2 0.95 F-9 Factuur F-9 in omschrijving"},
      {"no relation: invoices of two items named, none is chosen",
       with("10.00", "F-1 en F-9", std::nullopt), "1300 - 0.60 - -"},
      {"no relation, no invoice named", with("10.00", "F-8", std::nullopt), "1300 - 0.60 - -"},
      {"no relation: a number within a longer one names no invoice",
       with("10.00", "F-91 en AF-9", std::nullopt), "1300 - 0.60 - -"},
  };
  for (auto& c : cases) {
    std::vector<BankEntry> one{c.e};
    // Only the open-item pass runs here. It keeps an account that is already set: the case that
    // finds F-9 takes over relation R2 but stays on 1300, although the item sits on 1600.
    matcher::match_open_items(one, items);
    EXPECT_EQ(outcome(one[0]), c.result) << c.what;
  }
}

TEST(Matcher, ARelationIsProposedOnItsOpenItemsAccountAndOnlyAFallbackTheCompanyHas) {
  const std::vector<RelationCandidate> relations = {{"R-KLANT", "Klant BV", {"NL11KLANT"}},
                                                    {"R-LEV", "Leverancier", {}},
                                                    {"R-BEIDE", "Beide", {}},
                                                    {"R-NIEUW", "Nieuw", {"NL99NIEUW"}}};
  // R-BEIDE has an item on either side, 10.00 receivable and 20.00 payable. Its cases use 5.00,
  // which equals neither, so no invoice is chosen and the direction of the money alone picks the
  // account.
  const std::vector<OpenItem> items = {{"R-KLANT", "2024-001", dec("121.00"), "13000", true},
                                       {"R-LEV", "INK-7", dec("50.00"), "16000", false},
                                       {"R-BEIDE", "V-1", dec("10.00"), "13000", true},
                                       {"R-BEIDE", "I-1", dec("20.00"), "16000", false}};
  // Bank costs can be booked on a line whose IBAN belongs to a customer. The rule gives the
  // account, the IBAN still gives the relation, and the customer's open items must not move the
  // line to 13000.
  auto costs = rule("kosten", "4610");
  costs.description_pattern = "%bankkosten%";
  struct Case {
    const char* what;
    BankEntry e;
    std::string result;
  } cases[] = {
      {"a customer by IBAN pays its invoice: the receivable",
       entry("121.00", CreditDebit::Credit, "NL11KLANT", std::nullopt, "Factuur 2024-001"),
       "13000 R-KLANT 0.95 2024-001 Factuur 2024-001 in omschrijving"},
      {"a supplier by name, paid its amount: the payable",
       entry("50.00", CreditDebit::Debit, std::nullopt, "Leverancier BV"),
       "16000 R-LEV 0.85 INK-7 Exacte bedrag-match op factuur INK-7"},
      {"an unknown payer names an invoice: its relation and account",
       entry("121.00", CreditDebit::Credit, std::nullopt, "Zzz", "betaling 2024-001"),
       "13000 R-KLANT 0.95 2024-001 Factuur 2024-001 in omschrijving"},
      {"both kinds of items, money in: the receivable",
       entry("5.00", CreditDebit::Credit, std::nullopt, "Beide"), "13000 R-BEIDE 0.60 - -"},
      {"both kinds of items, money out: the payable",
       entry("5.00", CreditDebit::Debit, std::nullopt, "Beide"), "16000 R-BEIDE 0.60 - -"},
      {"a rule's account wins over the relation's items",
       entry("2.00", CreditDebit::Debit, "NL11KLANT", std::nullopt, "Bankkosten"),
       "4610 R-KLANT 0.95 - -"},
      {"a relation without open items, money in, no credit fallback: no account",
       entry("7.00", CreditDebit::Credit, "NL99NIEUW", std::nullopt), "- R-NIEUW 0.90 - -"},
      {"nothing matches, money in, no credit fallback: no proposal",
       entry("7.00", CreditDebit::Credit, std::nullopt, "Zzz"), "- - 0.00 - -"},
      {"nothing matches, money out: the debit fallback",
       entry("7.00", CreditDebit::Debit, std::nullopt, "Zzz"), "47990 - 0.10 - -"},
  };
  // There is a debit fallback but no credit fallback. An incoming line that nothing matches thus
  // stays without account and at confidence 0.00, while an outgoing one gets 47990 at 0.10.
  matcher::Matcher m(relations, {}, {costs}, "47990", std::nullopt, items);
  for (auto& c : cases) {
    std::vector<BankEntry> one{c.e};
    m.match(one);
    EXPECT_EQ(outcome(one[0]), c.result) << c.what;
  }
}

TEST(Matcher, LikePatterns) {
  // Only % is a wildcard: "a_c" does not take "abc", since the underscore stands for itself. The
  // text before and after a % may not share characters, so "ab%ba" needs at least four and rejects
  // "aba". An empty pattern takes any text, and case is ignored beyond ASCII too, as É against é
  // shows.
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"NL%RABO%", "nl91rabo0123", true}, {"NL%RABO%", "DE91RABO", false},
      {"%abonnement%", "Uw ABONNEMENT mei", true}, {"huur", "Huur", true},
      {"huur", "Huur mei", false},        {"%", "", true},
      {"", "anything", true},             {"a_c", "abc", false},
      {"%MEI", "huur mei", true},          {"%ÉÉN%", "nummer één", true},
      {"ab%ba", "aba", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matcher::pattern_matches("like", c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  // The pattern is searched for, not matched against the whole text: "0001" is left over after
  // "RABO" and the result is still true.
  EXPECT_TRUE(matcher::pattern_matches("regex", "^nl\\d{2}rabo", "NL91RABO0001"));
  EXPECT_FALSE(matcher::pattern_matches("regex", "(?=x)", "x"));  // no lookaround in RE2
}

TEST(Matcher, TemplateRowsWithoutAnAccountGiveNoRule) {
  // The first element of the array decides: it must be an object with a non-empty string as
  // account_id. Of a repeated key the last value counts, so "1100" then "4000" gives 4000, and
  // "4000" then null gives nothing. The text must also be complete JSON to its end; a cut-off
  // second row or a stray "x" cancels a good first row.
  struct Case {
    const char* lines;
    bool rule;
  } cases[] = {{R"([{"account_id":"4000"},{"account_id":"1100"}])", true},
               {R"([])", false},
               {R"([{"account_id":""}])", false},
               {R"([{"account_id":12}])", false},
               {R"({"account_id":"4000"})", false},
               {R"(["4000",{"account_id":"4000"}])", false},
               {R"([{"account_id":"1100","account_id":"4000"}])", true},
               {R"([{"account_id":"4000","account_id":null}])", false},
               {R"([{"account_id":"4000"},{"account_id":)", false},
               {R"([{"account_id":"4000"}] x)", false},
               {R"( [{"memo":{"a":[1,2]},"account_id":"4000"},[true]] )", true},
               {"not json", false}};
  for (const auto& c : cases) {
    auto r = storage::template_match_rule(c.lines, "x", std::nullopt, std::nullopt);
    EXPECT_EQ(r.has_value(), c.rule) << c.lines;
    // The rows that give a rule are built so that 4000 is the right answer, with 1100 as the value
    // a wrong choice of row or key would return.
    if (r) {
      EXPECT_EQ(r->account_id, "4000");
    }
  }
}

// Many payers against many relations: the names are then looked up through an index instead of
// a scan; each payer still gets the first relation whose name holds its name or is held by it.
TEST(Matcher, ManyPayersGetTheFirstRelationWhoseNameHoldsTheirs) {
  // One relation in three is the same "Van Dijk En Zn", so the payer "dijk en" fits a hundred of
  // them and must get the first, R2.
  std::vector<RelationCandidate> relations;
  for (int i = 0; i < 300; ++i)
    relations.push_back({"R" + std::to_string(i),
                         i % 3 == 0 ? "Bakkerij " + std::to_string(i / 3) + " BV"
                         : i % 3 == 1 ? "Jansen " + std::to_string(i) : "Van Dijk En Zn",
                         {}});
  std::vector<BankEntry> entries;
  for (int i = 0; i < 400; ++i) {
    // The five kinds cover both directions and misses. "ansen 6" is held by "jansen 61", the first
    // such name, and gives R61. "jansen 130 bv" itself holds "jansen 1" and gives R1. "bakkerij
    // 100" and the "Onbekend" names fit nothing.
    const std::string names[] = {"bakkerij " + std::to_string(i % 150), "ANSEN " + std::to_string(i),
                                 "dijk en", "jansen " + std::to_string(i) + "0 bv", "Onbekend " + std::to_string(i)};
    entries.push_back(entry("1", CreditDebit::Credit, std::nullopt, names[i % 5]));
  }
  // The rule as it reads: the first relation (in the order given) either way round.
  auto expected = [&](const std::string& payer) -> std::string {
    const std::string p = core::to_lower(payer);
    for (const auto& r : relations) {
      const std::string n = core::to_lower(r.name);
      if (!n.empty() && (n.find(p) != std::string::npos || p.find(n) != std::string::npos))
        return r.id;
    }
    return "-";
  };
  // The entries go in as one list, because the index is meant for many payers at once. Without
  // rules, templates or fallbacks a relation can only come from the names.
  matcher::match_rules(entries, relations, {}, {}, std::nullopt, std::nullopt);
  int matched = 0;
  for (const auto& e : entries) {
    SCOPED_TRACE(*e.counterparty_name);
    EXPECT_EQ(e.matched_relation_id.value_or("-"), expected(*e.counterparty_name));
    matched += e.matched_relation_id.has_value();
  }
  // Guards against an empty success: if neither side found a relation, the comparisons above would
  // still agree on "-".
  EXPECT_GT(matched, 200);
}

}  // namespace matcher_cases
}  // namespace korvanta::bank
