/*
 * Works out how each stakeholder's capital moved in a fiscal year, and books corrections that
 * bring an opening capital or a stock balance to a wanted amount. Stored lines are summed per
 * side, and the balances derived from them feed both the report and the corrections. A correction
 * is the target minus the measured balance; zero ends in a "no-op" answer, anything else becomes a
 * booking of two equal, opposite lines. Both corrections make sure the journal exists, find the
 * date from the company's periods and then store through one helper that runs the approval gate.
 * Answers are JSON text, and amounts are added with overflow checks.
 */
#include "annual_report/capital.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "approvals/notify.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/journal_repository.h"
#include "periods/period_of_date.h"
#include "periods/period_span.h"
#include "json/json.h"

namespace korvanta::annual_report::profit_shares {

namespace {

using core::Decimal;

// The refusal for one stakeholder's sums; it carries the name so that the user can tell whose
// figures overflowed.
core::DomainError out_of_range(std::string_view name) {
  return core::DomainError::validation(
      fmt::format("Amount out of range in the capital mutations of '{}'", name));
}

// Adds one line's amount to the debit or credit total by its side; other sides are skipped.
core::Status add_line(Decimal& debit, Decimal& credit, const std::string& side,
                      const Decimal& amount) {
  // The match is on the exact texts "Debit" and "Credit"; anything else leaves the pointer null
  // and the line counts as success without being added.
  Decimal* total = side == "Debit" ? &debit : side == "Credit" ? &credit : nullptr;
  if (!total) return {};
  auto sum = total->checked_add(amount);
  if (!sum) return core::fail(core::DomainError::validation("Amount out of range in a booking line"));
  *total = *sum;
  // Written only after the checked addition succeeded, so a refused line leaves the total as it
  // was.
  return {};
}

// A text as a JSON string; bytes that are not UTF-8 become U+FFFD, as in every answer.
std::string text(const std::string& s) {
  return json::quote(core::is_valid_utf8(s) ? s : core::utf8_lossy(s));
}

}  // namespace

// Sums all given accounts together into one opening balance, one total of withdrawals and one of
// contributions. With opening lines of 10000 credit and 2000 debit, and later lines of 5000 debit
// and 1000 credit, the result is opening 8000, withdrawals 5000 and contributions 1000.
core::Result<Movements> account_movements(db::Executor& ex, std::string_view company,
                                          std::int32_t fiscal_year,
                                          const std::vector<std::string>& account_ids) {
  KORVANTA_TRY(lines, storage::account_lines(ex, company, fiscal_year, account_ids));
  Decimal open_debit, open_credit, withdrawals, contributions;
  for (const auto& l : lines) {
    const Decimal amount = annual_report::stored_decimal(l.amount);
    // Either mark is enough to make a line an opening line: period 0, or a journal of type Opening
    // in whatever period. A line without a journal type is judged by its period alone.
    if (l.period_number == 0 || l.journal_type == std::optional<std::string>("Opening"))
      KORVANTA_CHECK(add_line(open_debit, open_credit, l.debit_credit, amount));
    else
      KORVANTA_CHECK(add_line(withdrawals, contributions, l.debit_credit, amount));
  }
  // Credit minus debit, so that capital owed to the stakeholder is positive and an overdrawn
  // account negative.
  auto opening = open_credit.checked_sub(open_debit);
  if (!opening)
    return core::fail(core::DomainError::validation("Amount out of range in a booking line"));
  return Movements{*opening, withdrawals, contributions};
}

// Builds the report as JSON by hand, one object per stakeholder in the order storage lists them. A
// failed query or an overflow for one stakeholder fails the whole report; a stakeholder without
// linked accounts does not.
core::Result<std::string> capital_mutations(db::Executor& ex, std::string_view company,
                                            std::int32_t fiscal_year) {
  // 1. The year's result over every profit-and-loss line outside the opening.
  KORVANTA_TRY(result, storage::result_lines(ex, company, fiscal_year));
  // Income stands on the credit side, so credit minus debit makes a profit positive: 50000 credit
  // and 30000 debit give a net result of 20000.
  Decimal debit, credit;
  for (const auto& l : result)
    KORVANTA_CHECK(
        add_line(debit, credit, l.debit_credit, annual_report::stored_decimal(l.amount)));
  auto net = credit.checked_sub(debit);
  if (!net) return core::fail(core::DomainError::validation("Amount out of range in a booking line"));

  // 2. The stakeholders, 3. the year's profit shares keyed by stakeholder.
  KORVANTA_TRY(partners_stored, storage::list_stakeholders(ex, company));
  KORVANTA_TRY(share_rows, storage::year_shares(ex, company, fiscal_year));
  // Share percentage first, fixed interest second. Should two rows name the same stakeholder, the
  // later one replaces the earlier.
  std::map<std::string, std::pair<Decimal, Decimal>> shares;
  for (const auto& r : share_rows)
    shares[r.stakeholder_id] = {annual_report::stored_decimal(r.share_pct),
                                annual_report::stored_decimal(r.fixed_interest_amount)};

  // 4. Per stakeholder, in order.
  std::string partners;
  for (const auto& p : partners_stored) {
    const std::string& id = p.id;
    const std::string& name = p.name;
    const std::string& role = p.role;
    const std::optional<std::string>& capital = p.capital_account_id;
    const std::optional<std::string>& current = p.current_account_id;
    // The stakeholder's own percentage is the fallback and interest starts at zero. A row for this
    // year replaces both, even when its percentage is 0.
    Decimal share = annual_report::stored_decimal(p.share_pct), interest;
    if (auto it = shares.find(id); it != shares.end()) {
      share = it->second.first;
      interest = it->second.second;
    }
    std::vector<std::string> accounts;
    if (capital) accounts.push_back(*capital);
    if (current) accounts.push_back(*current);
    // The comma is added before the branch on missing accounts, so that error entries are
    // separated from their neighbours too.
    if (!partners.empty()) partners += ',';
    std::string head = "{\"stakeholder_id\":" + text(id) + ",\"name\":" + text(name) +
                       ",\"role\":" + text(role) + ",\"share_pct\":" + text(share.to_string());
    // Without a capital or current account there is nothing to measure. The stakeholder still
    // appears, with an error text in place of the amounts, and the loop goes on with the next one.
    if (accounts.empty()) {
      partners += head + ",\"error\":" +
                  text("geen kapitaal- of rekening-courantrekening gekoppeld") + "}";
      continue;
    }
    KORVANTA_TRY(m, account_movements(ex, company, fiscal_year, accounts));
    // Exact arithmetic; the closing balance from the unrounded parts.
    auto fraction = share.checked_div(Decimal(100));
    // With a net result of 20000 and a share of 60, the fraction is 0.6 and the amount 12000. A
    // loss gives a negative amount, which lowers the closing balance below.
    auto amount = fraction ? net->checked_mul(*fraction) : std::nullopt;
    // Opening 8000 plus contributions 1000, minus withdrawals 5000, plus interest 300 and profit
    // share 12000 gives 16300. An overflow empties the optional and the later steps are skipped,
    // so one check at the end covers the chain.
    std::optional<Decimal> closing = m.opening_balance.checked_add(m.contributions);
    if (closing) closing = closing->checked_sub(m.withdrawals);
    if (closing) closing = closing->checked_add(interest);
    if (closing && amount) closing = closing->checked_add(*amount);
    if (!amount || !closing) return core::fail(out_of_range(name));
    // Rounding happens only on output. The printed parts can therefore differ by a cent from the
    // printed closing balance: an opening of 0.004 and contributions of 0.004 show as zero, yet
    // together they are 0.008 and show as 0.01.
    const auto money = [](const Decimal& d) { return text(d.round(2).to_string()); };
    std::string ids;
    for (const auto& a : accounts) ids += (ids.empty() ? "" : ",") + text(a);
    partners += head + ",\"account_ids\":[" + ids + "],\"opening_balance\":" +
                money(m.opening_balance) + ",\"withdrawals\":" + money(m.withdrawals) +
                ",\"contributions\":" + money(m.contributions) +
                ",\"interest_allowance\":" + money(interest) +
                ",\"profit_share_amount\":" + money(*amount) +
                ",\"closing_balance\":" + money(*closing) + "}";
  }
  // The fiscal year is written as a JSON number, the net result as a string and, unlike the
  // stakeholders' amounts, without rounding.
  return "{\"fiscal_year\":" + std::to_string(fiscal_year) + ",\"net_result\":" +
         text(net->to_string()) + ",\"partners\":[" + partners + "]}";
}

}  // namespace korvanta::annual_report::profit_shares

namespace korvanta::annual_report::profit_shares {

namespace {

// Names both the field and the text that could not be parsed, so the caller sees which input was
// refused.
core::DomainError not_a_number(std::string_view field, std::string_view text) {
  return core::DomainError::validation(fmt::format("{} '{}' is geen geldig getal", field, text));
}

// Fills one side of a booking. The side is carried by the debit flag and not by the sign, so both
// callers pass an absolute amount.
journal::TransactionLine booking_line(std::int64_t nr, std::string account, core::Date date,
                                      std::string description, const Decimal& amount,
                                      bool debit) {
  journal::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = date;
  l.description = std::move(description);
  l.amount = amount;
  l.debit_credit = debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
  return l;
}

// Stores the booking through the booking service with the approval gate in its transaction.
core::Result<std::int64_t> store(db::Pool& pool, std::string_view company,
                                 const journal::Transaction& booking, const BookingCaller& caller) {
  // Declared outside the gate because the gate fills it by reference during the booking, while it
  // is read only after create_transaction has returned.
  std::vector<approvals::Notice> notices;
  auto gate = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    KORVANTA_TRY(result,
                 journal::approval_gate_booking(ex, company, id, booking, caller.requested_by));
    notices = std::move(result.notices);
    return {};
  };
  KORVANTA_TRY(id, journal::create_transaction(pool, booking, {}, gate));
  // Reached only when the booking was stored; on a failure the line above has already returned, so
  // nobody is notified of a booking that does not exist.
  approvals::notify_after_commit(pool, company, notices);
  return id;
}

// The answers of the two corrections: nothing to book, or the booking made.
struct CapitalUnchanged {
  std::string status = "no-op";
  Decimal current_opening_balance;
  Decimal target_opening_balance;
  // A fixed text, since this answer is given only for a correction of zero; the booked answers
  // carry a Decimal instead.
  std::string correction_amount = "0";
};
// The balance is the one measured before the booking, and the correction keeps its sign: 8000
// before and a target of 10000 give 2000, a target of 5000 gives -3000.
struct CapitalBooked {
  std::string status = "booked";
  std::int64_t transaction_id = 0;
  Decimal current_opening_balance_before;
  Decimal target_opening_balance;
  Decimal correction_amount;
  std::string target_account_id;
  std::string offset_account_id;
};
// Both balances are empty when the request gave a mutation amount of zero directly, as no balance
// is measured then.
struct StockUnchanged {
  std::string status = "no-op";
  std::optional<Decimal> current_closing_balance;
  std::optional<Decimal> target_closing_balance;
  std::string correction_amount = "0";
};
struct StockBooked {
  std::string status = "booked";
  std::int64_t transaction_id = 0;
  // Empty, like the target, when the mutation amount came straight from the request.
  std::optional<Decimal> current_closing_balance_before;
  std::optional<Decimal> target_closing_balance;
  Decimal correction_amount;
  std::string voorraad_account_id;
  std::string kostprijs_account_id;
};

}  // namespace

}  // namespace korvanta::annual_report::profit_shares

namespace korvanta {
using annual_report::profit_shares::CapitalBooked;
using annual_report::profit_shares::CapitalUnchanged;
using annual_report::profit_shares::StockBooked;
using annual_report::profit_shares::StockUnchanged;
// A specialization has to stand in a namespace that encloses the primary template, which is why
// the inner namespace is closed and opened again around these. They must also come before the
// first json::to_text on these types. A new field in one of the structs reaches the answer only
// when it is listed here too.
template <>
inline constexpr auto json::schema<CapitalUnchanged> = json::record(
    "CapitalUnchanged", json::req(&CapitalUnchanged::status, "status"),
    json::req(&CapitalUnchanged::current_opening_balance, "current_opening_balance"),
    json::req(&CapitalUnchanged::target_opening_balance, "target_opening_balance"),
    json::req(&CapitalUnchanged::correction_amount, "correction_amount"));
template <>
inline constexpr auto json::schema<CapitalBooked> = json::record(
    "CapitalBooked", json::req(&CapitalBooked::status, "status"),
    json::req(&CapitalBooked::transaction_id, "transaction_id"),
    json::req(&CapitalBooked::current_opening_balance_before, "current_opening_balance_before"),
    json::req(&CapitalBooked::target_opening_balance, "target_opening_balance"),
    json::req(&CapitalBooked::correction_amount, "correction_amount"),
    json::req(&CapitalBooked::target_account_id, "target_account_id"),
    json::req(&CapitalBooked::offset_account_id, "offset_account_id"));
// The two balances are std::optional in the struct and are therefore declared with opt; the other
// fields are set in each answer and use req.
template <>
inline constexpr auto json::schema<StockUnchanged> = json::record(
    "StockUnchanged", json::req(&StockUnchanged::status, "status"),
    json::opt(&StockUnchanged::current_closing_balance, "current_closing_balance"),
    json::opt(&StockUnchanged::target_closing_balance, "target_closing_balance"),
    json::req(&StockUnchanged::correction_amount, "correction_amount"));
template <>
inline constexpr auto json::schema<StockBooked> = json::record(
    "StockBooked", json::req(&StockBooked::status, "status"),
    json::req(&StockBooked::transaction_id, "transaction_id"),
    json::opt(&StockBooked::current_closing_balance_before, "current_closing_balance_before"),
    json::opt(&StockBooked::target_closing_balance, "target_closing_balance"),
    json::req(&StockBooked::correction_amount, "correction_amount"),
    json::req(&StockBooked::voorraad_account_id, "voorraad_account_id"),
    json::req(&StockBooked::kostprijs_account_id, "kostprijs_account_id"));
}  // namespace korvanta

namespace korvanta::annual_report::profit_shares {

// Moves a stakeholder's opening balance to the given target. Measured at 8000 with a target of
// 10000, it credits the target account with 2000 and debits the offset account; with a target of
// 5000 it debits the target account with 3000 and credits the offset account. Input checks and the
// measurement come first, so a refusal there or a zero difference leaves no journal and no booking
// behind.
core::Result<std::string> book_capital_correction(db::Pool& pool, std::string_view company,
                                                  const annual_report::BookCorrectionBody& body,
                                                  const BookingCaller& caller) {
  auto target = Decimal::parse(body.target_opening_balance);
  if (!target)
    return core::fail(not_a_number("target_opening_balance", body.target_opening_balance));
  KORVANTA_TRY(stakeholder, storage::stakeholder(pool, company, body.stakeholder_id));
  if (!stakeholder)
    return core::fail(core::DomainError::not_found("Stakeholder", body.stakeholder_id));
  const std::string& name = stakeholder->name;
  const std::optional<std::string>& capital = stakeholder->capital_account_id;
  const std::optional<std::string>& current = stakeholder->current_account_id;
  // An account named in the request goes before the stakeholder's own capital account; if both are
  // missing there is nowhere to book and the call is refused.
  const std::optional<std::string> target_account =
      body.target_account_id ? body.target_account_id : capital;
  if (!target_account)
    return core::fail(core::DomainError::validation(
        "Geen target_account_id opgegeven en vennoot heeft geen capital_account_id"));
  // On one and the same account the debit and the credit would cancel out, and the balance would
  // not move.
  if (*target_account == body.offset_account_id)
    return core::fail(core::DomainError::validation(
        "target_account_id en offset_account_id moeten verschillend zijn"));
  // Measures the same accounts as capital_mutations, capital and current together, so the target
  // is compared with the opening balance the report shows. The target account is measured only
  // when the stakeholder has neither.
  std::vector<std::string> measured;
  if (capital) measured.push_back(*capital);
  if (current) measured.push_back(*current);
  if (measured.empty()) measured.push_back(*target_account);
  KORVANTA_TRY(m, account_movements(pool, company, body.fiscal_year, measured));
  auto correction = target->checked_sub(m.opening_balance);
  if (!correction)
    return core::fail(core::DomainError::validation(
        fmt::format("Amount out of range in the capital correction of '{}'", name)));
  if (correction->is_zero())
    return json::to_text(CapitalUnchanged{.current_opening_balance = m.opening_balance,
                                          .target_opening_balance = *target});

  // The setting is looked up even when the request names a journal, because the argument of
  // value_or is evaluated first; the request's journal still wins.
  const std::string journal_id =
      body.journal_id.value_or(db::get_setting(pool, company, "opening_journal", "BEGIN"));
  // The booking service refuses a journal the company lacks: this one is made first, and an
  // existing one keeps its description and type.
  KORVANTA_CHECK(journal::storage::ensure_journal(pool, company, journal_id, "Opening balance",
                                                  journal::JournalType::Opening));
  // The fiscal year's own first day: 1 January only where the year starts in January.
  auto span = periods::storage::fiscal_year_span(pool, company, body.fiscal_year);
  // Failures other than a validation error, such as one from the database, are passed on
  // unchanged. This test has to come first, since the next one treats every missing span as an
  // invalid date.
  if (!span && !span.error().is<core::DomainError::Validation>())
    return core::fail(std::move(span.error()));
  // Replaces the validation error with one that names the first day sought: for fiscal year 2024
  // in a company that starts in July it reads year=2024, month=7, day=1.
  if (!span)
    return core::fail(core::DomainError::validation(
        fmt::format("error.invalid_date|year={}&month={}&day={}", body.fiscal_year,
                    periods::company_start_month(pool, company), 1)));
  const core::Date date = span->first;
  journal::Transaction booking;
  booking.company_id = std::string(company);
  booking.journal_id = journal_id;
  booking.description = body.description.value_or(
      fmt::format("Kapitaal-correctie {} volgens accountant {}", name, body.fiscal_year));
  // Period 0 is what makes account_movements count these lines as opening; in another period they
  // could show up as withdrawals or contributions.
  booking.period_number = 0;
  booking.fiscal_year = body.fiscal_year;
  booking.date = date;
  // The sign is turned into a choice of side here, and the lines carry the amount without it.
  const bool positive = !correction->is_negative();
  const Decimal amount = correction->abs();
  // A positive correction raises a credit balance, so the debit flag is the negation of positive:
  // the target account is credited for an increase and debited for a decrease.
  booking.lines.push_back(booking_line(1, *target_account, date,
                                       fmt::format("Correctie opening {}-{}-{}", date.day(),
                                                   date.month(), body.fiscal_year),
                                       amount, !positive));
  // The same amount on the other side, which keeps the booking balanced.
  booking.lines.push_back(booking_line(2, body.offset_account_id, date,
                                       fmt::format("Tegenrekening kapitaal-correctie {}", name),
                                       amount, positive));
  KORVANTA_TRY(id, store(pool, company, booking, caller));
  return json::to_text(CapitalBooked{.transaction_id = id,
                                     .current_opening_balance_before = m.opening_balance,
                                     .target_opening_balance = *target,
                                     .correction_amount = *correction,
                                     .target_account_id = *target_account,
                                     .offset_account_id = body.offset_account_id});
}

// Books a change of stock against the cost account, either by a given amount or by the difference
// to a target closing balance. Stock at 15000 debit and 5000 credit stands at 10000; a target of
// 12000 gives a mutation of 2000, debited to stock and credited to cost. If the request holds both
// an amount and a target, the amount is used and the target is neither parsed nor answered.
core::Result<std::string> book_stock_mutation(db::Pool& pool, std::string_view company,
                                              const annual_report::BookVoorraadMutationBody& body,
                                              const BookingCaller& caller) {
  if (body.voorraad_account_id == body.kostprijs_account_id)
    return core::fail(core::DomainError::validation(
        "voorraad_account_id en kostprijs_account_id moeten verschillend zijn"));
  Decimal mutation;
  // Set only on the target path; they stay empty in the answer when the amount was given directly.
  std::optional<Decimal> current, target;
  if (body.mutation_amount) {
    auto given = Decimal::parse(*body.mutation_amount);
    if (!given) return core::fail(not_a_number("mutation_amount", *body.mutation_amount));
    mutation = *given;
  } else if (body.target_closing_balance) {
    auto parsed = Decimal::parse(*body.target_closing_balance);
    if (!parsed)
      return core::fail(not_a_number("target_closing_balance", *body.target_closing_balance));
    target = *parsed;
    KORVANTA_TRY(
        lines, storage::account_lines(pool, company, body.fiscal_year, {body.voorraad_account_id}));
    // Unlike account_movements, this makes no split between opening and later lines: the closing
    // balance needs them all.
    Decimal debit, credit;
    for (const auto& l : lines)
      KORVANTA_CHECK(
          add_line(debit, credit, l.debit_credit, annual_report::stored_decimal(l.amount)));
    // Debit minus credit, the reverse of the capital accounts, because stock is an asset and grows
    // on the debit side.
    current = debit.checked_sub(credit);
    // If the balance itself overflowed, diff is empty as well, so the one check below covers both
    // subtractions.
    auto diff = current ? target->checked_sub(*current) : std::nullopt;
    if (!diff)
      return core::fail(core::DomainError::validation("Amount out of range in the stock mutation"));
    mutation = *diff;
  } else {
    return core::fail(
        core::DomainError::validation("Geef mutation_amount óf target_closing_balance mee"));
  }
  // Reached on both paths, and before the journal is made, so a zero mutation changes nothing in
  // the books.
  if (mutation.is_zero())
    return json::to_text(
        StockUnchanged{.current_closing_balance = current, .target_closing_balance = target});

  const std::string journal_id =
      body.journal_id.value_or(db::get_setting(pool, company, "memo_journal", "MEMO"));
  KORVANTA_CHECK(journal::storage::ensure_journal(pool, company, journal_id, "Memoriaal",
                                                  journal::JournalType::Memorial));
  const std::uint8_t period = body.period_number.value_or(12);
  // Dated on the last day of the company's own period (bounded to 1..12).
  const auto bounded = static_cast<std::uint8_t>(period < 1 ? 1 : period > 12 ? 12 : period);
  // Only the date uses the bounded period. A booking in period 13 is dated on the last day of
  // period 12, while the booking itself keeps period 13.
  auto span = periods::storage::period_span(pool, company, body.fiscal_year, bounded);
  if (!span && !span.error().is<core::DomainError::Validation>())
    return core::fail(std::move(span.error()));
  std::optional<core::Date> date;
  if (span) date = span->last;
  // After the test above, a missing date can only stem from a validation error. The message shows
  // the period as it was asked for, not the bounded one.
  if (!date)
    return core::fail(core::DomainError::validation(
        fmt::format("Ongeldige periode/datum: {}/{}", period, body.fiscal_year)));
  journal::Transaction booking;
  booking.company_id = std::string(company);
  booking.journal_id = journal_id;
  booking.description = body.description.value_or(
      fmt::format("Voorraadmutatie {} (correctie naar target)", body.fiscal_year));
  booking.period_number = period;
  booking.fiscal_year = body.fiscal_year;
  booking.date = *date;
  // The sides are the mirror image of the capital correction: here an increase is a debit on the
  // first line and a credit on the second.
  const bool positive = !mutation.is_negative();
  const Decimal amount = mutation.abs();
  booking.lines.push_back(
      booking_line(1, body.voorraad_account_id, *date, "Voorraad correctie", amount, positive));
  booking.lines.push_back(booking_line(2, body.kostprijs_account_id, *date,
                                       "Kostprijs aanpassing", amount, !positive));
  KORVANTA_TRY(id, store(pool, company, booking, caller));
  // The mutation is answered with its sign, although the booked lines hold the absolute amount; a
  // decrease of 2000 is reported as -2000.
  return json::to_text(StockBooked{.transaction_id = id,
                                   .current_closing_balance_before = current,
                                   .target_closing_balance = target,
                                   .correction_amount = mutation,
                                   .voorraad_account_id = body.voorraad_account_id,
                                   .kostprijs_account_id = body.kostprijs_account_id});
}

}  // namespace korvanta::annual_report::profit_shares
