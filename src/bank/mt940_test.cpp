/*
 * Feeds short MT940 texts to parse_mt940 and compares the outcome with text written out by hand.
 * The two table tests put a fixed opening before each case and go through only_entry, which turns
 * the outcome into one line with entry_shape, so a parse error and a parsed entry are checked by
 * the same comparison. The last test calls the parser directly, because it looks at whole
 * statements with their accounts, balances and dates, and at texts that give two statements or
 * none. The tests share no state and can run in any order.
 */
#include "bank/mt940.h"

#include <gtest/gtest.h>

namespace korvanta::bank {
namespace mt940_cases {

// One line for the whole entry lets a single comparison cover these fields at once, and a mismatch
// prints them all. An absent optional shows as "-", but the description is printed as it is, so an
// empty one leaves nothing between "desc=" and " name=".
std::string entry_shape(const BankEntry& e) {
  return e.date.to_string() + " " + std::string(side_text(e.credit_debit)) + " " +
         e.amount.to_string() + " ref=" + e.reference.value_or("-") + " desc=" + e.description +
         " name=" + e.counterparty_name.value_or("-") + " iban=" + e.counterparty_iban.value_or("-") +
         " bic=" + e.counterparty_bic.value_or("-");
}

// A parse error comes back as its text, so a case can expect an error the same way it expects an
// entry.
std::string only_entry(const std::string& text) {
  auto r = mt940::parse_mt940(text);
  if (!r) return r.error().text();
  // The count of statements is tested first, since the entries can only be looked at when there is
  // a statement. The message names the statements alone: "statements: 1" means that the one
  // statement did not hold exactly one entry.
  if (r->statements.size() != 1 || r->statements[0].entries.size() != 1)
    return "statements: " + std::to_string(r->statements.size());
  return entry_shape(r->statements[0].entries[0]);
}

// The expected amounts keep the decimals of the line: "100,00" gives 100.00 while "100," gives
// 100. The literals with \xc3\xa9 are broken right after the escape because a hex escape takes in
// all hex digits that follow it, so the digits of the date or amount would otherwise become part
// of the character.
TEST(Mt940, TransactionLineGrammar) {
  struct Case {
    const char* line;
    std::string result;
  } cases[] = {
      {":61:2301230123C100,00NTRFNONREF//B1",
       "2023-01-23 Credit 100.00 ref=B1 desc= name=- iban=- bic=-"},
      {":61:230123D5,25NTRFNONREF", "2023-01-23 Debit 5.25 ref=- desc= name=- iban=- bic=-"},
      {":61:230123RC100,00NTRF", "2023-01-23 Credit 100.00 ref=- desc= name=- iban=- bic=-"},
      {":61:230123RD100,00NTRF", "2023-01-23 Debit 100.00 ref=- desc= name=- iban=- bic=-"},
      {":61:990101C100,NTRFNONREF", "2099-01-01 Credit 100 ref=- desc= name=- iban=- bic=-"},
      {":61:ABABABC1,00NTRFNONREF", "2025-01-01 Credit 1.00 ref=- desc= name=- iban=- bic=-"},
      {":61:2301230123RC100,00NTRF",
       "Import error: No C/D indicator in :61:: 2301230123RC100,00NTRF"},
      {":61:230123D5,NDDTNONREF", "Import error: Invalid amount '': Invalid decimal: empty"},
      {":61:230123D5,25NTRF", "Import error: MT940 :61: line too short: 230123D5,25NTRF"},
      {":61:230230C1,00NTRFNONREF", "Import error: Invalid date in :61:: 230230"},
      // Text outside ASCII where the grammar counts characters fails that step.
      {":61:23\xc3\xa9""123C1,00NTRFNONREF", "Import error: Invalid date in :61:: 23\xc3\xa9""123"},
      {":61:230123\xc3\xa9""00C1,00NTRFNONREF",
       "Import error: No C/D indicator in :61:: 230123\xc3\xa9""00C1,00NTRFNONREF"},
  };
  for (const auto& c : cases) EXPECT_EQ(only_entry(std::string(":25:NL1\n") + c.line), c.result) << c.line;
}

TEST(Mt940, DescriptionsAndCounterparties) {
  // The entry says NONREF, so a reference other than "-" in a result must come from the lines that
  // the case adds.
  const std::string t = ":25:NL1\n:61:230123C1,00NTRFNONREF\n";
  struct Case {
    const char* what;
    std::string lines;
    std::string result;
  } cases[] = {
      {"a structured :86: over continuation lines, joined without separator",
       ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Acme B.\n"
       "V./REMI/USTD//Factuur 12/EREF/NOTPROVIDED\n",
       "2023-01-23 Credit 1.00 ref=- desc=Factuur 12 name=Acme B.V. iban=NL12RABO0123456789 bic=RABONL2U"},
      {"the counterparty subfield by position; an end-to-end reference stands in for none",
       ":86:/EREF/E2E-77//CNTP/NL91ABNA0417164300/ABNANL2A/J. de Vries/UTRECHT//REMI/USTD//\n"
       "Factuur 2024-017/\n",
       "2023-01-23 Credit 1.00 ref=E2E-77 desc=Factuur 2024-017 name=J. de Vries "
       "iban=NL91ABNA0417164300 bic=ABNANL2A"},
      {"empty parts of the counterparty stay absent; a name with a slash keeps it; NOTPROVIDED "
       "is no reference",
       ":86:/EREF/NOTPROVIDED//CNTP/NL20INGB0001234567//A/B Holding/AMSTERDAM//REMI/USTD//Huur/\n",
       "2023-01-23 Credit 1.00 ref=- desc=Huur name=A/B Holding iban=NL20INGB0001234567 bic=-"},
      {"a structured remittance is the payer's reference and the description",
       ":86:/CNTP/NL20INGB0001234567/INGBNL2A/Belastingdienst/APELDOORN//REMI/STRD/CUR/"
       "1234567890123456//\n",
       "2023-01-23 Credit 1.00 ref=1234567890123456 desc=1234567890123456 name=Belastingdienst "
       "iban=NL20INGB0001234567 bic=INGBNL2A"},
      {"a trailing slash of the remittance text goes",
       ":86:/NAME/Bos/REMI/Huur januari/\n",
       "2023-01-23 Credit 1.00 ref=- desc=Huur januari name=Bos iban=- bic=-"},
      {"structured text without REMI is the description whole", ":86:/NAME/Bos/EREF/X\n",
       "2023-01-23 Credit 1.00 ref=X desc=/NAME/Bos/EREF/X name=Bos iban=- bic=-"},
      {"plain :86: text runs on with one blank", ":86:Betaling\nfactuur 7\n",
       "2023-01-23 Credit 1.00 ref=- desc=Betaling factuur 7 name=- iban=- bic=-"},
      {"the second :86: wins; a blank after the tag stays", ":86:eerste\n:86: tweede\n",
       "2023-01-23 Credit 1.00 ref=- desc= tweede name=- iban=- bic=-"},
      {"a slash line under :61: is cut at its codes", "/NAME/Acme B.V./REMI/Invoice 12\n",
       "2023-01-23 Credit 1.00 ref=- desc=Invoice 12 name=Acme B.V. iban=- bic=-"},
      {"a plain line under :61: names the counterparty; /NAME/ later replaces it",
       "Supplementary\nPaid by /IBAN/NL00BANK0123456789/BIC/BANKNL2A\n/NAME/Jansen\n",
       "2023-01-23 Credit 1.00 ref=- desc= name=Jansen iban=NL00BANK0123456789 bic=-"},
      {"the closing balance closes the entry: what follows describes none",
       ":62F:C230131EUR1,00\n:86:later\nstray\n",
       "2023-01-23 Credit 1.00 ref=- desc= name=- iban=- bic=-"},
      {"trailer lines are never continuation lines", "-\n-}\n{5:CHK}\n",
       "2023-01-23 Credit 1.00 ref=- desc= name=- iban=- bic=-"},
  };
  for (const auto& c : cases) EXPECT_EQ(only_entry(t + c.lines), c.result) << c.what;
}

TEST(Mt940, BlocksAccountsAndBalances) {
  // The account carries a currency suffix, the entries run backwards in time, and header blocks
  // stand before "{4:"; the checks below rely on all three.
  const std::string one =
      "{1:F01BANK}{2:O940}{4:\n:20:A\n:25:NL00BANK0123456789EUR\n:60F:C230101EUR100,00\n"
      ":61:230102D5,00NTRFNONREF\n:61:230101C7,00NTRFNONREF\n:62F:D230131EUR1234,56\n-}";
  // This block has no balance lines, and it follows the first one without a line break between
  // them.
  const std::string two = "{4:\n:25:NL2\n:61:230105C1,00NTRFNONREF\n-}";
  auto r = mt940::parse_mt940(one + two);
  // These two are assertions rather than expectations because the lines after them read the result
  // and index its statements, which must not happen after a failure.
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->statements.size(), 2u);
  const auto& s = r->statements[0];
  // The text holds "NL00BANK0123456789EUR"; the trailing "EUR" is not part of the account.
  EXPECT_EQ(s.account_iban, "NL00BANK0123456789");
  EXPECT_EQ(s.opening_balance.to_string(), "100.00");
  EXPECT_EQ(s.closing_balance.to_string(), "-1234.56");  // marked D: overdrawn
  // The dates are those of the first and the last entry as written, not the earliest and the
  // latest, so from_date is here a day after to_date.
  EXPECT_EQ(s.from_date->to_string(), "2023-01-02");  // file order
  EXPECT_EQ(s.to_date->to_string(), "2023-01-01");
  EXPECT_EQ(r->statements[1].account_iban, "NL2");
  // Without a :62F: line the closing balance is a plain zero, printed as "0" and not "0.00".
  EXPECT_EQ(r->statements[1].closing_balance.to_string(), "0");

  // Without "{4:" the whole text is one statement.
  auto flat = mt940::parse_mt940(":25:A\n:61:230101C1,00NTRFNONREF\n:20:B\n:25:B\n:61:230102C1,00NTRFNONREF\n");
  ASSERT_TRUE(flat);
  ASSERT_EQ(flat->statements.size(), 1u);
  // A second :25: opens no new statement: it replaces the account "A", and the entries before and
  // after it stay together.
  EXPECT_EQ(flat->statements[0].account_iban, "B");
  EXPECT_EQ(flat->statements[0].entries.size(), 2u);

  // Empty text is a success without statements, not an error and not one empty statement.
  auto empty = mt940::parse_mt940("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->statements.empty());

  struct Case {
    const char* text;
    const char* error;
  } bad[] = {
      {":62F:C230131EUR", "Import error: Invalid balance '': Invalid decimal: empty"},
      {":60F:C2301", "Import error: MT940 balance too short: C2301"},
      {":60F:C230101EUR1.234,00", "Import error: Invalid balance '1.234.00': Invalid decimal: two decimal points"},
  };
  // The errors quote the amount after its comma became a point, which is why "1.234,00" shows up
  // as '1.234.00'.
  for (const auto& c : bad) {
    auto e = mt940::parse_mt940(c.text);
    // A text that is read after all becomes "(read)", which fails the comparison, and error() is
    // asked only when there is an error.
    EXPECT_EQ(e ? std::string("(read)") : e.error().text(), c.error) << c.text;
  }
}

}  // namespace mt940_cases
}  // namespace korvanta::bank
