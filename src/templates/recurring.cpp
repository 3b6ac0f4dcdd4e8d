#include "templates/recurring.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "approvals/notify.h"
#include "core/decimal.h"
#include "core/log.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/filing.h"
#include "templates/recurrence.h"
#include "templates/template_line.h"
#include "templates/template_repository.h"

#include <spdlog/spdlog.h>
#include "db/statistics.h"

namespace korvanta::templates {

namespace {

// One run per company at a time: the sweep and both routes book from the same due dates, and
// two runs side by side would each book them.
std::mutex& company_run_lock(std::string_view company_id) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::lock_guard lock(guard);
  auto it = locks.find(company_id);
  if (it == locks.end())
    it = locks.emplace(std::string(company_id), std::make_unique<std::mutex>()).first;
  return *it->second;
}

core::Result<journal::Transaction> build_booking(std::string_view company_id,
                                                 std::string_view template_id,
                                                 std::string_view journal_id,
                                                 std::string_view lines_text, core::Date date) {
  auto lines = read_lines(lines_text);
  if (!lines)
    return core::fail(
        core::DomainError::storage("template lines invalid: " + lines.error().text()));
  journal::Transaction tx;
  tx.company_id = std::string(company_id);
  tx.journal_id = std::string(journal_id);
  tx.description = fmt::format("Vaste boeking — {}", template_id);
  tx.date = date;  // filed by it in the company's own periods when stored
  tx.lines.reserve(lines->size());
  std::int64_t line_nr = 0;
  for (const auto& l : *lines) {
    journal::TransactionLine line;
    line.line_nr = ++line_nr;
    line.account_id = l.account_id;
    line.description = l.description;
    line.relation_id = l.relation_id;
    line.effective_date = date;
    if (l.debit_credit == "Debit") {
      line.debit_credit = journal::DebitCredit::Debit;
    } else if (l.debit_credit == "Credit") {
      line.debit_credit = journal::DebitCredit::Credit;
    } else {
      return core::fail(core::DomainError::validation(
          fmt::format("invalid debit_credit '{}' in template {}", l.debit_credit, template_id)));
    }
    auto amount = core::Decimal::parse(l.amount.value_or("0"));
    if (!amount)
      return core::fail(core::DomainError::validation(
          fmt::format("invalid amount in template {}: {}", template_id, amount.error())));
    line.amount = *amount;
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

// Stores the booking, filed by its date, with the approval gate, and `also` (the advance of a
// recurring template), in the booking's own write transaction. `before` runs first in that
// transaction.
core::Result<std::int64_t> store_booking(db::Pool& pool, journal::Transaction tx,
                                         std::optional<std::string_view> requested_by,
                                         const journal::InTransaction& before = {},
                                         const journal::InTransaction& also = {}) {
  std::vector<approvals::Notice> notices;
  auto after = [&](db::Executor& ex, std::int64_t id) -> core::Status {
    KORVANTA_TRY(gate,
                 journal::approval_gate_booking(ex, tx.company_id, id, tx, requested_by));
    notices = std::move(gate.notices);
    if (also) return also(ex, id);
    return {};
  };
  KORVANTA_TRY(id, journal::create_filed_transaction(pool, tx, before, after));
  approvals::notify_after_commit(pool, tx.company_id, notices);
  return id;
}

std::optional<std::int32_t> stored_day(const std::optional<std::int64_t>& day) {
  if (!day) return std::nullopt;
  // Beyond 1..31 the day is held to the month's range anyway.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*day, -1, 32));
}

// The due dates of one template up to today, each booked with the template's advance to the
// following due date. Stops early, without an error, when the template's stored due date is
// no longer the one this run read (saved anew or deleted meanwhile).
core::Result<std::optional<RunItem>> run_template(db::Pool& pool,
                                                  std::string_view company_id,
                                                  const DueTemplate& t, core::Date today,
                                                  const std::string& today_text,
                                                  std::optional<std::string_view> requested_by) {
  const std::string interval = t.recurrence_interval.value_or("monthly");
  const auto day = stored_day(t.recurring_day);
  auto first = core::Date::parse(t.next_run_date);
  if (!first) return core::fail(core::DomainError::storage("bad next_run_date: " + first.error()));

  RunItem item{t.id, {}, {}};
  core::Date due = *first;
  std::string due_text = t.next_run_date;  // as stored, for the test that nobody moved it
  while (due <= today && item.created_transaction_ids.size() < kMaxBookingsPerRun) {
    const core::Date next = next_run_date(due, interval, day);
    const std::string next_text = next.to_string();
    bool moved = false;
    auto still_due = [&](db::Executor& ex, std::int64_t) -> core::Status {
      KORVANTA_TRY(stored, storage::stored_next_run_date(ex, company_id, t.id));
      if (!stored || *stored != due_text) {
        moved = true;
        return core::fail(core::DomainError::internal("template changed during the run"));
      }
      return {};
    };
    auto advance = [&](db::Executor& ex, std::int64_t) -> core::Status {
      return storage::advance_template(ex, company_id, t.id, next_text, today_text);
    };
    KORVANTA_TRY(tx, build_booking(company_id, t.id, t.journal_id, t.lines, due));
    auto id = store_booking(pool, std::move(tx), requested_by, still_due, advance);
    if (!id) {
      if (!moved) return std::unexpected(std::move(id.error()));
      // Saved anew or deleted meanwhile: what this run booked is reported, the rest is left
      // to the template's new dates.
      if (item.created_transaction_ids.empty()) return std::optional<RunItem>{};
      break;
    }
    item.created_transaction_ids.push_back(*id);
    due = next;
    due_text = next_text;
  }
  if (item.created_transaction_ids.empty() && due > today) {
    // Stored as due but not before today once read as a date ("2026-1-5"): only the dates move.
    KORVANTA_CHECK(storage::advance_template(pool, company_id, t.id, due_text, today_text));
  }
  item.next_run_date = due_text;
  return std::optional<RunItem>(std::move(item));
}

}  // namespace

core::Result<std::int64_t> book_template(db::Pool& pool, std::string_view company_id,
                                         std::string_view template_id,
                                         std::string_view journal_id,
                                         std::string_view lines_text, core::Date date,
                                         std::optional<std::string_view> requested_by) {
  KORVANTA_TRY(tx, build_booking(company_id, template_id, journal_id, lines_text, date));
  return store_booking(pool, std::move(tx), requested_by);
}

core::Result<std::vector<RunItem>> run_recurring_for_company(
    db::Pool& pool, std::string_view company_id,
    std::optional<std::string_view> requested_by) {
  std::lock_guard run(company_run_lock(company_id));
  const core::Date today = core::today_local();
  const std::string today_text = today.to_string();
  KORVANTA_TRY(due, storage::due_templates(pool, company_id, today_text));
  std::vector<RunItem> items;
  for (const auto& t : due) {
    KORVANTA_TRY(item, run_template(pool, company_id, t, today, today_text, requested_by));
    if (item) items.push_back(std::move(*item));
  }
  std::size_t booked = 0;
  for (const auto& item : items) booked += item.created_transaction_ids.size();
  if (booked >= db::kManyRows) db::refresh_statistics_logged(pool, db::kLedgerTables);
  return items;
}

core::Result<std::int64_t> run_one(db::Pool& pool, std::string_view company_id,
                                   std::string_view template_id,
                                   std::optional<std::string_view> requested_by) {
  std::lock_guard run(company_run_lock(company_id));
  KORVANTA_TRY(source, storage::booking_source(pool, company_id, template_id));
  if (!source)
    return core::fail(core::DomainError::not_found("BookingTemplate", std::string(template_id)));
  return book_template(pool, company_id, template_id, source->journal_id, source->lines,
                       core::today_local(), requested_by);
}

void run_recurring_sweep(db::Pool pool) {
  auto log = core::logger("korvanta::templates");
  auto companies = storage::recurring_companies(pool);
  if (!companies) return;  // the next sweep tries again
  for (const auto& company : *companies) {
    auto items = run_recurring_for_company(pool, company);
    if (!items) {
      log->error("Recurring sweep failed for company {}: {}", company, items.error().text());
    } else if (!items->empty()) {
      log->info("Recurring sweep: {} template(s) processed for company {}", items->size(),
                company);
    }
  }
}

}  // namespace korvanta::templates
