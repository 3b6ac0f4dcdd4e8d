#include "bank/booking.h"

#include <fmt/format.h>

#include <vector>

#include "approvals/notify.h"
#include "bank/repository.h"
#include "bank/statement.h"
#include "core/decimal.h"
#include "db/fetch.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/filing.h"

namespace korvanta::bank {
namespace {

core::DomainError line_not_open(std::int64_t id) {
  return core::DomainError::validation("error.bank.line_not_open|id=" + std::to_string(id));
}

// The staging row an entry books: by its id when given (it must exist), else by the hash of
// its texts (none: a manual line, booked without one). A row no longer unbooked refuses it.
core::Result<std::optional<std::int64_t>> staging_row(db::Executor& ex, std::string_view company,
                                                      const BookEntry& entry) {
  std::optional<storage::StagingState> row;
  if (entry.staging_id) {
    KORVANTA_TRY(found, storage::staging_by_id(ex, company, *entry.staging_id));
    if (!found)
      return core::fail(
          core::DomainError::not_found("BankStagingLine", std::to_string(*entry.staging_id)));
    row = std::move(found);
  } else {
    // The texts exactly as sent, so they hash as the import hashed the staged line.
    const std::string_view side = entry.credit_debit == "Credit" ? "Credit" : "Debit";
    const std::string hash =
        dedup_hash(company, entry.date, entry.amount, side, entry.description);
    KORVANTA_TRY(found, storage::staging_by_hash(ex, company, hash));
    row = std::move(found);
  }
  if (!row) return std::optional<std::int64_t>{};
  if (row->status != "unbooked") return core::fail(line_not_open(row->id));
  return std::optional<std::int64_t>{row->id};
}

}  // namespace

core::Result<journal::Transaction> entry_booking(std::string_view company,
                                                 const BookRequest& request,
                                                 const BookEntry& entry) {
  auto date = core::Date::parse(entry.date);
  if (!date) return core::fail(core::DomainError::import_error("Invalid date: " + date.error()));
  auto amount = core::Decimal::parse(entry.amount);
  if (!amount)
    return core::fail(core::DomainError::import_error("Invalid amount: " + amount.error()));
  const bool received = entry.credit_debit == "Credit";
  using journal::DebitCredit;
  const DebitCredit bank_side = received ? DebitCredit::Debit : DebitCredit::Credit;
  const DebitCredit counter_side = received ? DebitCredit::Credit : DebitCredit::Debit;

  journal::Transaction tx;
  tx.company_id = std::string(company);
  tx.journal_id = request.journal_id;
  tx.description = entry.description;
  tx.date = *date;  // filed by it in the company's own periods when booked
  auto add_line = [&](std::string account, std::string description, core::Decimal value,
                      DebitCredit side, std::optional<std::string> relation,
                      std::optional<std::string> invoice) {
    journal::TransactionLine l;
    l.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
    l.account_id = std::move(account);
    l.doc_ref = invoice;
    l.effective_date = *date;
    l.description = std::move(description);
    l.amount = value;
    l.debit_credit = side;
    l.relation_id = std::move(relation);
    l.invoice_ref = std::move(invoice);
    tx.lines.push_back(std::move(l));
  };
  add_line(request.bank_account_id, entry.description, *amount, bank_side, std::nullopt,
           std::nullopt);

  if (!entry.splits) {
    add_line(entry.counter_account_id, entry.description, *amount, counter_side,
             entry.relation_id, entry.invoice_ref);
    return tx;
  }
  std::vector<core::Decimal> parts;
  core::Decimal sum;
  for (std::size_t i = 0; i < entry.splits->size(); ++i) {
    const auto& split = (*entry.splits)[i];
    auto part = core::Decimal::parse(split.amount);
    if (!part)
      return core::fail(core::DomainError::validation("Invalid split[" + std::to_string(i) +
                                                      "].amount '" + split.amount +
                                                      "': " + part.error()));
    auto next = sum.checked_add(*part);
    if (!next) return core::fail(core::DomainError::validation("Split amounts out of range"));
    sum = *next;
    parts.push_back(*part);
  }
  auto diff = sum.checked_sub(*amount);
  if (!diff || diff->abs() > *core::Decimal::from_scaled(1, 2))
    return core::fail(core::DomainError::validation("Som van splits (" + sum.to_string() +
                                                    ") klopt niet met bank-regel bedrag (" +
                                                    amount->to_string() + ")"));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& ref = (*entry.splits)[i].invoice_ref;
    add_line(entry.counter_account_id, entry.description + " (factuur " + ref + ")", parts[i],
             counter_side, entry.relation_id, ref);
  }
  return tx;
}

core::Result<BookAnswer> book_entries(db::Pool& pool, std::string_view company,
                                      const BookRequest& request,
                                      std::optional<std::string_view> requested_by) {
  // A company that does not exist is named as such, before any of its accounts is looked for.
  KORVANTA_CHECK(journal::require_company(pool, company));
  // Every entry's own faults first, before anything is written.
  std::vector<journal::Transaction> bookings;
  bookings.reserve(request.entries.size());
  for (const auto& entry : request.entries) {
    KORVANTA_TRY(booking, entry_booking(company, request, entry));
    KORVANTA_CHECK(journal::validate_transaction(booking));
    bookings.push_back(std::move(booking));
  }

  std::vector<approvals::Notice> notices;
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  // Each entry is filed by its own date; the body's fiscal year must be the year of every one,
  // else nothing is booked (an entry of another year would otherwise be booked in that year
  // under the body's name for it).
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    KORVANTA_CHECK(journal::file_by_date(tx, bookings[i]));
    if (bookings[i].fiscal_year != request.fiscal_year)
      return core::fail(core::DomainError::validation(fmt::format(
          "entries[{}]: date {} lies in fiscal year {}, not in fiscal_year {}", i,
          request.entries[i].date, bookings[i].fiscal_year, request.fiscal_year)));
  }
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    // Judged under the write lock, so two requests carrying one line cannot both book it; after
    // the booking service has found the company's accounts and relations for the entry.
    std::optional<std::int64_t> staged;
    const journal::InTransaction judge = [&](db::Executor& ex, std::int64_t) -> core::Status {
      KORVANTA_TRY(row, staging_row(ex, company, request.entries[i]));
      staged = row;
      return {};
    };
    // The gate fails closed: its error rolls the whole request back.
    const journal::InTransaction gate = [&](db::Executor& ex, std::int64_t id) -> core::Status {
      KORVANTA_TRY(gated, journal::approval_gate_booking(ex, company, id, bookings[i],
                                                         requested_by));
      for (auto& n : gated.notices) notices.push_back(std::move(n));
      return {};
    };
    KORVANTA_TRY(id, journal::create_transaction(tx, bookings[i], judge, gate));
    if (staged) {
      KORVANTA_TRY(marked, storage::mark_booked(tx, company, *staged, id));
      if (!marked) return core::fail(line_not_open(*staged));
    }
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  approvals::notify_after_commit(pool, company, notices);
  return BookAnswer{"booked", static_cast<std::int64_t>(bookings.size())};
}

}  // namespace korvanta::bank
