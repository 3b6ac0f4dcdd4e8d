/*
 * Checks how stored rows turn into accounting records, how a relation is validated and how a page
 * number becomes a row offset. The reader tests share one pattern: a constant column list that
 * reads well is copied with one or more columns changed, built into a Row in memory, and given to
 * a reader. The result is then checked either field by field or by its exact error text. Because
 * the base lists are valid, a failure can be put down to the changed columns. ASSERT macros guard
 * a result before its value or error is used, since they leave the test at once.
 */
#include "db/records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace korvanta::db::records {
namespace {

using Value = Row::Value;
using Cols = std::vector<std::pair<std::string, Value>>;

// Names and values are filled in step, so the name at index i belongs to the value at index i.
// Column order follows cols, and a repeated name is passed on unchecked.
Row make_row(const Cols& cols) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<Value> values;
  for (const auto& [n, v] : cols) {
    names->push_back(n);
    values.push_back(v);
  }
  return Row(names, std::move(values));
}

// A copy of cols with one column replaced, added, or (value nullopt) removed.
Cols with(Cols cols, const std::string& name, std::optional<Value> value) {
  // cols was taken by value, so the shared constants stay as they are and calls can be nested to
  // change several columns. The first column with the name is the one changed.
  for (auto it = cols.begin(); it != cols.end(); ++it) {
    if (it->first != name) continue;
    if (value) {
      it->second = *value;
    } else {
      // Erasing invalidates the iterator, so the loop must not go on after this; the return below
      // ends it.
      cols.erase(it);
    }
    return cols;
  }
  // Reached when no column has this name: a value is appended, while nullopt leaves the list as it
  // was.
  if (value) cols.emplace_back(name, *value);
  return cols;
}

Value text(std::string s) { return Value(std::move(s)); }
Value num(std::int64_t v) { return Value(v); }
// A column that is present and holds NULL. Passing this to with() stores NULL, whereas
// std::nullopt drops the column. It must stay above the column lists, which copy it during
// start-up in order of definition.
const Value null = Value(std::monostate{});

const Cols kTransaction = {{"company_id", text("acme")}, {"id", num(7)},
                           {"journal_id", text("MEMO")}, {"description", text("Huur")},
                           {"period_number", num(12)},   {"fiscal_year", num(2024)},
                           {"date", text("2024-12-31")}, {"currency", text("EUR")},
                           {"exchange_rate", null},      {"reverses_id", null}};

const Cols kLine = {{"company_id", text("acme")},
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

const Cols kPeriod = {{"company_id", text("acme")},
                      {"fiscal_year", num(2024)},
                      {"period_number", num(12)},
                      {"description", text("Periode 12")},
                      {"start_date", text("2024-12-01")},
                      {"end_date", text("2024-12-31")},
                      {"status", text("Open")}};

// The postal columns are all NULL while the street address is filled, so a test can switch on one
// postal column at a time.
const Cols kRelation = {{"company_id", text("acme")},
                        {"id", text("R1")},
                        {"name", text("Oakwood")},
                        {"contact", null},
                        {"telephone", null},
                        {"fax", null},
                        {"email", text("a@b.nl")},
                        {"website", null},
                        {"commerce_nr", null},
                        {"tax_registration_country", text("NL")},
                        {"tax_ident", null},
                        {"street_address_street", text("Dorpsstraat 1")},
                        {"street_address_city", text("Utrecht")},
                        {"street_address_postal_code", text("3511AA")},
                        {"street_address_country", text("NL")},
                        {"postal_address_street", null},
                        {"postal_address_city", null},
                        {"postal_address_postal_code", null},
                        {"postal_address_country", null}};

std::string error_text(const core::DomainError& e) { return e.text(); }

TEST(Records, EnumerationsReadOnlyTheirExactStoredTexts) {
  EXPECT_EQ(to_text(JournalType::Memorial), "Memorial");
  EXPECT_EQ(to_text(AccountType::ProfitLoss), "ProfitLoss");
  EXPECT_EQ(to_text(DebitCredit::Credit), "Credit");
  EXPECT_EQ(to_text(PeriodStatus::Closed), "Closed");
  // Going to text and back must give the same value, which also shows that no two of these types
  // share a text.
  for (auto t : {JournalType::Opening, JournalType::Purchase, JournalType::Sales, JournalType::Bank,
                 JournalType::Cash, JournalType::Memorial})
    EXPECT_EQ(journal_type_from_text(to_text(t)), t);
  // Near misses: another case, a leading blank and a trailing blank. A reader that trimmed or
  // folded case would accept them.
  EXPECT_FALSE(journal_type_from_text("bank"));
  EXPECT_FALSE(journal_type_from_text(" Bank"));
  EXPECT_FALSE(account_type_from_text("balance"));
  EXPECT_FALSE(debit_credit_from_text("Debit "));
  EXPECT_FALSE(period_status_from_text("OPEN"));
}

TEST(Records, TransactionCurrencyIsAbsentForTheBaseCurrencyOnly) {
  struct Case {
    // The outer optional says whether the column exists, the Value inside what it holds; an
    // engaged optional with null is therefore a present NULL column.
    std::optional<Value> stored;  // nullopt: the column is missing
    std::optional<std::string> expected;
  };
  // Besides EUR, an empty text, NULL, a missing column and a number all read as no currency,
  // without an error. Lower-case "eur" is kept as it stands, so the comparison with the base
  // currency is exact.
  const std::vector<Case> cases = {{text("EUR"), std::nullopt}, {text(""), std::nullopt},
                                   {null, std::nullopt},        {std::nullopt, std::nullopt},
                                   {num(3), std::nullopt},      {text("USD"), "USD"},
                                   {text("eur"), "eur"}};
  for (const auto& c : cases) {
    auto t = row_to_transaction(make_row(with(kTransaction, "currency", c.stored)));
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->currency, c.expected);
  }
}

TEST(Records, TransactionReadsItsHeaderWithAnEmptyLineList) {
  // The base row has NULL here, so a number is put in to show that a set value is read.
  auto t = row_to_transaction(make_row(with(kTransaction, "reverses_id", num(3))));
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

TEST(Records, TolerantColumnsReadUnreadableValuesAsAbsent) {
  auto t = row_to_transaction(
      make_row(with(with(kTransaction, "exchange_rate", text("abc")), "reverses_id", text("x"))));
  // The read as a whole must succeed although a decimal column holds "abc" and an integer column
  // holds "x".
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_FALSE(t->exchange_rate);
  EXPECT_FALSE(t->reverses_id);

  auto rate = row_to_transaction(make_row(with(kTransaction, "exchange_rate", text("1.0850"))));
  ASSERT_TRUE(rate);
  // The trailing zero survives, so the number of decimals is kept as stored.
  EXPECT_EQ(rate->exchange_rate->to_string(), "1.0850");

  // A ledger account from before category and rgs_code existed.
  auto a = row_to_ledger_account(make_row({{"company_id", text("acme")},
                                           {"id", text("1000")},
                                           {"description", text("Kas")},
                                           {"account_type", text("Balance")}}));
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_FALSE(a->category);
  EXPECT_FALSE(a->rgs_code);

  auto line = row_to_transaction_line(make_row(with(kLine, "base_amount", text("n/a"))));
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_FALSE(line->base_amount);
}

TEST(Records, ReadersReportTheFirstFailingColumnInTheirReadOrder) {
  // The parsers' own descriptions are fetched here, so the expected texts below do not repeat
  // their wording. Each input must be one that fails to parse, since error() is read without a
  // check.
  auto bad_amount = core::Decimal::parse("abc").error();
  auto bad_date = core::Date::parse("2024-13-01").error();
  auto bad_start = core::Date::parse("x").error();
  struct Case {
    std::string name;
    core::Result<bool> result;
    // Empty means that only the kind of error is checked, not its text.
    std::string expected;
  };
  // The readers return results of different types; this keeps the error, or replaces the record
  // with true, so that all fit in one table.
  auto ok = [](auto r) -> core::Result<bool> {
    if (!r) return std::unexpected(r.error());
    return true;
  };
  // Cases with several broken columns fix the read order. With amount "abc" and side "debit", the
  // amount is reported; with a bad status and two bad dates, the status is; with two bad dates
  // alone, the start date is. Reordering the reads changes which error a caller sees.
  const std::vector<Case> cases = {
      {"amount before side",
       ok(row_to_transaction_line(
           make_row(with(with(kLine, "amount", text("abc")), "debit_credit", text("debit"))))),
       fmt::format("Storage error: Invalid amount in DB: {}", bad_amount)},
      {"side", ok(row_to_transaction_line(make_row(with(kLine, "debit_credit", text("debit"))))),
       "Storage error: Invalid debit_credit: debit"},
      {"line date",
       ok(row_to_transaction_line(make_row(with(kLine, "effective_date", text("2024-13-01"))))),
       fmt::format("Storage error: Invalid date in DB: {}", bad_date)},
      {"booking date",
       ok(row_to_transaction(make_row(with(kTransaction, "date", text("2024-13-01"))))),
       fmt::format("Storage error: Invalid date in DB: {}", bad_date)},
      {"status before dates",
       ok(row_to_fiscal_period(
           make_row(with(with(with(kPeriod, "status", text("Locked")), "start_date", text("x")),
                         "end_date", text("2024-13-01"))))),
       "Storage error: Invalid period status: Locked"},
      {"start date before end date",
       ok(row_to_fiscal_period(
           make_row(with(with(kPeriod, "start_date", text("x")), "end_date", text("2024-13-01"))))),
       fmt::format("Storage error: Invalid date: {}", bad_start)},
      {"journal type in lower case",
       ok(row_to_journal(make_row({{"company_id", text("acme")},
                                   {"id", text("BANK")},
                                   {"description", text("Bank")},
                                   {"journal_type", text("bank")}}))),
       "Storage error: Unknown journal type in DB: bank"},
      {"journal type with a leading blank",
       ok(row_to_journal(make_row({{"company_id", text("acme")},
                                   {"id", text("BANK")},
                                   {"description", text("Bank")},
                                   {"journal_type", text(" Bank")}}))),
       "Storage error: Unknown journal type in DB:  Bank"},
      {"account type",
       ok(row_to_ledger_account(make_row({{"company_id", text("acme")},
                                          {"id", text("1000")},
                                          {"description", text("Kas")},
                                          {"account_type", text("Asset")}}))),
       "Storage error: Unknown account type in DB: Asset"},
      {"rate",
       ok(row_to_vat_code(make_row({{"company_id", text("acme")},
                                    {"id", text("H")},
                                    {"description", text("Hoog")},
                                    {"rate", text("abc")},
                                    {"to_pay_account_id", null},
                                    {"to_claim_account_id", null}}))),
       fmt::format("Storage error: Invalid rate: {}", bad_amount)},
      {"required column holding NULL",
       ok(row_to_transaction_line(make_row(with(kLine, "account_id", null)))), ""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_TRUE(c.result.error().is<core::DomainError::Storage>()) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(error_text(c.result.error()), c.expected) << c.name;
    }
  }
}

TEST(Records, PeriodNumberTwelveReadsAsTwelve) {
  // The base period is read unchanged, which confirms that the failing period cases fail through
  // their altered columns.
  auto p = row_to_fiscal_period(make_row(kPeriod));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->period_number, 12);
  EXPECT_EQ(p->status, PeriodStatus::Open);
  EXPECT_EQ(p->end_date.to_string(), "2024-12-31");
}

TEST(Records, LineReadsEveryField) {
  auto l = row_to_transaction_line(make_row(with(kLine, "base_amount", text("90.00"))));
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_EQ(l->line_nr, 1);
  EXPECT_EQ(l->account_id, "4000");
  EXPECT_FALSE(l->doc_ref);
  EXPECT_EQ(l->amount.to_string(), "100.50");
  EXPECT_EQ(l->debit_credit, DebitCredit::Debit);
  EXPECT_EQ(l->relation_id, "R1");
  EXPECT_EQ(l->base_amount->to_string(), "90.00");
}

TEST(Records, PostalAddressExistsExactlyWhenItsStreetIsSet) {
  // A city without a street does not make an address: the street column alone decides.
  auto none = row_to_relation(make_row(with(kRelation, "postal_address_city", text("Amsterdam"))));
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(none->postal_address);
  EXPECT_EQ(none->street_address, (Address{"Dorpsstraat 1", "Utrecht", "3511AA", "NL"}));
  EXPECT_EQ(none->email, "a@b.nl");
  EXPECT_TRUE(none->bank_accounts.empty());

  // An empty street is still a set one, unlike NULL. The address then exists, and its NULL city,
  // postal code and country read as empty texts.
  auto empty = row_to_relation(make_row(with(kRelation, "postal_address_street", text(""))));
  ASSERT_TRUE(empty) << empty.error().text();
  ASSERT_TRUE(empty->postal_address);
  EXPECT_EQ(*empty->postal_address, (Address{"", "", "", ""}));
}

TEST(Records, RelationValidateNeedsANameThenAnId) {
  struct Case {
    std::string name, id;
    std::optional<std::string> error;
  };
  // The first case breaks both fields and expects the name error, which fixes the order of the
  // checks. Blank covers tabs, the no-break space and the ideographic space, not just ASCII
  // blanks.
  const std::vector<Case> cases = {
      {"   ", "", "Validation error: Relation name cannot be empty"},
      {"\u00a0", "R1", "Validation error: Relation name cannot be empty"},
      {"\u3000\t", "R1", "Validation error: Relation name cannot be empty"},
      {"A", "\t", "Validation error: Relation ID cannot be empty"},
      {"A", "R1", std::nullopt},
  };
  for (const auto& c : cases) {
    Relation r;
    r.name = c.name;
    r.id = c.id;
    auto v = r.validate();
    if (c.error) {
      ASSERT_FALSE(v) << c.name;
      EXPECT_EQ(v.error().text(), *c.error);
    } else {
      EXPECT_TRUE(v) << c.name;
    }
  }
}

TEST(Records, MapRowsKeepsOrderOrFailsWhole) {
  // The third row is the broken one. The two good rows before it must not come back as a partial
  // list.
  std::vector<Row> rows = {make_row(kPeriod), make_row(with(kPeriod, "period_number", num(1))),
                           make_row(with(kPeriod, "status", text("Gone"))), make_row(kPeriod)};
  auto failed = map_rows<FiscalPeriod>(rows, row_to_fiscal_period);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Storage error: Invalid period status: Gone");

  // Without the broken row the period numbers are 12, 1, 12, an unsorted order that would show any
  // reordering.
  rows.erase(rows.begin() + 2);
  auto all = map_rows<FiscalPeriod>(rows, row_to_fiscal_period);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].period_number, 12);
  EXPECT_EQ((*all)[1].period_number, 1);

  // No rows is a success with an empty list, not an error.
  auto none = map_rows<FiscalPeriod>(std::vector<Row>{}, row_to_fiscal_period);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Records, PageOffsetNeitherWrapsNorGoesNegative) {
  EXPECT_EQ(page_offset({.page = 1, .per_page = 50}), 0);
  EXPECT_EQ(page_offset({.page = 3, .per_page = 100}), 200);
  // Page 0 gives the same offset as page 1; subtracting one from an unsigned zero would wrap to a
  // huge page.
  EXPECT_EQ(page_offset({.page = 0, .per_page = 50}), 0);
  // 4294967294 pages of 2 rows are skipped, giving 8589934588, which does not fit in 32 bits; the
  // product has to be formed in a wider type.
  EXPECT_EQ(page_offset({.page = 4294967295u, .per_page = 2}), std::int64_t{8589934588});
  // 4294967294 times 4294967295 is about 1.8e19, above the signed 64-bit limit of about 9.2e18, so
  // the offset stops at that limit instead of turning negative.
  EXPECT_EQ(page_offset({.page = 4294967295u, .per_page = 4294967295u}),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace korvanta::db::records
