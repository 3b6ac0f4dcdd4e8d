#include "closing/yearend.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "periods/closed_check.h"
#include "periods/fiscal_period_repository.h"
#include "journal/booking_service.h"
#include "journal/journal_repository.h"
#include "periods/generated_bookings.h"
#include "periods/period_of_date.h"
#include "periods/period_generation.h"
#include "closing/yearend_repository.h"

namespace korvanta::closing {

namespace {

const core::Decimal kNegligible = *core::Decimal::parse("0.001");

// A line of a generated booking; the booking numbers its lines and dates them (`booking_of`).
journal::TransactionLine line(std::string account, bool debit, core::Decimal amount,
                              std::string description) {
  journal::TransactionLine l;
  l.account_id = std::move(account);
  l.debit_credit = debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
  l.amount = std::move(amount);
  l.description = std::move(description);
  return l;
}

// A booking of the year-end: its lines are numbered from 1 in their order and take the
// booking's date as their own.
journal::Transaction booking_of(std::string company_id, std::string journal_id,
                                std::string description, std::int32_t fiscal_year,
                                std::uint8_t period_number, core::Date date,
                                std::vector<journal::TransactionLine> lines) {
  journal::Transaction t;
  t.company_id = std::move(company_id);
  t.journal_id = std::move(journal_id);
  t.description = std::move(description);
  t.fiscal_year = fiscal_year;
  t.period_number = period_number;
  t.date = date;
  t.lines = std::move(lines);
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    t.lines[i].line_nr = static_cast<std::int64_t>(i + 1);
    t.lines[i].effective_date = date;
  }
  return t;
}

core::DomainError invalid_date(std::int64_t year, int month, int day) {
  return core::DomainError::validation(
      fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day));
}

// The opening lines, ascending by account id: one per balance account whose net is at least
// 0.001 in size. A debtor or creditor account instead brings its open items forward, one line
// per (relation, invoice reference) at least 0.001 in size, and one line for the rest of its net,
// so that the relation reports and open items of the next year still see them. The result
// account takes the difference of the other lines instead of its own net, so that the opening
// booking balances.
core::Result<std::vector<journal::TransactionLine>> opening_lines(
    perf::NetByAccount nets, std::string_view result_account,
    const std::vector<storage::OpenItemNet>& open_items) {
  std::map<std::string_view, std::vector<const storage::OpenItemNet*>> items_of;
  for (const auto& item : open_items) items_of[item.account_id].push_back(&item);
  std::vector<std::pair<std::string, core::Decimal>> sorted(nets.begin(), nets.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<journal::TransactionLine> lines;
  std::optional<std::size_t> result_at;
  core::Decimal others;
  const auto add = [&](const std::string& account, const core::Decimal& net,
                       const storage::OpenItemNet* item) -> core::Status {
    if (net.abs() < kNegligible) return {};
    const bool debit = !(net.is_negative() || net.is_zero());
    lines.push_back(line(account, debit, net.abs(), "Opening balance"));
    if (item) {
      lines.back().relation_id = item->relation_id;
      lines.back().invoice_ref = item->invoice_ref;
    }
    return perf::add_to(others, net);
  };
  for (const auto& [account, net] : sorted) {
    if (account == result_account) {
      result_at = lines.size();
      continue;
    }
    auto items = items_of.find(account);
    if (items == items_of.end()) {
      KORVANTA_CHECK(add(account, net, nullptr));
      continue;
    }
    core::Decimal rest = net;
    for (const storage::OpenItemNet* item : items->second) {
      if (item->net.abs() < kNegligible) continue;
      KORVANTA_CHECK(add(account, item->net, item));
      KORVANTA_TRY(left, perf::difference(rest, item->net));
      rest = left;
    }
    KORVANTA_CHECK(add(account, rest, nullptr));
  }
  if (result_at) {
    const core::Decimal net = -others;
    if (net.abs() >= kNegligible) {
      const bool debit = !(net.is_negative() || net.is_zero());
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*result_at),
                   line(std::string(result_account), debit, net.abs(), "Opening balance"));
    }
  }
  return lines;
}

// The earliest later year that is closed, by the rule every writer asks.
core::Result<std::optional<std::int32_t>> later_closed_year(db::Executor& tx,
                                                            const std::string& company,
                                                            std::int32_t year) {
  KORVANTA_TRY(closed, periods::storage::closed_fiscal_years(tx, company));
  const auto later = closed.upper_bound(year);
  if (later == closed.end()) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{*later};
}

}  // namespace

core::Result<CloseOutcome> close_year(const db::Pool& pool, std::string_view company_id,
                                     std::int32_t year, const YearEndCloseQuery& q,
                                     std::optional<std::string_view> user_id) {
  const std::string company(company_id);
  const std::string result_account =
      q.result_account_id ? *q.result_account_id
                          : db::get_setting(pool, company, "result_account", "99998");
  const std::string capital_account =
      q.capital_account_id ? *q.capital_account_id
                           : db::get_setting(pool, company, "capital_account", "99997");
  const std::string memo_journal = db::get_setting(pool, company, "memo_journal", "MEMO");
  const std::string opening_journal = db::get_setting(pool, company, "opening_journal", "BEGIN");
  // The accounts whose open items the debtors and creditors reports read.
  const std::string debtor_pattern =
      db::get_setting(pool, company, "debtor_account_pattern", "130%");
  const std::string creditor_pattern =
      db::get_setting(pool, company, "creditor_account_pattern", "160%");
  const std::int64_t next_year = static_cast<std::int64_t>(year) + 1;

  // One write transaction per company: a second close waits here and then finds the first
  // one's bookings; a failure leaves nothing of the close behind.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // A later closed year has brought this year's balances forward already: closing this one now
  // would write its opening booking into that closed year and leave the opening of the year
  // after it as it was. The later years are reopened first, then closed again in order.
  KORVANTA_TRY(later_closed, later_closed_year(tx, company, year));
  if (later_closed)
    return core::fail(core::DomainError::validation(
        fmt::format("error.yearend.later_year_closed|year={}", *later_closed)));
  // The bookings a close of this year wrote are the ones its row names, whatever journal a
  // setting names now: a rerun writes no second closing booking, and no second opening. A
  // booking that stood before is never taken for the close's own, whatever its description.
  // Deleting the opening takes its name off the row, so a rerun then writes it again.
  KORVANTA_TRY(closed_before, periods::storage::closed_year(tx, company, year));
  std::vector<std::int64_t> opening;
  if (closed_before && closed_before->opening_id) opening.push_back(*closed_before->opening_id);
  // An opening entry of the next year that no row names is the user's (booked by hand, or read
  // in): beside it an opening of the close's would bring the balances forward twice.
  std::optional<std::int64_t> standing_opening;
  if (opening.empty() && !q.skip_opening_balance && next_year <= INT32_MAX) {
    KORVANTA_TRY(unnamed, periods::storage::unnamed_opening_entry(tx, company, next_year));
    standing_opening = unnamed;
  }
  // The year's posted lines are read once: the result, and for an opening the balances and the
  // open items it carries.
  const bool make_opening = opening.empty() && !q.skip_opening_balance;
  KORVANTA_TRY(fold, storage::fold_posted_year(tx, company, year, debtor_pattern,
                                               creditor_pattern, make_opening));
  KORVANTA_TRY(result, perf::difference(fold.profit_loss.credit, fold.profit_loss.debit));

  // Dated on the end of period 12; without periods, on the last day of the fiscal year its
  // start month gives (31 December for a year that starts in January).
  KORVANTA_TRY(period_12_end, storage::period_end(tx, company, year, 12));
  std::optional<core::Date> closing_date = period_12_end;
  if (!closing_date) {
    KORVANTA_TRY(span, periods::storage::fiscal_year_span(tx, company, year));
    closing_date = span.last;
  }

  CloseAnswer answer;
  answer.year = year;
  answer.next_year = next_year;
  answer.net_result = result.to_string();
  if (closed_before) {
    answer.reused_memo = true;
    answer.result_booking_id = closed_before->closing_id;
  } else {
    std::vector<journal::TransactionLine> lines;
    const std::string y = std::to_string(year);
    if (!result.is_negative()) {
      lines.push_back(line(result_account, true, result, "Result " + y));
      lines.push_back(line(capital_account, false, result, "Result " + y + " to equity"));
    } else {
      lines.push_back(line(capital_account, true, result.abs(), "Loss " + y));
      lines.push_back(line(result_account, false, result.abs(), "Loss " + y + " to equity"));
    }
    const journal::Transaction closing_booking =
        booking_of(company, memo_journal, periods::closing_description(year), year, 12,
                   *closing_date, std::move(lines));
    // The result goes to equity in the memorial journal, added when the company lacks it, as
    // the opening journal is below.
    KORVANTA_CHECK(journal::storage::ensure_journal(tx, company, memo_journal, "Memoriaal",
                                                    journal::JournalType::Memorial));
    KORVANTA_TRY(id, journal::store_transaction(tx, closing_booking));
    answer.result_booking_id = id;
    // The opening carries the closing booking's own lines on balance accounts.
    if (make_opening)
      for (const journal::TransactionLine& l : closing_booking.lines) {
        KORVANTA_TRY(balance, storage::is_balance_account(tx, company, l.account_id));
        if (!balance) continue;
        core::Decimal& net = fold.balance_nets[l.account_id];
        KORVANTA_CHECK(perf::add_to(
            net, l.debit_credit == journal::DebitCredit::Debit ? l.amount : -l.amount));
      }
  }
  KORVANTA_CHECK(periods::storage::close_fiscal_year(tx, company, year));

  answer.reused_opening = !opening.empty();
  // The row names what the reopen removes: the closing booking and the next year's opening,
  // the one an earlier run wrote or the one written here.
  periods::storage::ClosedYear closed{year, answer.result_booking_id, std::nullopt};
  if (!opening.empty()) closed.opening_id = opening.front();
  if (next_year <= INT32_MAX) {
    const auto next = static_cast<std::int32_t>(next_year);
    KORVANTA_CHECK(periods::storage::ensure_fiscal_periods(tx, company, next));
    if (make_opening) {
      // Dated on the start of period 1 of the next year (1 January without periods).
      KORVANTA_TRY(period_1_start, storage::period_start(tx, company, next, 1));
      std::optional<core::Date> opening_date = period_1_start;
      if (!opening_date) opening_date = core::Date::from_ymd(next, 1, 1);
      if (!opening_date) return core::fail(invalid_date(next, 1, 1));
      KORVANTA_TRY(lines,
                   opening_lines(std::move(fold.balance_nets), result_account, fold.open_items));
      if (!lines.empty()) {
        // Left before the commit, nothing this close wrote so far stands.
        if (standing_opening)
          return CloseOutcome{OpeningExists{.transaction_id = *standing_opening}};
        KORVANTA_CHECK(storage::ensure_opening_journal(tx, company, opening_journal));
        const journal::Transaction booking =
            booking_of(company, opening_journal, periods::opening_description(next_year), next,
                       0, *opening_date, std::move(lines));
        KORVANTA_TRY(opening_id, journal::store_transaction(tx, booking));
        closed.opening_id = opening_id;
        answer.opening_balance_generated = true;
      }
    }
  }
  KORVANTA_CHECK(periods::storage::store_closed_year(tx, company, closed));
  KORVANTA_CHECK(db::storage_result(tx.commit()));

  answer.status = answer.reused_memo || answer.reused_opening ? "already_closed" : "closed";
  audit::write_entry_with_user(
      pool, company, user_id,
      answer.reused_memo || answer.reused_opening ? "year_close_rerun" : "year_close",
      "fiscal_year", std::to_string(year),
      fmt::format("Result: {}; memo-reused: {}; opening-reused: {}", answer.net_result,
                  answer.reused_memo, answer.reused_opening));
  return CloseOutcome{std::move(answer)};
}

core::Result<ReopenAnswer> reopen_year(const db::Pool& pool, std::string_view company_id,
                                       std::int32_t year, bool confirm_filed,
                                       std::optional<std::string_view> user_id) {
  const std::string company(company_id);
  const std::int64_t next_year = static_cast<std::int64_t>(year) + 1;

  // Checks and deletes in one write transaction: the reopen happens whole or not at all.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // A year counts as closed here by the writers' rule or by any closed period of it (a period
  // closed alone is opened again with its year).
  const auto shut = [&](std::int64_t y) -> core::Result<bool> {
    KORVANTA_TRY(periods_closed, storage::closed_periods_in_year(tx, company, y));
    if (periods_closed > 0) return true;
    if (y > INT32_MAX) return false;
    return periods::storage::year_is_closed(tx, company, static_cast<std::int32_t>(y));
  };
  KORVANTA_TRY(next_closed, shut(next_year));
  if (next_closed)
    return core::fail(core::DomainError::validation("error.yearend.reopen_next_closed"));
  KORVANTA_TRY(closed, shut(year));
  ReopenAnswer answer;
  answer.year = year;
  if (!closed) {
    answer.status = "already_open";
    return answer;
  }
  KORVANTA_TRY(filed, storage::count_filed_vat_returns(tx, company, year, std::nullopt));
  if (filed > 0 && !confirm_filed) {
    answer.status = "confirm_required";
    answer.reason = "vat_filed";
    answer.filed_periods = filed;
    return answer;
  }
  // Exactly the bookings the close wrote (none for a year closed by its periods alone).
  KORVANTA_TRY(closed_by_close, periods::storage::closed_year(tx, company, year));
  std::vector<std::int64_t> ids;
  if (closed_by_close) {
    std::vector<std::int64_t> named{closed_by_close->closing_id};
    if (closed_by_close->opening_id) named.push_back(*closed_by_close->opening_id);
    // An opening deleted since is named no more (its delete took the name off); of what the
    // row names, only the bookings that stand are removed and counted.
    for (std::int64_t id : named) {
      KORVANTA_TRY(stands, journal::storage::get_transaction(tx, company, id));
      if (stands) ids.push_back(id);
    }
    KORVANTA_CHECK(periods::storage::remove_closed_year(tx, company, year));
  }
  for (std::int64_t id : ids) KORVANTA_CHECK(journal::storage::delete_transaction(tx, company, id));
  KORVANTA_TRY(reopened, storage::reopen_periods(tx, company, year));
  KORVANTA_CHECK(db::storage_result(tx.commit()));

  answer.status = "reopened";
  answer.periods_reopened = reopened;
  answer.bookings_removed = static_cast<std::int64_t>(ids.size());
  audit::write_entry_with_user(
      pool, company, user_id, "year_reopen", "fiscal_year", std::to_string(year),
      fmt::format("periods reopened: {}; generated bookings removed: {}; vat_filed_periods: {}",
                  reopened, ids.size(), filed));
  return answer;
}

core::Result<StatusAnswer> yearend_status(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(years, storage::year_figures(ex, company_id));
  KORVANTA_TRY(closed, periods::storage::closed_fiscal_years(ex, company_id));
  StatusAnswer answer;
  for (const auto& y : years) {
    KORVANTA_TRY(net, perf::difference(y.credit, y.debit));
    answer.years.push_back(
        {y.year, y.open_periods, y.closed_periods, closed.contains(y.year), net.to_string()});
  }
  return answer;
}

// ---- checklist

const std::vector<std::string_view>& checklist_step_keys() {
  static const std::vector<std::string_view> keys = {
      "bank_imported",  "invoices_booked",   "inventory",
      "private_drawings", "depreciation",    "prepayments",
      "vat_returns_filed", "annual_report_approved", "bookings_approved", "periods_closed"};
  return keys;
}

bool is_checklist_step(std::string_view key) {
  const auto& keys = checklist_step_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

namespace {

// The completing user's display name, else user name, else the stored id; none without id.
std::optional<std::string> completed_by_name(const std::optional<std::string>& completed_by,
                                             const std::optional<std::string>& display_name,
                                             const std::optional<std::string>& username) {
  if (!completed_by) return std::nullopt;
  if (display_name) return display_name;
  if (username) return username;
  return completed_by;
}

}  // namespace

core::Result<ChecklistAnswer> checklist(db::Executor& ex, std::string_view company_id,
                                        std::int32_t year) {
  KORVANTA_TRY(rows, storage::checklist_rows(ex, company_id, year));
  std::map<std::string, storage::ChecklistRow, std::less<>> stored;
  for (auto& r : rows) stored.emplace(r.step_key, std::move(r));
  // A hint whose figure cannot be read fails the answer rather than showing its step as done.
  KORVANTA_TRY(f, storage::checklist_figures(ex, company_id, year));
  const std::string drawings_account = db::get_setting(ex, company_id, "private_drawings_account",
                                                       "21000");
  KORVANTA_TRY(drawings, storage::account_year_totals(ex, company_id, year, drawings_account));
  KORVANTA_TRY(drawings_balance, perf::difference(drawings.debit, drawings.credit));

  ChecklistAnswer answer;
  answer.year = year;
  for (std::string_view key : checklist_step_keys()) {
    auto it = stored.find(key);
    const storage::ChecklistRow empty;
    const storage::ChecklistRow& r = it != stored.end() ? it->second : empty;
    ChecklistStep step{std::string(key),
                       r.completed_at,
                       r.completed_by,
                       completed_by_name(r.completed_by, r.display_name, r.username),
                       r.marked_na,
                       r.notes,
                       std::nullopt,
                       std::nullopt};
    ChecklistDetail detail;
    if (key == "bank_imported") {
      step.auto_status = f.unbooked_bank_lines == 0;
      detail.pending = f.unbooked_bank_lines;
    } else if (key == "invoices_booked") {
      step.auto_status = f.pending_mailbox == 0;
      detail.pending = f.pending_mailbox;
    } else if (key == "private_drawings") {
      detail.account_balance = drawings_balance.to_string();
    } else if (key == "depreciation") {
      if (f.depreciable_assets > 0) {
        step.auto_status = f.assets_missing_depreciation == 0;
        detail.assets_total = f.depreciable_assets;
        detail.assets_missing_depreciation = f.assets_missing_depreciation;
      } else {
        detail.no_assets = true;
      }
    } else if (key == "vat_returns_filed") {
      step.auto_status = f.quarters_filed >= 4 || f.months_filed >= 12;
      detail.quarters_filed = f.quarters_filed;
      detail.months_filed = f.months_filed;
    } else if (key == "bookings_approved") {
      step.auto_status = f.awaiting_approval == 0;
      detail.pending = f.awaiting_approval;
    } else if (key == "periods_closed") {
      step.auto_status = f.all_periods > 0 && f.closed_periods >= f.all_periods;
      detail.closed = f.closed_periods;
      detail.total = f.all_periods;
    } else {
      // The other steps are judged by the user alone: no hint at all.
      answer.steps.push_back(std::move(step));
      continue;
    }
    step.auto_detail = std::move(detail);
    answer.steps.push_back(std::move(step));
  }
  return answer;
}

core::Result<StepAnswer> update_checklist_step(db::Executor& ex, std::string_view company_id,
                                               std::int32_t year, std::string_view step_key,
                                               const ChecklistStepBody& body,
                                               std::optional<std::string_view> user_id) {
  if (!is_checklist_step(step_key))
    return core::fail(core::DomainError::validation("error.invalid_step_key"));

  // Read and write in one write transaction, so that two changes of one step both count.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(current, storage::checklist_row(*tx, company_id, year, step_key));
  storage::ChecklistRow row = current ? std::move(*current) : storage::ChecklistRow{};
  row.step_key = std::string(step_key);
  if (body.marked_na) {
    row.marked_na = *body.marked_na;
    if (*body.marked_na) row.completed_at.reset(), row.completed_by.reset();
  }
  if (body.completed) {
    if (*body.completed) {
      row.completed_at = core::sql_datetime_utc(core::now());
      row.completed_by =
          user_id ? std::optional<std::string>(std::string(*user_id)) : std::nullopt;
      row.marked_na = false;
    } else {
      row.completed_at.reset();
      row.completed_by.reset();
    }
  }
  if (body.notes) row.notes = *body.notes;
  KORVANTA_CHECK(storage::store_checklist_row(*tx, company_id, year, row));
  KORVANTA_CHECK(db::storage_result(tx.commit()));

  StepAnswer answer{row.step_key, row.completed_at, row.completed_by, std::nullopt,
                    row.marked_na, row.notes};
  if (row.completed_by) {
    auto names = storage::user_names(ex, *row.completed_by);
    answer.completed_by_name =
        names && *names
            ? completed_by_name(row.completed_by, (*names)->display_name, (*names)->username)
            : row.completed_by;
  }
  return answer;
}

}  // namespace korvanta::closing
