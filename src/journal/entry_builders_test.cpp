/*
 * Checks the conversions on values in memory, with no database. Bookings are flattened to one text
 * per line and faults are compared by their exact wording, so a changed message, line order or
 * number of decimals fails here. The import test also follows a prepared batch through the account
 * check and into the JSON form of its errors.
 */
#include "journal/entry_builders.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace korvanta::journal {
namespace {

// The parse result is dereferenced unchecked, so pass just literals that are valid decimals.
core::Decimal eb_dec(std::string_view s) { return *core::Decimal::parse(s); }

// "D 1300 121.00 Omschrijving" per line, for compact comparisons.
std::vector<std::string> eb_lines(const Transaction& tx) {
  // to_string keeps the decimals a value carries, so "100" and "100.00" differ here although they
  // are equal as amounts. The expected texts therefore pin the scale as well.
  std::vector<std::string> out;
  for (const auto& l : tx.lines)
    out.push_back(std::to_string(l.line_nr) + " " + (l.debit_credit == DebitCredit::Debit ? "D " : "C ") +
                  l.account_id + " " + l.amount.to_string() + " " + l.description);
  return out;
}

TEST(EntryBuilders, SplitsVat) {
  // At 9%, 0.01 gives 0.09 ÷ 109, which rounds to 0.00 and leaves the net at 0.01. The pair with
  // 10.005 shows that rate 0 skips the rounding to two decimals.
  const std::tuple<const char*, int, const char*, const char*> cases[] = {
      {"100", 21, "17.36", "82.64"}, {"121.00", 21, "21.00", "100.00"},
      {"10.005", 21, "1.74", "8.26"}, {"10.005", 0, "0", "10.005"}, {"0.01", 9, "0.00", "0.01"}};
  for (const auto& [gross, rate, vat, net] : cases) {
    auto s = split_vat(eb_dec(gross), static_cast<std::uint8_t>(rate));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->vat.to_string(), vat) << gross << " at " << rate;
    EXPECT_EQ(s->net.to_string(), net) << gross << " at " << rate;
  }
  // The VAT would be smaller than this gross; it is the multiplication by 21 that no longer fits.
  EXPECT_FALSE(split_vat(eb_dec("79228162514264337593543950335"), 21));
}

TEST(EntryBuilders, QuickBookLines) {
  // The values follow the field order of QuickBookInput. Category 8000 comes before payment
  // account 1000, and both are strings, so swapping them would still compile.
  QuickBookInput in{"A", true, eb_dec("121.00"), *split_vat(eb_dec("121.00"), 21),
                    *core::Date::parse("2024-03-15"), std::nullopt, "8000", "1000", "rel", "1500"};
  auto tx = quick_book_transaction(in);
  EXPECT_EQ(tx.journal_id, "VERKOOP");
  EXPECT_EQ(tx.description, "Inkomst");
  EXPECT_EQ(tx.date, *core::Date::parse("2024-03-15"));
  EXPECT_EQ(eb_lines(tx), (std::vector<std::string>{"1 D 1000 121.00 Inkomst", "2 C 8000 100.00 Inkomst",
                                                     "3 C 1500 21.00 Inkomst"}));
  for (const auto& l : tx.lines) EXPECT_EQ(l.relation_id, "rel");
  in.income = false;
  // An empty description is present, so "Uitgave" does not replace it; the expected lines below
  // therefore end in a space.
  in.description = "";
  in.vat_account.reset();  // none found (or KOR): the gross amount on the category account
  tx = quick_book_transaction(in);
  EXPECT_EQ(tx.journal_id, "INKOOP");
  EXPECT_EQ(eb_lines(tx), (std::vector<std::string>{"1 D 8000 121.00 ", "2 C 1000 121.00 "}));
  // With an account available again, the VAT leaves the category amount and becomes a debit line
  // of its own between category and payment.
  in.vat_account = "1600";
  tx = quick_book_transaction(in);
  EXPECT_EQ(eb_lines(tx), (std::vector<std::string>{"1 D 8000 100.00 ", "2 D 1600 21.00 ", "3 C 1000 121.00 "}));
}

// Builds a row for the fault table, with defaults for the rate and VAT account. The kind stays
// absent, which makes it a purchase.
BatchRow eb_row(std::string date, std::string journal, std::string expense, std::string counter,
                std::string amount, std::optional<std::uint8_t> rate = std::nullopt,
                std::optional<std::string> vat_account = std::nullopt) {
  return BatchRow{std::move(date), std::move(journal), "x", std::move(expense), std::move(counter),
                  std::move(amount), rate, std::move(vat_account), std::nullopt, std::nullopt,
                  std::nullopt};
}

TEST(EntryBuilders, BatchRows) {
  // The VAT account carries outer spaces on purpose: the expected lines show 1510 without them.
  auto row = [](std::string amount, std::optional<std::uint8_t> rate, std::optional<std::string> kind) {
    return BatchRow{"2024-05-02", "INK", "Inkoop", "4000", "1600", std::move(amount), rate,
                    std::optional<std::string>(" 1510 "), std::move(kind), std::nullopt,
                    std::optional<std::string>("F-1")};
  };
  auto tx = batch_row_to_transaction("A", row("121.00", 21, std::nullopt));
  ASSERT_TRUE(tx) << tx.error();
  EXPECT_EQ(eb_lines(*tx), (std::vector<std::string>{"1 D 4000 100.00 Inkoop", "2 D 1510 21.00 BTW 21%",
                                                      "3 C 1600 121.00 Inkoop"}));
  // The VAT line keeps the invoice reference but has no document reference, unlike the expense
  // line.
  EXPECT_EQ(tx->lines[0].doc_ref, "F-1");
  EXPECT_EQ(tx->lines[1].doc_ref, std::nullopt);
  EXPECT_EQ(tx->lines[1].invoice_ref, "F-1");
  // Upper case is accepted as a sale and swaps the sides. VAT is 210.105 ÷ 121, rounded to 1.74,
  // and the net keeps its third decimal: 8.265 + 1.74 = 10.005.
  tx = batch_row_to_transaction("A", row("10.005", 21, "VERKOOP"));
  ASSERT_TRUE(tx);
  EXPECT_EQ(eb_lines(*tx), (std::vector<std::string>{"1 C 4000 8.265 Inkoop", "2 C 1510 1.74 BTW 21%",
                                                      "3 D 1600 10.005 Inkoop"}));
  tx = batch_row_to_transaction("A", row("100", std::nullopt, "sales "));  // not trimmed: a purchase
  ASSERT_TRUE(tx);
  EXPECT_EQ(eb_lines(*tx), (std::vector<std::string>{"1 D 4000 100 Inkoop", "2 C 1600 100 Inkoop"}));

  // The first row has a bad amount too, but the date is checked earlier and is the one reported.
  // Spaces and a tab stand in for missing ids, and the last two rows cover a blank and an absent
  // VAT account.
  const std::pair<BatchRow, std::string> faults[] = {
      {eb_row("2024-13-01", "INK", "4000", "1600", "bad"), "invalid date '2024-13-01': input is out of range"},
      {eb_row("2024-01-01", "INK", "4000", "1600", "12,50"), "invalid amount '12,50': Invalid decimal: unknown character"},
      {eb_row("2024-01-01", "INK", "4000", "1600", "-1"), "amount must be positive"},
      {eb_row("2024-01-01", "INK", "4000", "1600", "0"), "amount must be positive"},
      {eb_row("2024-01-01", "   ", "4000", "1600", "1"), "journal_id required"},
      {eb_row("2024-01-01", "INK", "", "1600", "1"), "expense_account_id required"},
      {eb_row("2024-01-01", "INK", "4000", "\t", "1"), "counter_account_id required"},
      {eb_row("2024-01-01", "INK", "4000", "1600", "1", 21, std::string(" ")),
       "vat_account_id required when vat_rate is set"},
      {eb_row("2024-01-01", "INK", "4000", "1600", "1", 21), "vat_account_id required when vat_rate is set"}};
  for (const auto& [r, text] : faults) {
    auto t = batch_row_to_transaction("A", r);
    // Reading error() is valid only on a failed result, so the test must stop here if the row was
    // accepted.
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error(), text);
  }
}

TEST(EntryBuilders, PreparesImports) {
  // The last three fields stay absent, so a converted line takes its description from the entry.
  auto line = [](std::string account, std::optional<std::string> d, std::optional<std::string> c) {
    return ImportLine{std::move(account), std::move(d), std::move(c), std::nullopt, std::nullopt, std::nullopt};
  };
  // Only the second entry passes: debit 100 against credits 60 and 40.00. The first also has a
  // line without an account, yet its bad date ends it before the lines are read. The third has one
  // fault in each of its five lines and gets no balance fault on top.
  std::vector<ImportEntry> entries = {
      {std::string("  "), "2024-02-30", "bad date", {line("", std::nullopt, std::nullopt)}},
      {std::nullopt, "2024-02-01", "ok", {line(" 1000 ", "100", std::nullopt), line("8000", "-50", "60"), line("8010", std::nullopt, "40.00")}},
      {std::string(" VK "), "2024-02-01", "faults", {line("", "1", std::nullopt), line("1", "", std::nullopt),
                                                      line("1", "1", "x"), line("1", "1", "1"), line("1", std::nullopt, "0")}},
      {std::nullopt, "2024-02-01", "unbalanced", {line("1000", "100", std::nullopt), line("8000", std::nullopt, "99.99")}},
      {std::nullopt, "2024-02-01", "no lines", {}},
  };
  auto p = prepare_import("A", entries);
  auto e = [](std::uint64_t i, std::optional<std::uint64_t> j, std::string m) { return ImportError{i, j, std::move(m)}; };
  EXPECT_EQ(p.errors, (std::vector<ImportError>{
                          e(0, std::nullopt, "invalid date '2024-02-30': input is out of range"),
                          e(2, 0, "account_id required"),
                          e(2, 1, "invalid debit '': Invalid decimal: empty"),
                          e(2, 2, "invalid credit 'x': Invalid decimal: unknown character"),
                          e(2, 3, "exactly one of debit/credit must be positive"),
                          e(2, 4, "exactly one of debit/credit must be positive"),
                          e(3, std::nullopt, "entry does not balance: debit 100 \u2260 credit 99.99"),
                          e(4, std::nullopt, "entry has no lines")}));
  ASSERT_EQ(p.entries.size(), 1u);
  // The position is that of the request, 1, and not the place among the accepted entries, which is
  // 0.
  EXPECT_EQ(p.entries[0].first, 1u);
  const auto& tx = p.entries[0].second;
  EXPECT_EQ(tx.journal_id, "MEMO");
  EXPECT_EQ(eb_lines(tx), (std::vector<std::string>{"1 D 1000 100 ok", "2 C 8000 60 ok", "3 C 8010 40.00 ok"}));
  EXPECT_EQ(import_accounts(p), (std::vector<std::string>{"1000", "8000", "8010"}));
  // Accounts 8000 and 8010 are missing, so two faults are added behind the earlier ones; the last
  // belongs to the third line, index 2.
  check_import_accounts(p, {"1000"});
  EXPECT_EQ(json::to_text(p.errors.back()), R"({"entry_index":1,"line_index":2,"message":"account '8010' does not exist"})");
  // A fault of a whole entry has no line, and the key is then left out of the JSON instead of
  // being written as null.
  EXPECT_EQ(json::to_text(p.errors.front()), R"({"entry_index":0,"message":"invalid date '2024-02-30': input is out of range"})");
  EXPECT_EQ(prepare_import("A", {}).errors, (std::vector<ImportError>{e(0, std::nullopt, "no entries provided")}));
  // A journal with surrounding spaces is kept as sent.
  entries[1].journal_id = " VK ";
  EXPECT_EQ(prepare_import("A", entries).entries.at(0).second.journal_id, " VK ");
}

}  // namespace
}  // namespace korvanta::journal
