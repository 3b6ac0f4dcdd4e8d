/*
 * Checks how incoming payments, refunds and payouts become suggested bookings, by running the
 * matching and payout functions against a real test database. A payment first goes through the
 * match rules, and the match found then decides which lines its draft gets; here most drafts are
 * fed a hand-made match, so the two steps are tested apart. The database tests share one fixture
 * whose bookings sit on chosen edges of amount and date, so changing a seeded date or amount can
 * break cases far below it. Drafts are compared as one flat string, which pins accounts, amounts,
 * order and issues together. The remaining tests need no database and cover invoice numbers in
 * text, settlement drafts, key modes and payload parsing.
 */
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings_store.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "integrations/payments/matching.h"
#include "integrations/payments/mollie.h"
#include "integrations/payments/payouts.h"
#include "integrations/payments/stripe.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;
// The text must be a valid decimal: the parse result is dereferenced without a check.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// The number may start inside a word: FACTUUR123 gives UUR123 and ABCDE123 gives E123, the first
// four letters dropped in both. Short digit runs such as "ab12" yield nothing, while "x/12/3"
// counts with its separators. A run of 25 digits gives no number at all rather than a shortened
// one, which could point at a wrong invoice.
TEST(InvoiceNumber, FirstTokenOfTheText) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"FACTUUR123", "UUR123"},
           {"Factuur 2024-001", "2024-001"},
           {"INV-00123", "INV-00123"},
           {"Betaling factuur INV-2024-017", "INV-2024-017"},
           {"ab12", std::nullopt},
           {"order 12", std::nullopt},
           {"Order #4567", "4567"},
           {"ABCDE123", "E123"},
           {std::string(25, '7'), std::nullopt},
           {"Caf\xC3\xA9 2024-0099", "2024-0099"},
           {"ab", std::nullopt},
           {"", std::nullopt},
           {"x/12/3", "x/12/3"},
       })
    EXPECT_EQ(matching::extract_invoice_number(c.text), c.expected) << c.text;
}

// GoogleTest builds a new fixture object for each test, so bookings, settings and renamed tables
// in one test don't reach the next. The seeded ids are used as literals in the expectations.
class Matching : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  void SetUp() override {
    // rel_x belongs to another company on purpose: a relation id found in a payment's metadata
    // must be looked up within the payment's own company, or it would match here.
    db.exec("INSERT INTO relations (company_id, id, name) VALUES "
            "('acme', 'rel_1', 'Klant'), ('other', 'rel_x', 'Ander')");
    // The one booking with a document reference, so a payment text naming 2024-007 can lead to 42
    // and to no other. Its amount is also shared with the next two, which makes the amount rule
    // ambiguous on some dates.
    booking(42, "2025-03-01", "121.00", "Debit", "rel_1", "2024-007");
    // The extra 0.004 shows that amounts are compared with a small tolerance: a payment of 121.00
    // still counts this booking.
    booking(43, "2025-02-20", "121.004", "Debit", std::nullopt, std::nullopt);  // 14 days before
    booking(44, "2025-02-19", "121.00", "Debit", std::nullopt, std::nullopt);   // 15 days before
    // This and the next booking have the same amount two days apart, so a payment dated between
    // them has two candidates and must not be settled with either.
    booking(45, "2025-03-10", "55.00", "Debit", "rel_1", std::nullopt);
    booking(46, "2025-03-12", "55.00", "Debit", std::nullopt, std::nullopt);
    // Debits of an amount that are no sales invoice: a purchase's cost, and a payment booked
    // earlier on the provider's balance account; beside a purchase of 60.00, a sale of it.
    seed(50, "2025-08-04", {{.account = "4600", .amount = "77.77"},
                            {.account = "1600", .amount = "77.77", .side = "Credit"}});
    // The debit equals the two credits, 100.41 + 21.09 = 121.50, so a search on amount alone would
    // find the payment's own earlier booking and settle the payment with itself.
    seed(51, "2025-08-12", {{.account = "1120", .amount = "121.50"},
                            {.account = "8000", .amount = "100.41", .side = "Credit"},
                            {.account = "1501", .amount = "21.09", .side = "Credit"}});
    // The 60.00 sale is four days from the payment tested and the purchase after it two days, so
    // choosing by nearness without looking at the account would pick the purchase.
    seed(52, "2025-09-01", {{.account = "8000", .amount = "60.00", .side = "Credit"},
                            {.account = "1301", .amount = "60.00", .relation = "rel_1"}});
    seed(53, "2025-09-03", {{.account = "4600", .amount = "60.00"},
                            {.account = "1600", .amount = "60.00", .side = "Credit"}});
  }
  // Journal and period are fixed whatever the date, so tests using this helper can vary the date,
  // accounts and amounts, but not the period.
  void seed(int id, const char* date, std::vector<testing::SeedLine> lines) {
    testing::seed_booking(db.pool(), {.id = id, .journal = "MEMO", .date = date, .period = 8,
                                      .fiscal_year = 2025, .lines = std::move(lines)});
  }
  // Makes a booking of a single line on debtors account 1300, with no counter line. That is enough
  // for the match rules, which look for an invoice by its debtors line, but it is not a balanced
  // entry.
  void booking(int id, const char* date, const char* amount, const char* side,
               std::optional<std::string> relation, std::optional<std::string> doc) {
    testing::seed_booking(db.pool(), {.id = id, .journal = "VERK", .date = date,
                                      .description = "f", .period = 3, .fiscal_year = 2025,
                                      .lines = {{.account = "1300", .amount = amount, .side = side,
                                                 .relation = std::move(relation),
                                                 .doc_ref = std::move(doc), .description = "f"}}});
  }
};

// The rules run from the strongest evidence to the weakest: invoice id in the metadata, relation
// id in the metadata, invoice number in the text, then amount with date. The first three give
// High, a single amount candidate gives Medium, and several give Low without a booking.
TEST_F(Matching, RulesInOrder) {
  struct Case {
    std::string name;
    json metadata;  // null: none
    std::string description;
    std::string amount;
    std::optional<std::string> date;
    // Braces in order: the reasons as key and detail, the booking id, the relation id, the
    // confidence.
    MatchResult expected;
  };
  using C = MatchConfidence;
  // An id must be a JSON string to count: the number 42 is passed over and the relation decides.
  // "+42" is accepted and resolves to 42, while the reason keeps the text as received. For the
  // date window, a payment of 6 March reaches back to 20 February (14 days) but not to the 19th,
  // so it has two candidates, 42 and 43. A payment of 5 February reaches forward to the 19th, so
  // 44 is alone.
  const std::vector<Case> cases{
      {"metadata invoice", {{"invoice_id", "42"}}, "", "999", std::nullopt,
       {{{"match.reason.metadata_invoice_id", "42"}}, "42", "rel_1", C::High}},
      {"plus sign", {{"invoice_id", "+42"}}, "", "1", std::nullopt,
       {{{"match.reason.metadata_invoice_id", "+42"}}, "42", "rel_1", C::High}},
      {"number skips rule 1", {{"invoice_id", 42}, {"relation_id", "rel_1"}}, "", "1", std::nullopt,
       {{{"match.reason.metadata_relation_id", "rel_1"}}, std::nullopt, "rel_1", C::High}},
      {"other company's relation", {{"relation_id", "rel_x"}}, "", "1", std::nullopt,
       MatchResult::no_match()},
      {"letters fall through", {{"invoice_id", "INV42"}}, "Betaling factuur 2024-007", "1",
       std::nullopt,
       {{{"match.reason.invoice_number_in_description", "2024-007"}}, "42", "rel_1", C::High}},
      {"amount 14 days", json(), "", "121.00", "2025-03-06T10:00:00+00:00",
       {{{"match.reason.multiple_amount_candidates", "2"}}, std::nullopt, std::nullopt, C::Low}},
      {"amount alone", json(), "", "121.00", "2025-02-05",
       {{{"match.reason.amount_and_date", std::nullopt}}, "44", std::nullopt, C::Medium}},
      {"two candidates", json(), "", "55", "2025-03-11",
       {{{"match.reason.multiple_amount_candidates", "2"}}, std::nullopt, std::nullopt, C::Low}},
      {"no date", json(), "", "121.00", std::nullopt, MatchResult::no_match()},
      {"a purchase of the amount", json(), "", "77.77", "2025-08-06", MatchResult::no_match()},
      {"the payment's own booking", json(), "", "121.50", "2025-08-12", MatchResult::no_match()},
      {"a sale beside a purchase of the amount", json(), "", "60.00", "2025-09-05",
       {{{"match.reason.amount_and_date", std::nullopt}}, "52", "rel_1", C::Medium}},
  };
  // Each case names itself on failure, and EXPECT lets the remaining cases run.
  for (const auto& c : cases) {
    PaymentToMatch p;
    p.id = "tr_1";
    p.description = c.description;
    p.amount = dec(c.amount.c_str());
    // The payment holds a pointer to the metadata, not a copy, so the case must outlive the call.
    // A null JSON value becomes a null pointer, which stands for a payment without metadata.
    p.metadata = c.metadata.is_null() ? nullptr : &c.metadata;
    p.date = c.date;
    EXPECT_EQ(matching::match_payment(db.pool(), "acme", p), c.expected) << c.name;
  }
  // The debtors are the accounts of the company's own pattern.
  seed(54, "2025-10-01", {{.account = "1100", .amount = "33.00"}});
  // Matched twice with nothing but the setting changed between, so the pattern alone explains the
  // different outcome.
  PaymentToMatch on_1100;
  on_1100.amount = dec("33.00");
  on_1100.date = "2025-10-02";
  EXPECT_EQ(matching::match_payment(db.pool(), "acme", on_1100), MatchResult::no_match());
  // The pattern 110% covers account 1100, which the default did not. The second call sees the new
  // value at once, so the pattern is read again for each match.
  ASSERT_TRUE(db::set_setting(db.pool(), "acme", "debtor_account_pattern", "110%").has_value());
  EXPECT_EQ(matching::match_payment(db.pool(), "acme", on_1100),
            (MatchResult{{{"match.reason.amount_and_date", std::nullopt}}, "54", std::nullopt,
                         MatchConfidence::Medium}));
}

// A sale held for approval, or rejected, is owed by nobody: no rule settles a payment with it.
TEST_F(Matching, AHeldInvoiceIsSettledByNoPayment) {
  // Not posted, yet it has an id, an invoice number and an amount that the rules could find.
  // Without the check on posting, each case below would settle it.
  testing::seed_booking(db.pool(), {.id = 60, .journal = "VERK", .date = "2025-11-03",
                                    .description = "f", .period = 11, .fiscal_year = 2025,
                                    .posted = false,
                                    .lines = {{.account = "1300", .amount = "333.33",
                                               .relation = "rel_1", .invoice_ref = "2025-500",
                                               .description = "f"}}});
  // Declared outside the loop because the cases and the payment refer to it by pointer.
  const json by_id = {{"invoice_id", "60"}};
  struct Case {
    std::string name;
    const json* metadata;
    std::string description;
  };
  // Amount and date fit in all three cases, so a rule that turns the held invoice down must not
  // let it slip through by way of the amount rule either.
  for (const Case& c : {Case{"its id in the metadata", &by_id, ""},
                        Case{"its number in the text", nullptr, "Betaling factuur 2025-500"},
                        Case{"its amount and date", nullptr, ""}}) {
    PaymentToMatch p;
    p.id = "tr_9";
    p.description = c.description;
    p.amount = dec("333.33");
    p.metadata = c.metadata;
    p.date = "2025-11-04";
    EXPECT_EQ(matching::match_payment(db.pool(), "acme", p), MatchResult::no_match()) << c.name;
  }
}

// Writes a draft as text, one group per line: account:debit/credit:relation:matched
// booking:invoice reference, with "-" for an absent value and a space after each. So
// "1301:0/100.00:jansen:47:V2026-001 " credits 100.00 on the invoice's own item. The order of the
// lines is part of what is compared.
std::string suggestion_lines(const SuggestedBooking& s) {
  std::string out;
  for (const auto& l : s.lines)
    out += l.account_id + ":" + l.debit.to_string() + "/" + l.credit.to_string() + ":" +
           l.relation_id.value_or("-") + ":" + l.matched_transaction_id.value_or("-") + ":" +
           l.invoice_ref.value_or("-") + " ";
  // Issues follow the lines, marked with "!", so a draft can show both; an empty string would mean
  // neither.
  for (const auto& i : s.issues) out += "!" + i + " ";
  return out;
}

// A payment's draft: the clearing account, the fee, and either the matched invoice's own open
// item or revenue with the VAT split out by the company's sales VAT code; its refund reverses
// the sale's lines for their share.
TEST_F(Matching, PaymentAndRefundDraftsBookTheCompanysAccounts) {
  // Three codes share the rate of 21 to pin the default choice. 20x sorts first but has no account
  // to pay to, so it is passed over; 21b is inserted before 21a, so taking the first row instead
  // of the lowest id would give 15011 instead of 15010.
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21b', 'hoog', '21', '15011'), ('acme', '21a', 'hoog', '21', '15010'), "
          "('acme', '20x', 'zonder rekening', '21', NULL), ('acme', '9uit', 'laag', '9', '15020')");
  // 1290 is the lower number, yet the automatic choice must be 1305: 1290 is not taken as a
  // debtors account unless the configuration names it.
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '1290', 'Vooruit', 'Balance'), ('acme', '1305', 'Debiteuren', 'Balance')");
  // The invoice's debtors line carries the relation jansen while the match says rel_1. The
  // expected credit keeps jansen, so the open item is closed with its own account, relation and
  // reference and not with those of the match.
  testing::seed_booking(db.pool(), {.id = 47, .journal = "VERK", .date = "2025-03-01",
                                    .description = "V2026-001", .period = 3, .fiscal_year = 2025,
                                    .lines = {{.account = "8000", .amount = "200.00", .side = "Credit"},
                                              {.account = "1301", .amount = "242.00",
                                               .relation = "jansen", .invoice_ref = "V2026-001"}}});
  // Has no debtors line, which forces the draft to find a debtors account elsewhere.
  testing::seed_booking(db.pool(), {.id = 48, .journal = "VERK", .date = "2025-03-01",
                                    .description = "memo", .period = 3, .fiscal_year = 2025,
                                    .lines = {{.account = "4000", .amount = "10.00"}}});
  // Aggregate initialisation goes by position, so reordering the fields of the configuration would
  // silently change these values where the types allow it. Account 4310 is not named here: the fee
  // lines below land on it by default.
  MollieBookingConfig full{"1105", std::nullopt, FeePattern::InBooking, "8000",
                           AutoConfirmMode::Never, std::nullopt, std::nullopt};
  // Works on a copy, so a change made for one case never leaks into another.
  auto with = [&](auto change) {
    auto c = full;
    change(c);
    return c;
  };
  // The reason key is a dummy; the draft depends on the booking id and the relation.
  auto matched = [](const char* id) {
    return MatchResult{{{"k", std::nullopt}}, id, "rel_1", MatchConfidence::High};
  };
  MatchResult relation_only{{{"k", std::nullopt}}, std::nullopt, "rel_1", MatchConfidence::High};
  // Amount 100.00 and net 97.10 imply a fee of 2.90. The time in the date must be cut off, as the
  // draft's date is expected to be 2025-03-04.
  PaymentForBooking p{"tr_9", "Bestelling", "2025-03-04T12:00:00+00:00", dec("100.00"), dec("97.10")};
  // A net of 101 would imply a fee of -1.00. No fee line is made then, and the clearing account
  // takes the full 100.00.
  auto above = p;
  above.net = dec("101");
  struct Case {
    std::string name;
    PaymentForBooking payment;
    MatchResult match;
    MollieBookingConfig config;
    std::string expected;
  };
  // Revenue is the amount without VAT and the VAT line is the rest, so the two add up to the
  // payment: 100.00 / 1.21 gives 82.64 and 17.36, and 100.00 / 1.09 gives 91.74 and 8.26. A
  // separate fee leaves the full 100.00 on the clearing account. Without a clearing account no
  // line is made at all, while a missing revenue account or VAT account still keeps the lines that
  // can be made.
  for (const Case& c : std::vector<Case>{
           {"invoice's own item", p, matched("47"), full,
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- 1301:0/100.00:jansen:47:V2026-001 "},
           {"invoice without debtors line: configured", p, matched("48"),
            with([](auto& c) { c.debtors_account_id = "1290"; }),
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- 1290:0/100.00:rel_1:48:- "},
           {"invoice without debtors line: first debtors account", p, matched("48"), full,
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- 1305:0/100.00:rel_1:48:- "},
           {"no invoice: lowest code of 21 %", p, MatchResult::no_match(),
            with([](auto& c) { c.fee_pattern = FeePattern::Separate; }),
            "1105:100.00/0:-:-:- 8000:0/82.64:-:-:- 15010:0/17.36:-:-:- "},
           {"fee above the amount", above, MatchResult::no_match(), full,
            "1105:100.00/0:-:-:- 8000:0/82.64:-:-:- 15010:0/17.36:-:-:- "},
           {"configured code", p, relation_only, with([](auto& c) { c.vat_code_id = "9uit"; }),
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- 8000:0/91.74:rel_1:-:- 15020:0/8.26:-:-:- "},
           {"configured code without to-pay account", p, relation_only,
            with([](auto& c) { c.vat_code_id = "20x"; }),
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- 8000:0/82.64:rel_1:-:- "
            "!integrations.draft.issue.vat_code_missing:20x "},
           {"no bank", p, matched("47"), with([](auto& c) { c.bank_mollie_account_id.reset(); }),
            "!integrations.draft.issue.bank_mollie_missing "},
           {"no revenue", p, relation_only,
            with([](auto& c) { c.default_revenue_account_id.reset(); }),
            "1105:97.10/0:rel_1:-:- 4310:2.90/0:-:-:- !integrations.draft.issue.revenue_missing "},
       }) {
    // A storage error would make value() throw and fail the test, so it can't pass for an empty
    // draft.
    auto s = matching::build_payment_suggestion(db.pool(), "acme", c.payment, c.match, c.config).value();
    EXPECT_EQ(suggestion_lines(s), c.expected) << c.name;
    EXPECT_EQ(s.date, "2025-03-04");
    EXPECT_EQ(s.description, "Mollie tr_9 \u2014 Bestelling");
  }
  // Refunds: the whole sale back, half of it, and an invoice payment's debtors line.
  auto refund = [&](const MatchResult& m, const char* amount) {
    // Refunds reuse the payment with its fee of 2.90, yet no fee line is expected: the clearing
    // account is credited with exactly the refunded amount.
    return suggestion_lines(
        matching::build_refund_suggestion(db.pool(), "acme", p, m, full, dec(amount)).value());
  };
  EXPECT_EQ(refund(MatchResult::no_match(), "100.00"),
            "8000:82.64/0:-:-:- 15010:17.36/0:-:-:- 1105:0/100.00:-:-:- ");
  // Half of the sale: 82.64 becomes 41.32 and 17.36 becomes 8.68, together 50.00 again.
  EXPECT_EQ(refund(MatchResult::no_match(), "50.00"),
            "8000:41.32/0:-:-:- 15010:8.68/0:-:-:- 1105:0/50.00:-:-:- ");
  // The refund of an invoice payment opens the invoice's item again for 30.00. Revenue and VAT
  // stay untouched, because the invoice booked those itself.
  EXPECT_EQ(refund(matched("47"), "30.00"),
            "1301:30.00/0:jansen:47:V2026-001 1105:0/30.00:rel_1:-:- ");
  // A Stripe payment's texts name Stripe, its invoice line and its refund included.
  auto stripe = p;
  // The name must be set here: the payment above leaves it out and its texts say Mollie.
  stripe.id = "ch_1";
  stripe.provider = "Stripe";
  // Collects the texts alone, leaving out accounts and amounts, which the other helper covers.
  auto texts = [](const SuggestedBooking& s) {
    std::string out = s.description;
    for (const auto& l : s.lines) out += " | " + l.description;
    return out;
  };
  EXPECT_EQ(texts(matching::build_payment_suggestion(db.pool(), "acme", stripe, matched("47"), full).value()),
            "Stripe ch_1 \u2014 Bestelling | Stripe payment ch_1 | Stripe-fee ch_1 | "
            "Incasso factuur via Stripe ch_1");
  EXPECT_EQ(texts(matching::build_refund_suggestion(db.pool(), "acme", stripe, MatchResult::no_match(),
                                                    full, dec("10.00")).value()),
            "Stripe refund ch_1 \u2014 Bestelling | Terugbetaling: Stripe payment ch_1 (geen "
            "factuur-match) | Terugbetaling: BTW 21% Stripe payment ch_1 | Stripe refund ch_1");
  // A fee that does not read is an issue where the fee is in the booking, not where it is
  // booked apart.
  auto unknown_fee = stripe;
  // An absent net alone does not raise the issue; the flag does. The clearing account then takes
  // the full 100.00, so the draft still balances without a fee line.
  unknown_fee.net.reset();
  unknown_fee.fee_unknown = true;
  EXPECT_EQ(suggestion_lines(matching::build_payment_suggestion(db.pool(), "acme", unknown_fee,
                                                                matched("47"), full).value()),
            "1105:100.00/0:rel_1:-:- 1301:0/100.00:jansen:47:V2026-001 "
            "!integrations.draft.issue.fee_unknown ");
  EXPECT_EQ(suggestion_lines(matching::build_payment_suggestion(
                db.pool(), "acme", unknown_fee, matched("47"),
                with([](auto& c) { c.fee_pattern = FeePattern::Separate; })).value()),
            "1105:100.00/0:rel_1:-:- 1301:0/100.00:jansen:47:V2026-001 ");
  // A company without a code of 21 % with a to-pay account: refused, naming the rate.
  db.exec("DELETE FROM vat_codes WHERE company_id = 'acme'");
  // It keeps the lines it can make and shows the VAT it could not book; a configured code that
  // names none shows the rate the amount was split at.
  for (const auto& [code, issue] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "21"}, {"gone", "gone"}}) {
    // Both the absent code and the unknown code "gone" end without a VAT line; just the detail of
    // the issue differs.
    auto config = full;
    config.vat_code_id = code;
    auto missing = matching::build_payment_suggestion(db.pool(), "acme", p, MatchResult::no_match(), config).value();
    EXPECT_EQ(suggestion_lines(missing), "1105:97.10/0:-:-:- 4310:2.90/0:-:-:- 8000:0/82.64:-:-:- "
                                         "!integrations.draft.issue.vat_code_missing:" + issue + " ");
    // The debits come to 100.00 and the revenue to 82.64, so the lines are 17.36 short. This field
    // keeps that difference and its rate, which would otherwise be lost from the draft.
    EXPECT_EQ(missing.vat_not_booked, (std::vector<VatNotBooked>{{dec("21"), dec("17.36")}})) << issue;
  }
  // Unlike the payment, a refund keeps no lines when its VAT can't be booked.
  EXPECT_EQ(refund(MatchResult::no_match(), "100.00"),
            "!integrations.draft.issue.vat_code_missing:21 ");
}

// A read that fails is an error of the storage kind wherever a draft is made from it, never a
// fallback: not another rule, not the configured or first debtors account, not "code missing",
// not "no bank line".
TEST_F(Matching, AFailedReadIsAnErrorNeverAFallback) {
  db.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
          "('acme', '21a', 'hoog', '21', '15010')");
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '1305', 'Debiteuren', 'Balance')");
  testing::seed_booking(db.pool(), {.id = 47, .journal = "VERK", .date = "2025-03-01",
                                    .description = "V2026-001", .period = 3, .fiscal_year = 2025,
                                    .lines = {{.account = "1301", .amount = "242.00",
                                               .relation = "jansen", .invoice_ref = "V2026-001"}}});
  // A debtors account is configured so that a fallback is at hand: if a failed read of the
  // invoice's lines were taken for "no debtors line", the draft would quietly use 1290 and no
  // error would show.
  const MollieBookingConfig config{"1105", std::nullopt, FeePattern::InBooking, "8000",
                                   AutoConfirmMode::Never, "1290", std::nullopt};
  // No net and no unknown fee, so these drafts have neither a fee line nor a fee issue.
  const PaymentForBooking p{"tr_9", "Bestelling", "2025-03-04", dec("100.00"), std::nullopt};
  const MatchResult invoice{{{"k", std::nullopt}}, "47", "rel_1", MatchConfidence::High};
  const MatchResult no_invoice{{{"k", std::nullopt}}, "48", "rel_1", MatchConfidence::High};
  const json by_invoice = {{"invoice_id", "42"}}, by_relation = {{"relation_id", "rel_1"}};
  // Gives the error, or nothing when the call worked, whether or not a match was found. Success is
  // therefore the empty value, the reverse of the result it wraps.
  auto match = [&](const json* metadata, std::string description, std::optional<std::string> date) {
    PaymentToMatch m;
    m.id = "tr_9";
    m.description = std::move(description);
    m.amount = dec("121.00");
    m.metadata = metadata;
    m.date = std::move(date);
    auto r = matching::match_payment(db.pool(), "acme", m);
    return r ? std::optional<IntegrationError>() : std::optional(r.error());
  };
  // Same convention as above: empty means the draft was built.
  auto draft = [&](const MatchResult& m) {
    auto r = matching::build_payment_suggestion(db.pool(), "acme", p, m, config);
    return r ? std::optional<IntegrationError>() : std::optional(r.error());
  };
  struct Case {
    std::string table;
    std::function<std::optional<IntegrationError>()> call;
  };
  // Each call is shaped to reach the read of its table. Leaving the date out keeps the amount rule
  // from finding anything, so the case with an invoice number in its text tests the number rule's
  // own read. The settings are needed wherever debtors accounts are told apart, both in matching
  // and in a draft for an invoice.
  const std::vector<Case> cases{
      {"transactions", [&] { return match(&by_invoice, "", std::nullopt); }},
      {"relations", [&] { return match(&by_relation, "", std::nullopt); }},
      {"transaction_lines", [&] { return match(nullptr, "factuur 2024-007", std::nullopt); }},
      {"transaction_lines", [&] { return match(nullptr, "", "2025-03-01"); }},
      {"settings", [&] { return match(nullptr, "", "2025-03-01"); }},
      {"transaction_lines", [&] { return draft(invoice); }},
      {"settings", [&] { return draft(invoice); }},
      {"vat_codes", [&] { return draft(MatchResult::no_match()); }},
      {"bank_staging_lines",
       [&] {
         auto r = payouts::find_line(db.pool(), "acme", {"mollie", "stl_1"},
                                     {"REF-1", "", "2025-03-01", dec("10")});
         return r ? std::optional<IntegrationError>() : std::optional(r.error());
       }},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.call()) << c.table;  // reads as it should while the table is there
    // The table is missing just for the one call and is put back before the assertions, since the
    // next cases need it and the name "gone" must be free again.
    db.exec("ALTER TABLE " + c.table + " RENAME TO gone");
    auto error = c.call();
    db.exec("ALTER TABLE gone RENAME TO " + c.table);
    ASSERT_TRUE(error) << c.table;
    EXPECT_EQ(error->kind(), IntegrationError::Kind::Storage) << c.table;
    // The message must name the table, which proves that the intended read failed and not some
    // other one.
    EXPECT_NE(error->detail().find("no such table: " + c.table), std::string::npos)
        << c.table << ": " << error->detail();
  }
  // An invoice without a debtors line falls back to the configured account only when the read
  // of its lines worked; the first debtors account only when the chart could be read.
  EXPECT_EQ(suggestion_lines(*matching::build_payment_suggestion(
                db.pool(), "acme", p, no_invoice,
                MollieBookingConfig{"1105", std::nullopt, FeePattern::InBooking, "8000",
                                    AutoConfirmMode::Never, std::nullopt, std::nullopt})),
            "1105:100.00/0:rel_1:-:- 1305:0/100.00:rel_1:48:- ");
  // The same draft as just before, now without the chart: it must fail instead of reporting a
  // missing account.
  db.exec("ALTER TABLE ledger_accounts RENAME TO gone");
  auto chart = matching::build_payment_suggestion(
      db.pool(), "acme", p, no_invoice,
      MollieBookingConfig{"1105", std::nullopt, FeePattern::InBooking, "8000",
                          AutoConfirmMode::Never, std::nullopt, std::nullopt});
  db.exec("ALTER TABLE gone RENAME TO ledger_accounts");
  // Stops the test here, as reading the error of a successful result is not allowed.
  ASSERT_FALSE(chart);
  EXPECT_EQ(chart.error().kind(), IntegrationError::Kind::Storage);
}

TEST(PaymentSuggestion, SettlementLinesAndIssues) {
  auto lines = suggestion_lines;
  // Settlements: bank account first, then the provider balance account.
  auto settle = [&](MollieSettlementConfig config) {
    // The timestamp shows that a payout's date may carry a time, as a payment's does.
    return lines(payouts::payout_suggestion("stl_1", "ref R1", dec("10.00"),
                                                     "2024-05-03T08:12:00+00:00", config));
  };
  EXPECT_EQ(settle({"1100", "1105"}), "1100:10.00/0:-:-:- 1105:0/10.00:-:-:- ");
  // With both accounts absent just the bank account is reported, so the user meets the second
  // issue after solving the first. No half draft is made in either case.
  EXPECT_EQ(settle({std::nullopt, std::nullopt}), "!integrations.draft.issue.bank_account_missing ");
  EXPECT_EQ(settle({"1100", std::nullopt}), "!integrations.draft.issue.bank_mollie_missing ");
  // An absent detail is written as null, not left out, and the key order is fixed because the text
  // is compared as it stands.
  EXPECT_EQ(reasons_json({{"a", std::nullopt}, {"b", "x"}}),
            R"([{"i18n_key":"a","detail":null},{"i18n_key":"b","detail":"x"}])");
}

TEST_F(Matching, SettlementBankLineTakesTheReferenceLiterally) {
  // Each row has its own amount, so a case can reach just one of them. The first is stored as
  // 100.004: a payout of 100.00 is 0.004 away and fits, one of 100.01 is 0.006 away and does not.
  db.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
          "description, dedup_hash, status) VALUES "
          "('acme', '2025-03-01', '100.004', 'Credit', 'Mollie uitbetaling REF-10%_A', 'h1', 'unbooked'), "
          "('acme', '2025-03-01', '50.00', 'Credit', 'mollie ref-20xyz', 'h2', 'unbooked'), "
          "('acme', '2025-03-01', '70.00', 'Credit', 'REF-30', 'h3', 'booked'), "
          "('acme', '2025-03-01', '80.00', 'Credit', 'REF-40', 'h4', 'dismissed'), "
          "('acme', '2025-03-01', '90.00', 'Debit', 'REF-50', 'h5', 'unbooked')");
  // A booked line is still a candidate, and its booking must be returned with it.
  db.exec("UPDATE bank_staging_lines SET booked_transaction_id = 9 WHERE dedup_hash = 'h3'");
  struct Case {
    std::string reference, amount;
    bool found;
  };
  auto find = [&](const std::string& reference, const char* amount) {
    return payouts::find_line(db.pool(), "acme", {"mollie", "stl_1"},
                              {reference, "", "2025-03-01", dec(amount)})
        .value();
  };
  // As a LIKE pattern "REF-1_%" would fit "REF-10%_A", and "%" or "_" would fit the 50.00 line, so
  // a reference must be escaped or compared as plain text. It may be part of a longer word: REF-20
  // is found in "ref-20xyz".
  for (const Case& c : std::vector<Case>{
           {"REF-10%_A", "100.00", true},
           {"ref-10%_a", "100.00", true},  // letter case aside
           {"REF-10%", "100.01", false},   // a cent off
           {"REF-1_%", "100.00", false},   // wildcards are literal
           {"%", "50.00", false},
           {"_", "50.00", false},
           {"REF-20", "50.00", true},
           {"REF-30", "70.00", true},  // booked from the bank inbox: found, with its booking
           {"REF-40", "80.00", false},  // dismissed
           {"REF-50", "90.00", false},  // money going out
       })
    EXPECT_EQ(find(c.reference, c.amount.c_str()).has_value(), c.found)
        << c.reference << " " << c.amount;
  // "70" finds the line stored as 70.00, so amounts are compared by value and not as text.
  auto booked = find("REF-30", "70");
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked->booked_transaction_id, 9);
}

// A line brings one payout: a line another payout's pending draft claims, or whose booking is
// another payout's, is no candidate; of the open ones the nearest in date is taken; a payout
// without a reference takes the one open line of its amount within three days, or none.
TEST_F(Matching, APayoutTakesALineNoOtherPayoutHolds) {
  db.exec("INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, "
          "created_at, updated_at) VALUES ('i1', 'acme', 'stripe', 's', x'00', '2025', '2025')");
  db.exec("INSERT INTO bank_staging_lines (id, company_id, statement_date, amount, debit_credit, "
          "description, dedup_hash, status, booked_transaction_id) VALUES "
          "(1, 'acme', '2025-03-01', '100.00', 'Credit', 'STRIPE ACME BV', 'a1', 'unbooked', NULL), "
          "(2, 'acme', '2025-03-09', '100.00', 'Credit', 'STRIPE ACME BV', 'a2', 'unbooked', NULL), "
          "(3, 'acme', '2025-03-05', '100.00', 'Credit', 'STRIPE ACME BV', 'a3', 'booked', 31), "
          "(4, 'acme', '2025-03-06', '100.00', 'Credit', 'STRIPE ACME BV', 'a4', 'booked', 41), "
          "(5, 'acme', '2025-04-01', '25.00', 'Credit', 'overboeking', 'b1', 'unbooked', NULL), "
          "(6, 'acme', '2025-05-01', '30.00', 'Credit', 'overboeking', 'c1', 'unbooked', NULL), "
          "(7, 'acme', '2025-05-02', '30.00', 'Credit', 'nog een', 'c2', 'unbooked', NULL)");
  // po_a's pending draft claims line 2; po_b's booking 41 booked line 4.
  db.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
          "event_type, payload_json, processed_at, match_status, suggested_lines_json, "
          "transaction_id) VALUES "
          "('e1', 'i1', 'acme', 'stripe', 'po_a', 'payout.paid', '{}', '2025-03-09', "
          "'pending_review', '{\"bank_line\":2}', NULL), "
          "('e2', 'i1', 'acme', 'stripe', 'po_b', 'payout.paid', '{}', '2025-03-06', 'confirmed', "
          "NULL, '41')");
  // Returns 0 when no line is found, which can't be confused with a line, as the ids start at 1.
  // The claimed set stands for lines taken earlier in the same run, which the stored drafts don't
  // show yet.
  auto line = [&](const char* payout, const std::string& reference, const char* date,
                  const char* amount, std::set<std::int64_t> claimed = {}) {
    auto found = payouts::find_line(db.pool(), "acme", {"stripe", payout},
                                    {reference, "", date, dec(amount)}, claimed)
                     .value();
    return found ? found->id : 0;
  };
  struct Case {
    const char* payout;
    std::string reference;
    const char* date;
    const char* amount;
    std::set<std::int64_t> claimed;
    std::int64_t line;
  };
  for (const Case& c : std::vector<Case>{
           {"po_new", "ACME BV", "2025-03-08T10:00:00Z", "100.00", {}, 1},  // 2 is po_a's
           {"po_a", "ACME BV", "2025-03-08T10:00:00Z", "100.00", {}, 2},    // its own, nearest
           {"po_a", "ACME BV", "2025-03-02", "100.00", {}, 1},              // nearest to its date
           {"po_new", "ACME BV", "2025-03-08", "100.00", {1}, 3},  // the inbox's booking, not po_b's
           {"po_b", "ACME BV", "2025-03-08", "100.00", {1, 3}, 4},  // po_b's own booking
           {"po_new", "", "2025-04-03", "25.00", {}, 5},    // no reference: the one line in 3 days
           {"po_new", "", "2025-04-05", "25.00", {}, 0},    // four days off
           {"po_new", "", "2025-04-03", "25.00", {5}, 0},   // claimed earlier in the run
           {"po_new", "", "2025-05-01", "30.00", {}, 0},    // two lines fit: it waits
           {"po_new", "", "", "25.00", {}, 0},              // no date, no reference
       })
    EXPECT_EQ(line(c.payout, c.reference, c.date, c.amount, c.claimed), c.line)
        << c.payout << " " << c.reference << " " << c.date;
  // A booking is another payout's only when a confirmed draft of another payout made it.
  EXPECT_TRUE(payouts::booked_for_other_payout(db.pool(), "acme", 41, "e1").value());
  // A second event for po_b, under another integration. Booking 41 counts as its own, because
  // ownership goes by the payout's id and not by the event that made the booking.
  db.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
          "event_type, payload_json, processed_at, match_status) VALUES ('e3', 'i2', 'acme', "
          "'stripe', 'po_b', 'payout.paid', '{}', '2025-03-10', 'pending_review')");
  EXPECT_FALSE(payouts::booked_for_other_payout(db.pool(), "acme", 41, "e3").value());
  // Booking 31 has no payout event behind it, so it is nobody else's and its line stays available.
  EXPECT_FALSE(payouts::booked_for_other_payout(db.pool(), "acme", 31, "e1").value());
}

// An empty expectation means the key is accepted. Two failures are kept apart: a prefix the
// provider doesn't know is InvalidCredentials, and a known prefix used in the wrong mode is
// Config.
TEST(ProviderKeys, ModesUnitsAndPayouts) {
  using E = IntegrationError::Kind;
  struct Case {
    std::string key;
    bool sandbox;
    std::optional<E> mollie, stripe;
  };
  // The underscore belongs to the prefix, so "test" and "sk_test" are refused as credentials.
  // Stripe takes restricted keys, "rk_", as it does secret ones.
  for (const Case& c : std::vector<Case>{
           {"test_abc", true, std::nullopt, E::InvalidCredentials},
           {"test_abc", false, E::Config, E::InvalidCredentials},
           {"live_abc", true, E::Config, E::InvalidCredentials},
           {"live_abc", false, std::nullopt, E::InvalidCredentials},
           {"test", true, E::InvalidCredentials, E::InvalidCredentials},
           {"sk_test_x", true, E::InvalidCredentials, std::nullopt},
           {"rk_test_x", true, E::InvalidCredentials, std::nullopt},
           {"sk_live_x", true, E::InvalidCredentials, E::Config},
           {"sk_test_x", false, E::InvalidCredentials, E::Config},
           {"sk_test", true, E::InvalidCredentials, E::InvalidCredentials},
       }) {
    auto m = mollie::check_key_mode(c.key, c.sandbox);
    auto s = stripe::check_key_mode(c.key, c.sandbox);
    EXPECT_EQ(m ? std::nullopt : std::optional(m.error().kind()), c.mollie) << c.key;
    EXPECT_EQ(s ? std::nullopt : std::optional(s.error().kind()), c.stripe) << c.key;
  }
  // Euro amounts come in cents, so 1234 is 12.34. The yen has no minor unit, so 500 stays 500, and
  // the letter case of the currency must not matter or it would be divided by 100.
  EXPECT_EQ(stripe::amount_from_minor_units(1234, "eur").to_string(), "12.34");
  EXPECT_EQ(stripe::amount_from_minor_units(500, "JPY").to_string(), "500");
  EXPECT_EQ(stripe::amount_from_minor_units(500, "jpy").to_string(), "500");
  EXPECT_EQ(stripe::amount_from_minor_units(-5, "eur").to_string(), "-0.05");
  // The value ends at the next "&"; a link without the parameter gives nothing, so paging can
  // stop.
  EXPECT_EQ(mollie::next_from("https://x/v2/payments?limit=5&from=tr_2&sort=asc"), "tr_2");
  EXPECT_EQ(mollie::next_from("https://x/v2/payments"), std::nullopt);

  // An entry whose id is not a string is dropped without failing the rest. A missing status
  // becomes "unknown" and a missing descriptor an empty text, while the entry's JSON is kept as
  // received.
  auto payouts = stripe::collect_payouts(
      {json{{"id", "po_1"}}, json{{"id", 5}}, json{{"id", "po_2"}, {"status", "paid"}, {"statement_descriptor", "SD"}}});
  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(payouts.size(), 2u);
  EXPECT_EQ(payouts[0], (stripe::StripePayout{"po_1", "unknown", "", R"({"id":"po_1"})"}));
  EXPECT_EQ(payouts[1].statement_descriptor, "SD");
}

}  // namespace
}  // namespace korvanta::integrations
