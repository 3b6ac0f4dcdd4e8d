#pragma once
// A booking as stored in transactions, with its lines from transaction_lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "db/row_schema.h"

namespace korvanta::journal {

enum class DebitCredit { Debit, Credit };

struct TransactionLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  core::Date effective_date;
  std::string description;
  core::Decimal amount;  // never negative; the side is in debit_credit
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<core::Decimal> base_amount;  // in the company's base currency
  bool operator==(const TransactionLine&) const = default;
};

// A booking: its header and its lines.
struct Transaction {
  std::string company_id;
  std::int64_t id = 0;  // the booking number, per company
  std::string journal_id;
  std::string description;
  std::uint8_t period_number = 0;
  std::int32_t fiscal_year = 0;
  core::Date date;
  std::vector<TransactionLine> lines;
  std::optional<std::string> currency;  // absent for the base currency
  std::optional<core::Decimal> exchange_rate;
  std::optional<std::int64_t> reverses_id;
  bool operator==(const Transaction&) const = default;
};

// Bookings in the base currency are stored as "EUR" (or, by old writers, an empty text) and
// read back as absent.
inline void drop_base_currency(std::optional<std::string>& currency) {
  if (currency && (currency->empty() || *currency == "EUR")) currency.reset();
}

}  // namespace korvanta::journal

namespace korvanta {

template <>
inline constexpr auto db::enum_texts<journal::DebitCredit> = db::texts("Debit", "Credit");

// The lines are not columns: the repository reads them apart.
template <>
inline constexpr auto db::row_schema<journal::Transaction> = db::row(
    db::req(&journal::Transaction::date, "date").invalid("Invalid date in DB: {}"),
    db::req(&journal::Transaction::period_number, "period_number"),
    db::req(&journal::Transaction::fiscal_year, "fiscal_year"),
    db::tolerant(&journal::Transaction::currency, "currency").then(journal::drop_base_currency),
    db::tolerant(&journal::Transaction::exchange_rate, "exchange_rate"),
    db::tolerant(&journal::Transaction::reverses_id, "reverses_id"),
    db::req(&journal::Transaction::company_id, "company_id"),
    db::req(&journal::Transaction::id, "id"),
    db::req(&journal::Transaction::journal_id, "journal_id"),
    db::req(&journal::Transaction::description, "description"));

template <>
inline constexpr auto db::row_schema<journal::TransactionLine> = db::row(
    db::req(&journal::TransactionLine::amount, "amount").invalid("Invalid amount in DB: {}"),
    db::req(&journal::TransactionLine::debit_credit, "debit_credit")
        .invalid("Invalid debit_credit: {}"),
    db::req(&journal::TransactionLine::effective_date, "effective_date")
        .invalid("Invalid date in DB: {}"),
    db::tolerant(&journal::TransactionLine::base_amount, "base_amount"),
    db::req(&journal::TransactionLine::line_nr, "line_nr"),
    db::req(&journal::TransactionLine::account_id, "account_id"),
    db::opt(&journal::TransactionLine::doc_ref, "doc_ref"),
    db::req(&journal::TransactionLine::description, "description"),
    db::opt(&journal::TransactionLine::relation_id, "relation_id"),
    db::opt(&journal::TransactionLine::invoice_ref, "invoice_ref"));

}  // namespace korvanta
