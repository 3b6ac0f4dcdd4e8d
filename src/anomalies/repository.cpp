#include "anomalies/repository.h"

#include <utility>

#include "db/fetch.h"

namespace korvanta::anomalies {

namespace {

constexpr std::string_view kLines =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, t.date, t.description, t.journal_id, "
    "t.fiscal_year, t.period_number, la.account_type, la.description AS account_description, "
    "r.name AS relation_name FROM transaction_lines tl JOIN transactions t ON t.company_id = "
    "tl.company_id AND t.id = tl.transaction_id LEFT JOIN ledger_accounts la ON la.company_id = "
    "tl.company_id AND la.id = tl.account_id LEFT JOIN relations r ON r.company_id = "
    "tl.company_id AND r.id = tl.relation_id WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 "
    "AND t.reverses_id IS NULL AND t.id NOT IN ( SELECT reverses_id FROM transactions WHERE "
    "company_id = ?1 AND reverses_id IS NOT NULL)";

}  // namespace

core::Result<std::vector<VatCodeAccounts>> vat_code_accounts(db::Executor& ex,
                                                             std::string_view company) {
  return db::fetch_records<VatCodeAccounts>(
      ex, "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1",
      {company});
}

core::Result<std::vector<FiledQuarter>> filed_quarters(db::Executor& ex, std::string_view company) {
  return db::fetch_records<FiledQuarter>(
      ex,
      "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 AND "
      "period_type = 'quarter'",
      {company});
}

core::Result<std::vector<Dismissal>> dismissals(db::Executor& ex, std::string_view company) {
  return db::fetch_records<Dismissal>(
      ex, "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1",
      {company});
}

// Streamed: the rows are read by position as they are stepped, never loaded whole.
core::Status each_scan_line(db::Executor& ex, std::string_view company, std::int32_t first_year,
                            const std::function<void(const ScanLine&)>& on_line) {
  ScanLine line;
  return db::storage_status(ex.each_row(kLines, {company, first_year}, [&](const db::RowView& row) {
    line.transaction_id = row.i64(0);
    line.account_id = row.text(1);
    line.relation_id = row.opt_text(2);
    line.invoice_ref = row.opt_text(3);
    line.amount = row.text(4);
    line.date = row.text(5);
    line.description = row.text(6);
    line.journal_id = row.text(7);
    line.fiscal_year = row.i64(8);
    line.period_number = row.i64(9);
    line.account_type = row.opt_text(10);
    line.account_description = row.opt_text(11);
    line.relation_name = row.opt_text(12);
    on_line(line);
    return true;
  }));
}

core::Status store_dismissal(db::Executor& ex, std::string_view company,
                             std::int64_t transaction_id, std::string_view type,
                             const std::optional<std::string>& user) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, "
                 "anomaly_type, dismissed_at, dismissed_by) VALUES (?1, ?2, ?3, datetime('now'), "
                 "?4)",
                 {company, transaction_id, type, user});
}

}  // namespace korvanta::anomalies
