#include "currency/revaluation_repository.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "periods/closed_check.h"
#include "periods/standing_booking.h"

namespace korvanta::currency::storage {
namespace {
// The row behind an ItemLine, which points into it for the callback.
struct StoredItemLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref, currency, debit_credit, amount, base_amount;
  std::optional<std::string> revaluation_text;
};
}  // namespace
}  // namespace korvanta::currency::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<currency::storage::StoredItemLine> =
    db::row(db::req(&currency::storage::StoredItemLine::account_id, "account_id"),
            db::opt(&currency::storage::StoredItemLine::relation_id, "relation_id"),
            db::req(&currency::storage::StoredItemLine::invoice_ref, "invoice_ref"),
            db::req(&currency::storage::StoredItemLine::currency, "currency"),
            db::req(&currency::storage::StoredItemLine::debit_credit, "debit_credit"),
            db::req(&currency::storage::StoredItemLine::amount, "amount"),
            db::req(&currency::storage::StoredItemLine::base_amount, "base_amount"),
            db::opt(&currency::storage::StoredItemLine::revaluation_text, "revaluation_text"));
}  // namespace korvanta

namespace korvanta::currency::storage {

core::Status each_revaluation_line(db::Executor& ex, std::string_view company,
                                   std::string_view base, std::string_view journal,
                                   std::int32_t year, std::uint8_t period,
                                   const std::function<bool(const ItemLine&)>& on_line) {
  // ?5 journal, ?6 the revaluation text: a revaluation booking is one of that journal whose
  // description opens with the text; its reversal points at it. A booking stored with an empty
  // currency (older writers) is in EUR, as the journal reads it. Only posted bookings are open
  // items: a held or rejected one is revalued by nobody. A revaluation's own booking counts
  // also while a pending hard request could still post it (its period open, by the rule the
  // approval applies), so that the difference it books is not booked a second time meanwhile.
  // Once rejected, or while its period or year is closed, its difference is open again;
  // reopened, it counts again. A held reversal of one counts only once posted.
  static const std::string sql = fmt::format(
      "WITH revaluations AS (SELECT id FROM transactions WHERE company_id = ?1 AND journal_id = "
      "?5 AND substr(description, 1, length(?6)) = ?6), "
      "waiting AS (SELECT id FROM transactions w WHERE company_id = ?1 AND journal_id = ?5 AND "
      "substr(description, 1, length(?6)) = ?6 AND is_posted = 0 AND {} AND {}) "
      "SELECT l.account_id AS account_id, l.relation_id AS relation_id, "
      "l.invoice_ref AS invoice_ref, COALESCE(NULLIF(t.currency, ''), 'EUR') AS currency, "
      "l.debit_credit AS debit_credit, CAST(l.amount AS TEXT) AS amount, "
      "CAST(COALESCE(l.base_amount, l.amount) AS TEXT) AS base_amount, "
      "CASE WHEN t.journal_id = ?5 AND (t.id IN (SELECT id FROM revaluations) OR "
      "t.reverses_id IN (SELECT id FROM revaluations)) THEN l.description END "
      "AS revaluation_text "
      "FROM transaction_lines l "
      "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
      "JOIN ledger_accounts a ON a.company_id = l.company_id AND a.id = l.account_id "
      "WHERE l.company_id = ?1 AND (t.is_posted = 1 OR t.id IN (SELECT id FROM waiting)) "
      "AND substr(l.account_id, 1, 2) IN ('13', '16') "
      "AND l.invoice_ref IS NOT NULL AND l.invoice_ref <> '' "
      "AND (t.fiscal_year < ?3 OR (t.fiscal_year = ?3 AND t.period_number <= ?4)) "
      "AND (COALESCE(NULLIF(t.currency, ''), 'EUR') <> ?2 OR (t.journal_id = ?5 AND "
      "(t.id IN (SELECT id FROM revaluations) OR t.reverses_id IN (SELECT id FROM revaluations))))",
      periods::storage::standing_booking_condition("w"),
      periods::storage::open_period_condition("w"));
  return db::each_record<StoredItemLine>(
      ex, sql,
      {company, base, year, period, journal, kRevaluationText}, [&](const StoredItemLine& l) {
        return on_line(ItemLine{l.account_id, l.relation_id, l.invoice_ref, l.currency,
                                l.debit_credit, l.amount, l.base_amount, l.revaluation_text});
      });
}

}  // namespace korvanta::currency::storage
