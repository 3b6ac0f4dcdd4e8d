/*
 * Checks the payroll helpers on literal input, without sending a request. The tests follow a month
 * through the code: which period to ask for, which day closes it, how totals and account codes
 * become journal lines, and how amounts are read from JSON or from a SOAP answer. Tables drive
 * most of the checks, with the input or case name printed on failure so that one bad row can be
 * found. The clock is the one piece of shared state touched, and the test that replaces it puts it
 * back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "integrations/payroll/nmbrs.h"
#include "integrations/payroll/payroll.h"
#include "testing/time_zone.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;
// Only for literals that parse: the result is dereferenced without a check, so a mistyped amount
// is undefined behaviour and not a failed expectation.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// A cursor that reads as year and month moves on one month, and December rolls into January of the
// next year. One that does not read counts as no cursor and gives the month before today, here
// 2025-02. Signs are accepted on both parts, so in "-5-03" the first dash belongs to the year.
// "2024-05-01" is not cut down to its month, and months 0 and 13 are refused.
TEST(PayrollPeriod, MonthAfterTheCursorOrBeforeToday) {
  struct Case {
    std::optional<std::string> cursor;
    payroll::Period expected;
  };
  // "Today" is March 2025 unless the case names January.
  for (const Case& c : std::vector<Case>{
           {"2024-12", {2025, 1}},
           {"2024-5", {2024, 6}},
           {"+2024-+05", {2024, 6}},
           {"-5-03", {-5, 4}},
           {"2024-13", {2025, 2}},
           {"2024-0", {2025, 2}},
           {"2024-05-01", {2025, 2}},
           {"", {2025, 2}},
           {"mei", {2025, 2}},
           {"2024-", {2025, 2}},
           {std::nullopt, {2025, 2}},
       }) {
    auto got = payroll::next_period(c.cursor, 2025, 3);
    EXPECT_EQ(got, c.expected) << c.cursor.value_or("<none>") << " gave " << got.text();
  }
  // One month back from January crosses the year: 2025-01 gives 2024-12, not month 0 of 2025.
  EXPECT_EQ(payroll::next_period(std::nullopt, 2025, 1), (payroll::Period{2024, 12}));
  // The text pads the month to two digits, a form that next_period reads back as a cursor.
  EXPECT_EQ((payroll::Period{2024, 5}).text(), "2024-05");
}

TEST(PayrollPeriod, FollowsTheLocalDate) {
  // Under the clock moved to January (KORVANTA_FAKE_JANUARY set by the faketime run), no
  // cursor asks for December of the year before; otherwise for the month before this one.
  const core::Date today = core::today_local();
  // The expected month is worked out here from the local date, so the check holds on whatever day
  // the tests run.
  const std::int32_t year = today.year();
  const unsigned month = today.month();
  payroll::Period expected = month == 1 ? payroll::Period{year - 1, 12} : payroll::Period{year, month - 1};
  EXPECT_EQ(payroll::next_period(std::nullopt), expected);
  // The variable holds the faked year. Checking the month first shows that the moved clock really
  // reached the process; with 2025 in the variable, the period must be 2024-12.
  if (const char* fake = std::getenv("KORVANTA_FAKE_JANUARY"); fake != nullptr) {
    EXPECT_EQ(month, 1u);
    EXPECT_EQ(payroll::next_period(std::nullopt), (payroll::Period{std::atoi(fake) - 1, 12}));
  }

  // East of UTC, late on 31 December by UTC: it is January here, so December is the month asked.
  const testing::TimeZone east("<+03>-3");
  // The offset in a POSIX zone text counts westwards, so -3 is three hours east of UTC. 22:00 UTC
  // on 31 December 2025 is then 01:00 on 1 January 2026 locally, which asks for 2025-12. Taking
  // the date by UTC would ask for 2025-11.
  core::FixedClock late(*core::parse_rfc3339("2025-12-31T22:00:00Z"));
  core::set_clock(&late);
  EXPECT_EQ(payroll::next_period(std::nullopt), (payroll::Period{2025, 12}));
  // The clock is a local object that set_clock was given by pointer, so it must be taken out
  // before the test returns. The check above is an EXPECT, which does not leave the function, so
  // this line is reached even when it fails.
  core::set_clock(nullptr);
}

TEST(PayrollJournal, LastDayOfTheMonth) {
  struct Case {
    int year;
    unsigned month, day;
  };
  // 2000 is a leap year because it divides by 400, and 2100 is not, because it divides by 100
  // only. A month outside 1 to 12 gives 28, a day that exists in every month.
  for (const Case& c : std::vector<Case>{{2024, 2, 29}, {2100, 2, 28}, {2000, 2, 29}, {2023, 2, 28},
                                         {2024, 1, 31}, {2024, 4, 30}, {2024, 12, 31},
                                         {2024, 11, 30}, {2024, 13, 28}, {2024, 0, 28}})
    EXPECT_EQ(payroll::last_day(c.year, c.month), c.day) << c.year << "-" << c.month;
}

TEST(PayrollJournal, WorkedMonthBalancesOnNineLines) {
  payroll::PayrollTotals t;
  // The amounts fit together as a real month does. Of the 700 pension, 400 is the employer's,
  // which leaves 300 withheld from the employees, and 5000 - 1200 - 300 is the 3500 net. Change
  // one figure alone and the two sides no longer meet.
  t.gross_wages = dec("5000");
  t.employer_social_charges = dec("1000");
  t.employer_pension = dec("400");
  t.holiday_allowance_accrual = dec("400");
  t.wage_tax = dec("1200");
  t.pension_total = dec("700");
  t.net_wages = dec("3500");
  t.year = 2024;
  t.month = 2;
  t.employee_count = 12;
  auto b = payroll::build_wage_journal(t, payroll::default_account_codes(), "loket");
  EXPECT_EQ(b.date, "2024-02-29");
  EXPECT_EQ(b.description, "Loonjournaal loket 02/2024 (12 werknemers)");
  EXPECT_TRUE(b.issues.empty());
  std::vector<std::string> got;
  // The sums are kept beside the texts, so that balance is checked apart from the exact lines:
  // 5000 + 1000 + 400 + 400 against 1200 + 700 + 3500 + 400 + 1000, both 6800.
  core::Decimal debit{0}, credit{0};
  for (const auto& l : b.lines) {
    got.push_back(l.account_id + " " + l.debit.to_string() + " " + l.credit.to_string() + " " +
                  l.description);
    debit = debit + l.debit;
    credit = credit + l.credit;
    EXPECT_FALSE(l.relation_id || l.matched_transaction_id);
  }
  // Comparing whole vectors fixes the order of the lines too, debits first and then credits, along
  // with the account and description of each.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "4100 5000 0 Brutoloon", "4110 1000 0 Sociale lasten werkgever",
                     "4120 400 0 Pensioenpremie werkgever", "4130 400 0 Reservering vakantiegeld",
                     "1820 0 1200 Loonheffing", "1830 0 700 Pensioen te betalen",
                     "1840 0 3500 Netto loon te betalen", "1850 0 400 Vakantiegeld reservering",
                     "1860 0 1000 Sociale lasten te betalen"}));
  EXPECT_EQ(debit, dec("6800"));
  EXPECT_EQ(credit, dec("6800"));

  // Zero amounts (-0 and 0.00 too) leave their lines out; a negative amount stays on its side.
  payroll::PayrollTotals z;
  z.year = 2100;
  z.month = 2;
  z.gross_wages = dec("-0.00");
  z.wage_tax = dec("0.00");
  z.net_wages = dec("-12.50");
  auto zb = payroll::build_wage_journal(z, payroll::default_account_codes(), "nmbrs");
  EXPECT_EQ(zb.date, "2100-02-28");
  EXPECT_EQ(zb.description, "Loonjournaal nmbrs 02/2100 (0 werknemers)");
  // An ASSERT, because the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(zb.lines.size(), 1u);
  EXPECT_EQ(zb.lines[0].credit, dec("-12.50"));
  // With all totals at zero no line is made, so empty account codes and a month of 0 do no harm
  // here.
  EXPECT_TRUE(payroll::build_wage_journal(payroll::PayrollTotals{}, {}, "x").lines.empty());
}

TEST(PayrollJournal, AccountsFromTheConfiguration) {
  struct Case {
    json config;
    std::string bruto, loonheffing;
  };
  // A null or a number where an account text belongs discards the whole configuration, not just
  // that entry: the valid 4000 in the second and third rows falls back to 4100. An empty text is
  // still a text and is kept as it is, without the default. A company_id that is a number does not
  // disturb the accounts.
  for (const Case& c : std::vector<Case>{
           {{{"bruto_loon_account_id", "4000"}}, "4000", "1820"},
           {{{"bruto_loon_account_id", "4000"}, {"loonheffing_account_id", nullptr}}, "4100", "1820"},
           {{{"bruto_loon_account_id", "4000"}, {"loonheffing_account_id", 1821}}, "4100", "1820"},
           {{{"loonheffing_account_id", ""}, {"company_id", 7}}, "4100", ""},
           {json::array(), "4100", "1820"},
       }) {
    // The context keeps references to the JSON, so the case must outlive it; it does, as both end
    // with this pass of the loop.
    SyncContext ctx{{}, "int-1", "A", c.config, c.config, std::nullopt};
    auto a = payroll::read_booking_config(ctx);
    EXPECT_EQ(a.bruto_loon_account_id + "|" + a.loonheffing_account_id + "|" +
                  a.sociale_lasten_te_betalen_account_id,
              c.bruto + "|" + c.loonheffing + "|1860")
        << c.config.dump();
  }
}

TEST(PayrollJournal, AmountsFromJson) {
  json answer = json::parse(R"({"a": "1234.56", "b": 1234.5, "c": "1.234,56", "d": null,
      "e": 7, "f": " 12", "g": true, "h": 0.1, "i": "-0.00", "j": 1e400000})",
                            nullptr, false);
  if (answer.is_discarded())  // a number out of range does not parse: test without it
    answer = json::parse(R"({"a": "1234.56", "b": 1234.5, "c": "1.234,56", "d": null,
      "e": 7, "f": " 12", "g": true, "h": 0.1, "i": "-0.00"})");
  struct Case {
    const char* member;
    const char* expected;
  };
  // Texts must be plain decimals: a comma notation or a leading space gives 0, just like null, a
  // boolean or an absent member. JSON numbers keep their written digits, 0.1 and not its binary
  // expansion, and "-0.00" keeps both sign and decimals.
  for (const Case& c : std::vector<Case>{{"a", "1234.56"}, {"b", "1234.5"}, {"c", "0"},
                                         {"d", "0"}, {"e", "7"}, {"f", "0"}, {"g", "0"},
                                         {"h", "0.1"}, {"i", "-0.00"}, {"absent", "0"}})
    EXPECT_EQ(payroll::read_decimal(answer, c.member).to_string(), c.expected) << c.member;

  json counts = json::parse(R"({"a": 12, "b": "12", "c": -1, "d": 1.5, "e": 4294967296})");
  // Only a non-negative whole JSON number is a count. The text "12", a negative, a fraction and
  // 4294967296, one more than 32 unsigned bits hold, all read as 0.
  for (const auto& [member, expected] :
       std::vector<std::pair<const char*, unsigned>>{{"a", 12}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}})
    EXPECT_EQ(payroll::read_count(counts, member), expected) << member;
}

TEST(NmbrsSoap, EnvelopeIsByteExact) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <soap:Header>\n"
      "    <AuthHeader xmlns=\"https://ns.example\">\n"
      "      <Username>a&amp;b&lt;c&gt;&quot;&apos;&amp;amp;</Username>\n"
      "      <Token>t0k</Token>\n"
      "    </AuthHeader>\n"
      "  </soap:Header>\n"
      "  <soap:Body>\n"
      "    <Journal_GetByYearMonth xmlns=\"https://ns.example\"><Year>2024</Year></Journal_GetByYearMonth>\n"
      "  </soap:Body>\n"
      "</soap:Envelope>";
  // The user name is escaped character by character, so an "&amp;" already in it becomes
  // "&amp;amp;" and reads back as typed. The last argument goes in as markup, unescaped, so a
  // caller must escape any text it puts there.
  EXPECT_EQ(nmbrs::soap_envelope("https://ns.example", "a&b<c>\"'&amp;", "t0k",
                                 "Journal_GetByYearMonth", "<Year>2024</Year>"),
            expected);
}

TEST(NmbrsSoap, WalksTheAnswer) {
  const std::string head = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"urn:s\" xmlns:n=\"urn:n\"><s:Body>";
  const std::string tail = "</s:Body></s:Envelope>";
  struct Case {
    std::string name, body, content_type;
    std::string expected;  // "available gross wage_tax count" or the error text's start
  };
  // Elements match by local name and exact case, whatever the prefix. Only a true journal element
  // makes the month available, yet amounts are still read under JournalEntries. Values are
  // replaced, not summed: gross 1 then 2 gives 2, while the tax of 9 stays since the second block
  // has none.
  for (const Case& c : std::vector<Case>{
           {"prefixed", "<n:Journal><n:JournalEntry><n:GrossWages>5000.00</n:GrossWages>"
                        "<n:WageTax>\n  1200.50 \n</n:WageTax><n:EmployeeCount>3</n:EmployeeCount>"
                        "</n:JournalEntry></n:Journal>", "", "1 5000.00 1200.50 3"},
           {"two blocks, last wins", "<Journal><JournalEntry><GrossWages>1</GrossWages><WageTax>9</WageTax>"
                                     "</JournalEntry><JournalEntry><GrossWages>2</GrossWages></JournalEntry></Journal>",
            "", "1 2 9 0"},
           {"only JournalX", "<JournalEntries><GrossWages>1</GrossWages></JournalEntries><Journals/>", "", "0 1 0 0"},
           {"thousands separator", "<Journal><WageTax>1,200.00</WageTax><GrossWages>x</GrossWages>"
                                   "<EmployeeCount>-1</EmployeeCount></Journal>", "", "1 0 0 0"},
           {"text after a child belongs to nothing", "<Journal><GrossWages>7<b/></GrossWages>8</Journal>", "", "1 7 0 0"},
           {"case matters", "<journal><grosswages>5</grosswages></journal>", "", "0 0 0 0"},
           {"escaped text", "<Journal><GrossWages>&#49;0</GrossWages></Journal>", "", "1 10 0 0"},
           {"latin-1", "<Journal><GrossWages>3</GrossWages><Naam>Caf\xE9</Naam></Journal>",
            "text/xml; charset=ISO-8859-1", "1 3 0 0"},
           {"unknown charset", "<Journal/>", "text/xml; charset=x-nothing", "read body: "},
           {"invalid utf-8", "<Journal>\xFF</Journal>", "text/xml", "read body: "},
           {"undefined entity", "<Journal><GrossWages>&nope;</GrossWages></Journal>", "", "XML unescape: "},
           {"bad character reference", "<Journal><GrossWages>&#xZZ;</GrossWages></Journal>", "", "XML unescape: "},
           {"malformed", "<Journal><GrossWages>1</Journal>", "", "parse XML: "},
       }) {
    auto got = nmbrs::read_journal(head + c.body + tail, c.content_type);
    // A row does not say whether it expects success: four values never match an error text, nor
    // the reverse, so the wrong outcome fails in either branch.
    if (got) {
      EXPECT_EQ(std::string(got->available ? "1" : "0") + " " + got->totals.gross_wages.to_string() +
                    " " + got->totals.wage_tax.to_string() + " " +
                    std::to_string(got->totals.employee_count),
                c.expected)
          << c.name;
    } else {
      EXPECT_EQ(got.error().kind(), IntegrationError::Kind::Provider) << c.name;
      EXPECT_TRUE(got.error().detail().starts_with(c.expected)) << c.name << ": " << got.error().detail();
    }
  }
  auto latin = nmbrs::read_journal(head + "<Journal><Naam>Caf\xE9</Naam></Journal>" + tail,
                                   "text/xml; charset=\"iso-8859-1\"");
  ASSERT_TRUE(latin);
  // The single Latin-1 byte E9 must come out as the two UTF-8 bytes C3 A9, here with the charset
  // quoted and in lower case.
  EXPECT_NE(latin->text.find("Caf\xC3\xA9"), std::string::npos);

  // Expanding the entity would give a gross wage of 5000; the answer is refused as a whole
  // instead.
  auto doctype = nmbrs::read_journal(
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"5000\">]><x><Journal><GrossWages>&e;"
      "</GrossWages></Journal></x>", "");
  ASSERT_FALSE(doctype);
  EXPECT_EQ(doctype.error().detail(), "parse XML: a document type declaration is not allowed");
}

}  // namespace
}  // namespace korvanta::integrations
