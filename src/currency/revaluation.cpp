/*
 * Works out how far open foreign-currency items have drifted from their booked base value and
 * books the differences. compute_revaluation groups ledger lines into items, values each open
 * balance at the reference date's rate and keeps the differences that matter. The preview only
 * reports them, while the apply computes them again inside a write transaction and books two lines
 * per item. Later computations read those bookings back through their description and line texts,
 * so the wording written here is also a stored format.
 */
#include "currency/revaluation.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "approvals/notify.h"
#include "core/date.h"
#include "core/text.h"
#include "currency/rates.h"
#include "currency/revaluation_repository.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/journal_repository.h"
#include "periods/period_span.h"

namespace korvanta::currency {

namespace {

// The running sums of one open item. The first two amounts are in the foreign currency and the
// `_base` ones in the base currency; an earlier revaluation adds to the base pair only.
struct Group {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref, currency;
  core::Decimal debit, credit, debit_base, credit_base;
};

core::DomainError out_of_range() {
  return core::DomainError::validation("Revaluation amount is out of range");
}

core::Status check_period(std::uint8_t period) {
  if (period < 1 || period > 12)
    return core::fail(
        core::DomainError::validation(fmt::format("error.invalid_period|period={}", period)));
  return {};
}

// A stored amount: trimmed, and 0 when it does not read as a decimal.
core::Decimal amount_of(std::string_view text) {
  // Most amounts need no trimming: when the first and last bytes are printable ASCII the text is
  // parsed as it stands. Any other edge byte takes the trimming path below.
  auto plain = [](unsigned char c) { return c > ' ' && c < 0x80; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) {
    auto d = core::Decimal::parse(text);
    return d ? *d : core::Decimal();
  }
  auto d = core::Decimal::parse(core::trim(text));
  return d ? *d : core::Decimal();
}

// On overflow the sum keeps its old value and the caller must act on the false answer.
bool add_to(core::Decimal& sum, const core::Decimal& value) {
  auto next = sum.checked_add(value);
  if (!next) return false;
  sum = *next;
  return true;
}

// The currency a revaluation line names in its text, "Koersverschil {currency} factuur {ref}"
// (a reversal's text begins with "Storno — "); none when the text does not name this reference.
std::optional<std::string> revalued_currency(std::string_view text, std::string_view ref) {
  constexpr std::string_view kReversal = "Storno — ";
  constexpr std::string_view kHead = "Koersverschil ";
  if (text.starts_with(kReversal)) text.remove_prefix(kReversal.size());
  if (!text.starts_with(kHead)) return std::nullopt;
  text.remove_prefix(kHead.size());
  // Matching the known reference at the end keeps the cut right even when the reference itself
  // contains " factuur ". For reference F1, "Koersverschil USD factuur F1" gives "USD"; a text
  // with nothing between head and tail gives none.
  const std::string tail = fmt::format(" factuur {}", ref);
  if (!text.ends_with(tail) || text.size() == tail.size()) return std::nullopt;
  return std::string(text.substr(0, text.size() - tail.size()));
}

// Must stay in step with revalued_currency, which reads this text back. If the two differ, booked
// revaluation lines are passed over and their differences are booked again.
std::string line_text(const RevaluationItem& item) {
  return fmt::format("Koersverschil {} factuur {}", item.currency,
                     item.invoice_ref ? *item.invoice_ref : "-");
}

// The reference date of a query: as_of, else the last day of the company's own period (its
// stored dates, else those its start month gives); it must be a date.
core::Result<std::pair<std::string, core::Date>> reference_date(db::Executor& ex,
                                                                std::string_view company,
                                                                const AsOfQuery& q) {
  KORVANTA_CHECK(check_period(q.period));
  std::string text;
  if (q.as_of) {
    text = *q.as_of;
  } else {
    auto span = periods::storage::period_span(ex, company, q.year, q.period);
    if (!span) {
      // A validation failure here means that year and period give no usable date, so it is
      // reported as an as_of error. Other errors pass through unchanged.
      if (span.error().is<core::DomainError::Validation>())
        return core::fail(core::DomainError::validation("Invalid as_of: input is out of range"));
      return core::fail(std::move(span.error()));
    }
    text = span->last.to_string();
  }
  auto date = core::Date::parse(text);
  if (!date)
    return core::fail(
        core::DomainError::validation(fmt::format("Invalid as_of: {}", date.error())));
  // Both forms are needed: the text serves the rate lookup and the preview's answer, the parsed
  // date goes on the booking.
  return std::pair{std::move(text), *date};
}

}  // namespace

// Works in two passes: the first sums the lines per account, relation, reference and currency, the
// second values each sum. Summing first matters because payments and earlier revaluations are
// separate lines of the same item.
core::Result<std::vector<RevaluationItem>> compute_revaluation(db::Executor& ex,
                                                               std::string_view company,
                                                               std::int32_t year,
                                                               std::uint8_t period,
                                                               std::string_view as_of) {
  KORVANTA_CHECK(check_period(period));
  const std::string base = db::get_setting(ex, company, "base_currency", "EUR");
  const std::string journal = db::get_setting(ex, company, "fx_journal_id", "MEMO");

  std::unordered_map<std::string, Group> groups;
  std::string key;
  // The callback cannot return an error itself, so an overflow is remembered here and reported
  // after the read.
  bool in_range = true;
  KORVANTA_CHECK(storage::each_revaluation_line(
      ex, company, base, journal, year, period, [&](const ItemLine& line) {
        // An earlier revaluation counts in the base value of the item it revalued, never in
        // its foreign amount.
        std::string_view currency = line.currency;
        // Declared outside the block below because `currency` may point into it until the group
        // has its own copy.
        std::optional<std::string> named;
        if (line.revaluation_text) {
          named = revalued_currency(*line.revaluation_text, line.invoice_ref);
          // A revaluation line that does not name its reference cannot be tied to a currency; it
          // is left out and reading goes on.
          if (!named) return true;
          currency = *named;
        }
        // The 0x1f separators keep neighbouring parts from running together. The "+" marks a
        // relation that is present, so a missing relation and an empty one give different keys.
        key.assign(line.account_id).push_back('\x1f');
        if (line.relation_id) key.append("+").append(*line.relation_id);
        key.push_back('\x1f');
        key.append(line.invoice_ref).push_back('\x1f');
        key.append(currency);
        auto [it, fresh] = groups.try_emplace(key);
        Group& g = it->second;
        // The line's texts are only lent for the callback, so a new group takes copies.
        if (fresh) {
          g.account_id = line.account_id;
          if (line.relation_id) g.relation_id = std::string(*line.relation_id);
          g.invoice_ref = line.invoice_ref;
          g.currency = currency;
        }
        const bool debit = line.debit_credit == "Debit";
        if (!debit && line.debit_credit != "Credit") return true;
        if (!line.revaluation_text)
          in_range = add_to(debit ? g.debit : g.credit, amount_of(line.amount));
        // The check on in_range comes first so that a successful base sum cannot hide an overflow
        // of the foreign sum.
        in_range = in_range &&
                   add_to(debit ? g.debit_base : g.credit_base, amount_of(line.base_amount));
        return in_range;
      }));
  if (!in_range) return core::fail(out_of_range());

  // One rate per currency: every item of it is valued on the same day.
  std::map<std::string, std::optional<core::Decimal>, std::less<>> rates;
  // A currency without a usable rate is remembered too, so its pair is looked up once. An inverse
  // rate is divided out and rounded to 8 places: a stored 3 becomes 0.33333333.
  auto rate_of = [&](const std::string& currency) -> core::Result<std::optional<core::Decimal>> {
    if (auto it = rates.find(currency); it != rates.end()) return it->second;
    KORVANTA_TRY(found, pair_rate(ex, currency, base, as_of));
    std::optional<core::Decimal> rate;
    if (found && !found->inverse) rate = found->stored;
    if (found && found->inverse)
      if (auto r = core::Decimal(1).checked_div(found->stored)) rate = r->round(8);
    rates.emplace(currency, rate);
    return rate;
  };

  // 0.005, below which a foreign balance counts as settled, and 0.01, the smallest difference
  // worth booking.
  const core::Decimal half_cent = *core::Decimal::from_scaled(5, 3);
  const core::Decimal cent = *core::Decimal::from_scaled(1, 2);
  std::vector<RevaluationItem> items;
  for (const auto& [k, g] : groups) {
    auto open = g.debit.checked_sub(g.credit);
    auto open_base = g.debit_base.checked_sub(g.credit_base);
    if (!open || !open_base) return core::fail(out_of_range());
    // An open payable is a credit balance; turned round it is positive like a receivable.
    if (g.account_id.starts_with("16")) {
      open = -*open;
      open_base = -*open_base;
    }
    if (open->abs() < half_cent) continue;
    KORVANTA_TRY(rate, rate_of(g.currency));
    // No rate is not an error: the item is left out and the others are still valued.
    if (!rate) continue;
    // An open 1000 USD booked at 900.00 and valued at 0.92 gives 920.00, a difference of 20.00.
    // Once that is booked the base value is 920.00 while the foreign balance is still 1000, so the
    // next run at the same rate finds 0.00 and skips the item.
    auto value = open->checked_mul(*rate);
    if (!value) return core::fail(out_of_range());
    const core::Decimal current = value->round(2);
    const core::Decimal historical = open_base->round(2);
    auto delta = current.checked_sub(historical);
    if (!delta) return core::fail(out_of_range());
    if (delta->round(2).abs() < cent) continue;
    items.push_back(RevaluationItem{g.account_id, g.relation_id, g.invoice_ref, g.currency,
                                    *open, historical, current, delta->round(2)});
  }
  // Listed and booked in the order of their accounts, relations and references.
  std::sort(items.begin(), items.end(), [](const RevaluationItem& a, const RevaluationItem& b) {
    // The groups come out of a hash map in no fixed order. Currency is compared last because one
    // reference can be open in two currencies.
    return std::tie(a.account_id, a.relation_id, a.invoice_ref, a.currency) <
           std::tie(b.account_id, b.relation_id, b.invoice_ref, b.currency);
  });
  return items;
}

core::Result<PreviewAnswer> revalue_preview(db::Executor& ex, std::string_view company,
                                            const AsOfQuery& q) {
  KORVANTA_TRY(reference, reference_date(ex, company, q));
  KORVANTA_TRY(items, compute_revaluation(ex, company, q.year, q.period, reference.first));
  core::Decimal total;
  for (const auto& item : items)
    if (!add_to(total, item.delta)) return core::fail(out_of_range());
  // The braces evaluate from left to right, so the size is read before the items are moved away.
  PreviewAnswer answer{reference.first, q.year, q.period,
                       static_cast<std::int64_t>(items.size()), total, std::move(items)};
  return answer;
}

// The order matters: take the write lock, compute, build the booking, make sure of the journal,
// create the entry through the gate, commit, then notify. A return before the commit leaves
// nothing booked.
core::Result<ApplyAnswer> revalue_apply(const db::Pool& pool, std::string_view company,
                                        const AsOfQuery& q,
                                        std::optional<std::string_view> requested_by) {
  // The computation reads inside the booking's write transaction: an apply that waits for
  // another sees its booking and counts it.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(reference, reference_date(tx, company, q));
  const auto& [as_of, date] = reference;
  KORVANTA_TRY(items, compute_revaluation(tx, company, q.year, q.period, as_of));
  if (items.empty()) return ApplyAnswer(NoAdjustmentsAnswer{"no_adjustments", 0});

  const std::string gain_account = db::get_setting(tx, company, "fx_gain_account", "80090");
  const std::string loss_account = db::get_setting(tx, company, "fx_loss_account", "40090");
  journal::Transaction booking;
  booking.company_id = std::string(company);
  booking.journal_id = db::get_setting(tx, company, "fx_journal_id", "MEMO");
  // The description must open with kRevaluationText and the entry must lie in the fx_journal_id
  // journal; each_revaluation_line recognises earlier revaluations by these two.
  booking.description = fmt::format("{}{}/{}", kRevaluationText, q.period, q.year);
  booking.date = date;
  booking.fiscal_year = q.year;
  booking.period_number = q.period;

  core::Decimal total_gain, total_loss;
  std::int64_t nr = 0;
  for (const auto& item : items) {
    const bool payable = item.account_id.starts_with("16");
    const bool rose = item.delta > core::Decimal(0);
    // A receivable that rose or a payable that fell is a gain; the other two are a loss.
    const bool gain = rose != payable;
    // The debit or credit side carries the direction, so the amount itself is never negative.
    const core::Decimal amount = item.delta.abs();
    if (!add_to(gain ? total_gain : total_loss, amount)) return core::fail(out_of_range());
    // The item's own line raises or lowers its balance the way the difference went.
    const bool item_debit = rose != payable;
    // With the default accounts, a receivable up by 20.00 is debited 20.00 against a credit on
    // 80090. A payable up by 20.00 is credited 20.00 against a debit on 40090.
    journal::TransactionLine own;
    own.line_nr = ++nr;
    own.account_id = item.account_id;
    own.doc_ref = item.invoice_ref;
    own.effective_date = date;
    own.description = line_text(item);
    // The difference is already in the base currency, so both amounts are the same.
    own.amount = amount;
    own.base_amount = amount;
    own.debit_credit = item_debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
    own.relation_id = item.relation_id;
    own.invoice_ref = item.invoice_ref;
    // Copied before `own` is moved into the booking. The counter line keeps the text, relation and
    // invoice reference; only its number, account, document reference and side differ.
    journal::TransactionLine counter = own;
    counter.line_nr = ++nr;
    counter.account_id = gain ? gain_account : loss_account;
    counter.doc_ref.reset();
    counter.debit_credit =
        item_debit ? journal::DebitCredit::Credit : journal::DebitCredit::Debit;
    booking.lines.push_back(std::move(own));
    booking.lines.push_back(std::move(counter));
  }

  journal::CreateResult approval;
  // Handed to create_transaction to run with the new entry's id. The approval result is kept
  // outside because create_transaction answers only the id.
  auto gate = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    KORVANTA_TRY(result,
                 journal::approval_gate_booking(ex, company, id, booking, requested_by));
    approval = std::move(result);
    return {};
  };
  // The revaluation books into the memorial journal its setting names, added here when the
  // company lacks it, as the other memorial bookings of the server do.
  KORVANTA_CHECK(journal::storage::ensure_journal(tx, company, booking.journal_id, "Memoriaal",
                                                  journal::JournalType::Memorial));
  KORVANTA_TRY(id, journal::create_transaction(tx, booking, {}, gate));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  // Comes after the commit so that nobody is notified of a booking that was then not stored.
  approvals::notify_after_commit(pool, company, approval.notices);
  BookedAnswer booked{approval.hard_locked ? "held" : "posted",
                      id,
                      static_cast<std::int64_t>(items.size()),
                      total_gain,
                      total_loss,
                      std::nullopt};
  // The approval is moved out last, after its notices and hard_locked have been read, and is
  // attached only when it counts at least one.
  if (approval.count > 0) booked.approval = std::move(approval);
  return ApplyAnswer(std::move(booked));
}

}  // namespace korvanta::currency
