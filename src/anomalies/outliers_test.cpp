// The anomaly statistics as one table: each case is a small ledger and the findings it must
// give, written out as text.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "anomalies/outliers.h"

namespace korvanta::anomalies {
namespace {

// The text must be a valid decimal, because the parse result is dereferenced without a check. The
// scale written here survives into the findings, so "10.5" and "10.50" print differently even
// where the scan treats them as equal.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// The defaults leave out relation and reference, so a line built from a booking number and an
// amount alone gives the two duplicate passes nothing to group by. A case must name a relation to
// reach them.
AnomalyLine pl(std::int64_t tx, const char* amount, const char* day = "2024-01-01",
               std::optional<std::string> relation = std::nullopt,
               std::optional<std::string> ref = std::nullopt, const char* account = "4000") {
  // Positional initialisation follows the member order of AnomalyLine. Relation and reference have
  // the same type, so swapping them would still compile and quietly change what the cases test.
  return {account, relation, ref, tx, dec(amount), *core::Date::parse(day), LineKind::ProfitLoss};
}
// Only the booking and the account matter to the cases. The amount is a fixed filler and the date
// stays default-constructed.
AnomalyLine vat(std::int64_t tx, const char* account) {
  return {account, std::nullopt, std::nullopt, tx, dec("21.00"), {}, LineKind::Vat};
}

// The opening bracket is already in the string, so a size above 1 means an element has been
// written and a comma is due: "1500" and "21" give "[1500,21]", an empty list gives "[]".
std::string join(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const auto& s : list) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}

// Puts every field of a finding into one line, so that a case can state its expectation as plain
// text. The other booking is marked with "~" and the distance in days ends in "d".
std::string text(const AnomalyFinding& f) {
  std::string out(type_name(f));
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        out += " " + std::to_string(v.transaction_id);
        // The choice must be made at compile time, since each branch reads members that the other
        // alternatives lack. T is decayed because v is a const reference, which would match none
        // of the plain types. The last branch takes whatever is left, at present
        // PossibleDuplicate.
        if constexpr (std::is_same_v<T, AmountOutlier>)
          out += " " + v.account_id + " " + v.amount.to_string() + " " +
                 v.typical_low.to_string() + ".." + v.typical_high.to_string();
        else if constexpr (std::is_same_v<T, AccountVatCombo>)
          out += " " + v.account_id + " " + join(v.vat_accounts) + " " +
                 join(v.usual_vat_accounts);
        else if constexpr (std::is_same_v<T, DuplicateInvoice>)
          out += " ~" + std::to_string(v.other_transaction_id) + " " + v.relation_id + " " +
                 v.invoice_ref;
        else
          out += " ~" + std::to_string(v.other_transaction_id) + " " + v.relation_id + " " +
                 v.amount.to_string() + " " + std::to_string(v.days_apart) + "d";
      },
      f);
  return out;
}

// Reference bookings 1.. with one profit-and-loss line each.
std::vector<AnomalyLine> references(std::vector<const char*> amounts) {
  std::vector<AnomalyLine> lines;
  // Numbering starts at 1 and the cases that add open bookings to these use 50 and up, so a
  // reference booking is never open by accident.
  std::int64_t tx = 1;
  for (const char* a : amounts) lines.push_back(pl(tx++, a));
  return lines;
}
std::vector<const char*> repeat(const char* a, int n) { return std::vector<const char*>(n, a); }
// The left operand is taken by value and extended, so sums can be chained without changing the
// named lists they start from. The right-hand elements always come last.
std::vector<const char*> operator+(std::vector<const char*> x, const std::vector<const char*>& y) {
  x.insert(x.end(), y.begin(), y.end());
  return x;
}
// Line order matters to the cases: the left lines reach the scan first.
std::vector<AnomalyLine> operator+(std::vector<AnomalyLine> x, const std::vector<AnomalyLine>& y) {
  x.insert(x.end(), y.begin(), y.end());
  return x;
}

// Reference bookings 1..n on account 4000, each with VAT account 1500 (or none).
std::vector<AnomalyLine> habit(int n, bool with_vat) {
  std::vector<AnomalyLine> lines;
  for (int tx = 1; tx <= n; ++tx) {
    // Equal amounts on every booking leave no spread, so these ledgers yield no amount band and a
    // case built on them shows combination findings alone.
    lines.push_back(pl(tx, "50.00"));
    if (with_vat) lines.push_back(vat(tx, "1500"));
  }
  return lines;
}

// A small ledger, its open bookings and the findings it must give, written out as text.
struct ScanCase {
  const char* name;
  std::vector<AnomalyLine> lines;
  // Bookings not listed here count as reference bookings.
  std::unordered_set<std::int64_t> open;
  // Compared as a whole list, so order counts, and a missing or an extra finding fails the case.
  std::vector<std::string> findings;
};
void expect_findings(std::span<const ScanCase> cases) {
  for (const auto& c : cases) {
    // Adds the case name to a failure message, as all cases share the one expectation below. That
    // expectation does not abort, so later cases still run.
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& f : detect_outliers(c.lines, c.open)) got.push_back(text(f));
    EXPECT_EQ(got, c.findings);
  }
}

// Three bookings with one reference show how partners are named: 5 points to 9, while 9 and 12
// both point to 5, the first. In the last case 1 and 3 are already duplicate invoices, so only 2
// gets a possible duplicate, although its partner is 1.
TEST(AnomalyStatistics, FindingsOfEachPass) {
  // Eleven amounts, one short of a band. A further 100.00 makes twelve, with median 100 and median
  // deviation (3 + 5) / 2 = 4. The expected band reaches 23.7216 to either side, which is 5.9304
  // times that deviation.
  const auto spread = std::vector<const char*>{"90.00", "95.00", "100.00", "105.00", "110.00",
                                               "92.00", "97.00", "102.00", "107.00", "99.00",
                                               "101.00"};
  // Seven of each value put the median at 105 and every deviation at 5, so the band is 105 plus
  // and minus 5 × 5.9304 = 29.652.
  const auto band14 = repeat("100.00", 7) + repeat("110.00", 7);
  // Amounts exactly on an edge, 134.652 and 75.348, are still usual; 134.66 and 75.34 are not.
  // Booking 53 has two amounts outside, and only its first line is reported. With twelve equal
  // amounts out of fourteen the median deviation is 0, and then even 99999.00 goes unreported.
  const ScanCase cases[] = {
      {"11 amounts make no band", references(spread) + std::vector{pl(50, "1000.00")}, {50}, {}},
      {"12 amounts make one",
       references(spread + std::vector<const char*>{"100.00"}) + std::vector{pl(50, "1000.00")},
       {50},
       {"amount_outlier 50 4000 1000.00 76.278400..123.721600"}},
      {"MAD zero gives no band", references(repeat("100.00", 12) + repeat("110.00", 2)) +
                                     std::vector{pl(50, "99999.00")},
       {50}, {}},
      {"band edges; one finding per booking and account",
       references(band14) + std::vector{pl(50, "134.65"), pl(51, "134.652000"), pl(52, "75.348"),
                                        pl(53, "134.66"), pl(53, "500.00"), pl(54, "75.34")},
       {50, 51, 52, 53, 54},
       {"amount_outlier 53 4000 134.66 75.348000..134.652000",
        "amount_outlier 54 4000 75.34 75.348000..134.652000"}},
      {"no open bookings, no findings",
       references(band14) + std::vector{pl(50, "900.00", "2024-01-01", "R", "A"),
                                         pl(51, "900.00", "2024-01-01", "R", "A")},
       {}, {}},
      {"8 uses make a habit: missing VAT", habit(8, true) + std::vector{pl(50, "50.00")},
       {50}, {"account_vat_combo 50 4000 [] [1500]"}},
      {"7 uses do not", habit(7, true) + std::vector{pl(50, "50.00")}, {50}, {}},
      {"unusual VAT where there never was any",
       habit(8, false) + std::vector{pl(50, "50.00"), vat(50, "1600"), vat(50, "1500")},
       {50}, {"account_vat_combo 50 4000 [1500,1600] []"}},
      {"invoice references compare trimmed and lower-cased",
       {pl(5, "10.00", "2024-01-01", "R", "INV-1"), pl(9, "20.00", "2024-03-01", "R", " inv-1 "),
        pl(12, "30.00", "2024-05-01", "R", "INV-1"), pl(3, "40.00", "2024-01-01", "S", "INV-1")},
       {5, 9, 12, 3},
       {"duplicate_invoice 5 ~9 R inv-1", "duplicate_invoice 9 ~5 R inv-1",
        "duplicate_invoice 12 ~5 R inv-1"}},
      {"10 days apart is a possible duplicate, 11 is not",
       {pl(1, "10.50", "2024-01-01", "R"), pl(2, "10.5", "2024-01-11", "R", "X"),
        pl(3, "7.00", "2024-01-01", "S"), pl(4, "7.00", "2024-01-12", "S")},
       {1, 2, 3, 4},
       {"possible_duplicate 1 ~2 R 10.50 10d", "possible_duplicate 2 ~1 R 10.5 10d"}},
      {"both references present: no possible duplicate",
       {pl(1, "10.00", "2024-01-01", "R", "A"), pl(2, "10.00", "2024-01-02", "R", "B")},
       {1, 2},
       {}},
      {"a duplicate invoice takes no possible duplicate",
       {pl(1, "10.00", "2024-01-01", "R", "A"), pl(2, "10.00", "2024-01-02", "R"),
        pl(3, "10.00", "2024-01-03", "R", "A")},
       {1, 2, 3},
       {"duplicate_invoice 1 ~3 R a", "duplicate_invoice 3 ~1 R a",
        "possible_duplicate 2 ~1 R 10.00 1d"}},
  };
  expect_findings(cases);
}

// The scan keeps ids as numbers and a booking's facts as chains: the findings must not depend on
// the order in which texts were first seen, nor on a booking's lines coming together.
TEST(AnomalyStatistics, FindingsFollowTheTextsNotTheOrderOfTheLines) {
  const auto band14 = repeat("100.00", 7) + repeat("110.00", 7);
  // Moves a whole list to another account. Account "400" gets no reference amounts of its own, so
  // its 500.00 stays unreported, while the same amount on "40" is found.
  const auto in = [](std::vector<AnomalyLine> lines, const char* account) {
    for (auto& l : lines) l.account_id = account;
    return lines;
  };
  // Order by text differs from order by number: "1500" comes before "21", "R10" before "R9" and
  // "10.00" before "9.00". Totals are compared by value, so 4.00 + 6.50 on one booking matches
  // 10.5 on another, and each finding prints its own total.
  const ScanCase cases[] = {
      {"a booking's lines apart, its account twice: one finding, in line order",
       references(band14) + std::vector{pl(50, "500.00"), pl(51, "10.00"), pl(50, "600.00")},
       {50, 51},
       {"amount_outlier 50 4000 500.00 75.348000..134.652000",
        "amount_outlier 51 4000 10.00 75.348000..134.652000"}},
      {"amounts keep every digit, their scale and their sign",
       references(band14) + std::vector{pl(50, "98765432109876.543210"), pl(51, "-0.00"),
                                         pl(52, "-4294967296.5")},
       {50, 51, 52},
       {"amount_outlier 50 4000 98765432109876.543210 75.348000..134.652000",
        "amount_outlier 51 4000 -0.00 75.348000..134.652000",
        "amount_outlier 52 4000 -4294967296.5 75.348000..134.652000"}},
      {"VAT accounts in text order whatever the order of their lines",
       habit(8, true) + std::vector{vat(50, "21"), pl(50, "50.00"), vat(51, "1600"),
                                    pl(51, "50.00"), vat(50, "1500"), pl(50, "50.00"),
                                    vat(50, "21")},
       {50, 51},
       {"account_vat_combo 50 4000 [1500,21] [1500]",
        "account_vat_combo 51 4000 [1600] [1500]"}},
      {"a tie for the usual combination goes to the first by text",
       [] {
         std::vector<AnomalyLine> lines;
         for (int tx = 1; tx <= 8; ++tx) {
           lines.push_back(pl(tx, "50.00"));
           // Each combination is used four times, and "9" is seen first. The expected answer is
           // still "10", the smaller text. The eight uses that make a habit are thus counted over
           // the account, not over one combination.
           lines.push_back(vat(tx, tx <= 4 ? "9" : "10"));
         }
         return lines;
       }() + std::vector{pl(50, "50.00")},
       {50},
       {"account_vat_combo 50 4000 [] [10]"}},
      {"a relation on several lines counts their total; a reference on one of them counts",
       {pl(1, "4.00", "2024-01-01", "R", "A"), pl(2, "10.5", "2024-01-05", "R"),
        pl(1, "6.50", "2024-01-01", "R"), pl(3, "7.00", "2024-02-01", "S", "X"),
        pl(3, "1.00", "2024-02-01", "S"), pl(4, "8.00", "2024-02-02", "S", "Y")},
       {1, 2, 3, 4},
       {"possible_duplicate 1 ~2 R 10.50 4d", "possible_duplicate 2 ~1 R 10.5 4d"}},
      {"invoice groups in the order of their texts, a booking once in each",
       {pl(1, "1.00", "2024-01-01", "R9", "A"), pl(1, "2.00", "2024-01-01", "R9", " a"),
        pl(2, "3.00", "2024-03-01", "R9", "a"), pl(3, "4.00", "2024-05-01", "R10", "B"),
        pl(4, "5.00", "2024-07-01", "R10", "b"), pl(5, "6.00", "2024-09-01", "R", "Z"),
        pl(6, "7.00", "2024-11-01", "R", "z "), pl(7, "8.00", "2025-01-01", "R", "y"),
        pl(8, "9.00", "2025-03-01", "R", "Y")},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"duplicate_invoice 7 ~8 R y", "duplicate_invoice 8 ~7 R y", "duplicate_invoice 5 ~6 R z",
        "duplicate_invoice 6 ~5 R z", "duplicate_invoice 3 ~4 R10 b",
        "duplicate_invoice 4 ~3 R10 b", "duplicate_invoice 1 ~2 R9 a",
        "duplicate_invoice 2 ~1 R9 a"}},
      {"same totals group in the order of their texts",
       {pl(1, "9.00", "2024-01-01", "R"), pl(2, "9", "2024-01-02", "R"),
        pl(3, "10.00", "2024-01-01", "R"), pl(4, "10", "2024-01-03", "R")},
       {1, 2, 3, 4},
       {"possible_duplicate 3 ~4 R 10.00 2d", "possible_duplicate 4 ~3 R 10 2d",
        "possible_duplicate 1 ~2 R 9.00 1d", "possible_duplicate 2 ~1 R 9 1d"}},
      {"accounts are told apart by their whole text",
       in(references(band14), "40") + in(std::vector{pl(50, "500.00")}, "400") +
           in(std::vector{pl(51, "500.00")}, "40"),
       {50, 51},
       {"amount_outlier 51 40 500.00 75.348000..134.652000"}},
  };
  expect_findings(cases);
}

TEST(AnomalyStatistics, MedianHalvesWithTheDigitsItNeeds) {
  // The list must already be sorted, as median only picks by position. Here the sixth and seventh
  // values, 100.00 and 100.01, sum to 200.01, and half of that needs a third decimal.
  std::vector<core::Decimal> twelve;
  for (const char* a : {"90.00", "91.00", "92.00", "93.00", "94.00", "100.00", "100.01", "101.00",
                        "102.00", "103.00", "104.00", "105.00"})
    twelve.push_back(dec(a));
  EXPECT_EQ(median(twelve).to_string(), "100.005");
  // An even count whose half needs no extra digit: 210.00 / 2 stays at two decimals.
  const std::vector<core::Decimal> even{dec("100.00"), dec("110.00")};
  EXPECT_EQ(median(even).to_string(), "105.00");
  EXPECT_EQ(median({}).to_string(), "0");
  std::vector<std::string> deviations;
  // One value lies below 105.00 and one above, so equal results show that the sign is dropped.
  // Comparing texts checks the scale as well.
  for (const auto& d : abs_deviations(even, dec("105.00"))) deviations.push_back(d.to_string());
  EXPECT_EQ(deviations, (std::vector<std::string>{"5.00", "5.00"}));
}

}  // namespace
}  // namespace korvanta::anomalies
