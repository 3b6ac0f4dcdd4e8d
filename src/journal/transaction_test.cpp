// The row declarations of journals, bookings and booking lines.
#include "journal/transaction.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/rows.h"
#include "journal/journal.h"

namespace korvanta::journal {
namespace {

using testing::Columns;
using testing::make_row;
using testing::null;
using testing::num;
using testing::text;
using testing::with;
using Value = db::Row::Value;

// The baseline booking row. Tests override single columns of it through `with`, so what a test
// puts in the row is the only difference from a row that reads without error. Its two nullable
// columns hold NULL here, and a test that needs a value in them sets one.
const Columns kTransaction = {{"company_id", text("acme")}, {"id", num(7)},
                              {"journal_id", text("MEMO")}, {"description", text("Huur")},
                              {"period_number", num(12)},   {"fiscal_year", num(2024)},
                              {"date", text("2024-12-31")}, {"currency", text("EUR")},
                              {"exchange_rate", null},      {"reverses_id", null}};

// The baseline booking line. The amount is stored as text and the side as the exact word "Debit";
// the three NULL columns are those a line may leave open.
const Columns kLine = {{"company_id", text("acme")},
                       {"transaction_id", num(7)},
                       {"line_nr", num(1)},
                       {"account_id", text("4000")},
                       {"doc_ref", null},
                       {"effective_date", text("2024-12-31")},
                       {"description", text("Huur")},
                       {"amount", text("100.50")},
                       {"debit_credit", text("Debit")},
                       {"relation_id", text("R1")},
                       {"invoice_ref", null},
                       {"base_amount", null}};

// Builds a row from the columns and reads it the way stored rows are read, so a refused column
// comes back as the error of the result and the tests can compare its text.
core::Result<Transaction> read_transaction(const Columns& cols) {
  return db::read_row<Transaction>(make_row(cols));
}
core::Result<TransactionLine> read_line(const Columns& cols) {
  return db::read_row<TransactionLine>(make_row(cols));
}

// Each journal type must survive the way to text and back.
TEST(JournalRecords, EnumerationsReadOnlyTheirExactStoredTexts) {
  EXPECT_EQ(db::to_text(JournalType::Memorial), "Memorial");
  EXPECT_EQ(db::to_text(DebitCredit::Credit), "Credit");
  for (auto t : {JournalType::Opening, JournalType::Purchase, JournalType::Sales, JournalType::Bank,
                 JournalType::Cash, JournalType::Memorial})
    EXPECT_EQ(db::from_text<JournalType>(db::to_text(t)), t);
  // Reading neither folds case nor trims: a lower-case word, a leading blank and a trailing blank
  // each give no value.
  EXPECT_FALSE(db::from_text<JournalType>("bank"));
  EXPECT_FALSE(db::from_text<JournalType>(" Bank"));
  EXPECT_FALSE(db::from_text<DebitCredit>("Debit "));
}

// A booking in the base currency carries no currency at all, so code that reads the field can take
// an absent value as EUR.
TEST(JournalRecords, TransactionCurrencyIsAbsentForTheBaseCurrencyOnly) {
  struct Case {
    // Two kinds of absence are kept apart: `null` is a present column holding NULL, while an empty
    // optional takes the column out of the row.
    std::optional<Value> stored;  // nullopt: the column is missing
    std::optional<std::string> expected;
  };
  // The first five cases all read as absent, even the number 3, which is no text and still causes
  // no error. The comparison with "EUR" is exact, so "eur" is kept as a currency of its own.
  const std::vector<Case> cases = {{text("EUR"), std::nullopt}, {text(""), std::nullopt},
                                   {null, std::nullopt},        {std::nullopt, std::nullopt},
                                   {num(3), std::nullopt},      {text("USD"), "USD"},
                                   {text("eur"), "eur"}};
  for (const auto& c : cases) {
    auto t = read_transaction(with(kTransaction, "currency", c.stored));
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->currency, c.expected);
  }
}

// The row reader fills the header only; `lines` stays empty after it. `reverses_id` is set to 3
// because the baseline NULL could not show that the column is read.
TEST(JournalRecords, TransactionReadsItsHeaderWithAnEmptyLineList) {
  auto t = read_transaction(with(kTransaction, "reverses_id", num(3)));
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->company_id, "acme");
  EXPECT_EQ(t->id, 7);
  EXPECT_EQ(t->journal_id, "MEMO");
  EXPECT_EQ(t->period_number, 12);
  EXPECT_EQ(t->fiscal_year, 2024);
  EXPECT_EQ(t->date.to_string(), "2024-12-31");
  EXPECT_EQ(t->reverses_id, 3);
  EXPECT_FALSE(t->exchange_rate);
  EXPECT_TRUE(t->lines.empty());
}

// For these columns a bad value does not fail the whole row: the field is left empty and the rest
// of the record is still read.
TEST(JournalRecords, TolerantColumnsReadUnreadableValuesAsAbsent) {
  auto t = read_transaction(
      with(with(kTransaction, "exchange_rate", text("abc")), "reverses_id", text("x")));
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_FALSE(t->exchange_rate);
  EXPECT_FALSE(t->reverses_id);

  auto rate = read_transaction(with(kTransaction, "exchange_rate", text("1.0850")));
  ASSERT_TRUE(rate);
  // The trailing zero must survive, so the rate keeps the four decimals it was stored with.
  EXPECT_EQ(rate->exchange_rate->to_string(), "1.0850");

  auto line = read_line(with(kLine, "base_amount", text("n/a")));
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_FALSE(line->base_amount);
}

// When several columns are bad, the error names the one read first, so changing the read order
// changes the message a caller sees.
TEST(JournalRecords, ReadersReportTheFirstFailingColumnInTheirReadOrder) {
  // The parser's own error is put into the expected texts, so these cases check the prefix the
  // reader adds and do not fix the parser's wording.
  auto bad_amount = core::Decimal::parse("abc").error();
  auto bad_date = core::Date::parse("2024-13-01").error();
  // The readers return results of different types. Dropping the value and keeping the error lets
  // them share one table.
  auto ok = [](auto r) -> core::Status {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto journal_row = [](std::string type) {
    return make_row({{"company_id", text("acme")},
                     {"id", text("BANK")},
                     {"description", text("Bank")},
                     {"journal_type", text(std::move(type))}});
  };
  struct Case {
    std::string name;
    core::Status result;
    std::string expected;  // empty: any Storage error
  };
  // The first case breaks both amount and side and expects the amount's message, which proves the
  // order. The messages quote the stored text untouched: " Bank" leaves two blanks after the
  // colon. In the last case `{}` removes the column.
  const std::vector<Case> cases = {
      {"amount before side",
       ok(read_line(with(with(kLine, "amount", text("abc")), "debit_credit", text("debit")))),
       fmt::format("Storage error: Invalid amount in DB: {}", bad_amount)},
      {"side", ok(read_line(with(kLine, "debit_credit", text("debit")))),
       "Storage error: Invalid debit_credit: debit"},
      {"line date", ok(read_line(with(kLine, "effective_date", text("2024-13-01")))),
       fmt::format("Storage error: Invalid date in DB: {}", bad_date)},
      {"booking date", ok(read_transaction(with(kTransaction, "date", text("2024-13-01")))),
       fmt::format("Storage error: Invalid date in DB: {}", bad_date)},
      {"journal type in lower case", ok(db::read_row<Journal>(journal_row("bank"))),
       "Storage error: Unknown journal type in DB: bank"},
      {"journal type with a leading blank", ok(db::read_row<Journal>(journal_row(" Bank"))),
       "Storage error: Unknown journal type in DB:  Bank"},
      {"required column holding NULL", ok(read_line(with(kLine, "account_id", null))), ""},
      {"required column missing", ok(read_transaction(with(kTransaction, "journal_id", {}))),
       ""},
  };
  for (const auto& c : cases) {
    // The assertion must stop the test here, since the next lines take the error out of the
    // result.
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_TRUE(c.result.error().is<core::DomainError::Storage>()) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(c.result.error().text(), c.expected) << c.name;
    }
  }
}

TEST(JournalRecords, LineReadsEveryField) {
  // The baseline has NULL in `base_amount`, so a value is set to show that the column is read.
  auto l = read_line(with(kLine, "base_amount", text("90.00")));
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_EQ(l->line_nr, 1);
  EXPECT_EQ(l->account_id, "4000");
  EXPECT_FALSE(l->doc_ref);
  EXPECT_EQ(l->effective_date.to_string(), "2024-12-31");
  EXPECT_EQ(l->description, "Huur");
  EXPECT_EQ(l->amount.to_string(), "100.50");
  EXPECT_EQ(l->debit_credit, DebitCredit::Debit);
  EXPECT_EQ(l->relation_id, "R1");
  EXPECT_FALSE(l->invoice_ref);
  EXPECT_EQ(l->base_amount->to_string(), "90.00");
}

}  // namespace
}  // namespace korvanta::journal
