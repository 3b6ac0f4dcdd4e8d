// The trial-balance proposal settings read from the text of the request's config part, and the
// enumerations of journals and booking lines.

#include "journal/proposal_config.h"

#include <gtest/gtest.h>

#include "journal/journal_enums_json.h"
#include "json/json.h"
#include "ledger/account_type_json.h"

namespace korvanta::journal {
namespace {

// Gives the record written back as JSON when the text reads, else the fault's message, so one
// table can hold accepted and refused inputs alike.
std::string answer(const char* text) {
  auto v = json::read_whole<ProposalConfig>(text);
  return v ? json::to_text(*v) : v.error().message;
}

TEST(ProposalConfig, ReadsAsDeclared) {
  // Settings left off are written back as null and the two switches as true, so the object and the
  // array form of a lone year give this same text.
  const std::string year_only =
      R"({"fiscal_year":2024,"journal_id":null,"tegen_rek_correctie":null,"tegen_rek_vjp":null,)"
      R"("date_correctie":null,"date_vjp":null,"correctie_col_override":null,)"
      R"("vjp_col_override":null,"include_correctie":true,"include_vjp":true})";
  // In the array form values go to fields by position. [2024] may stop after the first because the
  // other nine can be left off, [] lacks the required year, and an eleventh value is refused as
  // trailing. A default stands in only for an absent field: an explicit null for include_vjp is a
  // type fault.
  const std::pair<const char*, std::string> rows[] = {
      {R"({"fiscal_year": 2024})", year_only},
      {"[2024]", year_only},
      {"{}", "missing field `fiscal_year`"},
      {"[]", "invalid length 0, expected struct ProposalConfig with 10 elements"},
      {R"({"fiscal_year": "2024"})", "invalid type: string \"2024\", expected i32"},
      {R"({"fiscal_year": 2024, "correctie_col_override": -1})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"fiscal_year": 2024, "include_vjp": null})", "invalid type: null, expected a boolean"},
      {"[2024,null,null,null,null,null,null,null,true,true,1]", "trailing characters"},
      {"7", "invalid type: integer `7`, expected struct ProposalConfig"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(answer(text), expected) << text;
  // Reading keeps a blank journal id as given, without trimming it or putting MEMO in its place,
  // and a column override of 0 is a set value, distinct from none.
  auto v = json::read_whole<ProposalConfig>(R"({"fiscal_year":2024,"journal_id":"  ",)"
                                            R"("correctie_col_override":0,"include_vjp":false})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->journal_id, "  ");
  EXPECT_EQ(v->correctie_col_override, 0u);
  EXPECT_FALSE(v->include_vjp);
}

TEST(BookEnumerations, ReadFromTextInBothShapes) {
  using ledger::AccountType;
  using journal::DebitCredit;
  using journal::JournalType;
  // Reduces a result to its message; a text that unexpectedly reads gives "read", which matches
  // none of the expected faults.
  auto fault = [](auto v) { return v ? std::string("read") : v.error().message; };
  EXPECT_EQ(json::read_whole<JournalType>(R"("Memorial")"), JournalType::Memorial);
  EXPECT_EQ(fault(json::read_whole<JournalType>(R"("memorial")")),
            "unknown variant `memorial`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, "
            "`Cash`, `Memorial`");
  // Besides a plain string, a variant may come as an object with its name as the only key; the
  // value must then be null, so the 0 below is refused.
  EXPECT_EQ(json::read_whole<DebitCredit>(R"({"Debit": null})"), DebitCredit::Debit);
  EXPECT_EQ(fault(json::read_whole<DebitCredit>(R"({"Debit": 0})")),
            "invalid type: integer `0`, expected unit");
  // Names must match exactly: the trailing space is not trimmed, just as the lower-case memorial
  // above is not accepted.
  EXPECT_EQ(fault(json::read_whole<DebitCredit>(R"("Credit ")")),
            "unknown variant `Credit `, expected `Debit` or `Credit`");
  EXPECT_EQ(fault(json::read_whole<AccountType>("1")), "expected value");
  // A bare number is faulted as syntax, not as an unknown variant, so the class is checked along
  // with the message.
  EXPECT_EQ(json::read_whole<AccountType>("1").error().cls, json::FaultClass::Syntax);
  EXPECT_EQ(fault(json::read_whole<AccountType>(R"("Equity")")),
            "unknown variant `Equity`, expected `Balance` or `ProfitLoss`");
  EXPECT_EQ(json::to_text(AccountType::ProfitLoss), R"("ProfitLoss")");
}

}  // namespace
}  // namespace korvanta::journal
