#include "integrations/booking_accounts.h"

#include "db/settings_store.h"
#include "vat/ob_repository.h"
#include "vat/vat_code_repository.h"

namespace korvanta::integrations {

namespace {
constexpr std::string_view kDebtorPatternDefault = "130%";
}  // namespace

std::optional<SalesVat> sales_vat_code(db::Executor& ex, std::string_view company_id,
                                       const std::optional<std::string>& configured,
                                       const core::Decimal& rate) {
  auto usable = [](const vat::VatCode& c) -> std::optional<SalesVat> {
    if (!c.to_pay_account_id || c.to_pay_account_id->empty()) return std::nullopt;
    return SalesVat{c.id, c.rate, *c.to_pay_account_id};
  };
  if (configured) {
    auto code = vat::storage::get_vat_code(ex, company_id, *configured);
    if (!code || !*code) return std::nullopt;
    return usable(**code);
  }
  auto codes = vat::storage::list_vat_codes(ex, company_id);
  if (!codes) return std::nullopt;
  // The list comes in id order: the first that fits is the lowest id.
  for (const auto& c : *codes)
    if (c.rate == rate)
      if (auto found = usable(c)) return found;
  return std::nullopt;
}

core::Decimal vat_included(const core::Decimal& gross, const core::Decimal& rate) {
  const core::Decimal hundred{100};
  const core::Decimal net = (gross * hundred / (hundred + rate)).round(2, core::Rounding::HalfAwayFromZero);
  return gross - net;
}

std::optional<InvoiceReceivable> invoice_receivable(db::Executor& ex, std::string_view company_id,
                                                    std::string_view transaction_id) {
  const std::string pattern =
      db::get_setting(ex, company_id, "debtor_account_pattern", kDebtorPatternDefault);
  auto row = ex.fetch_optional(
      "SELECT account_id, relation_id, invoice_ref FROM transaction_lines WHERE company_id = ?1 "
      "AND transaction_id = ?2 AND debit_credit = 'Debit' AND account_id LIKE ?3 "
      "ORDER BY line_nr LIMIT 1",
      {company_id, transaction_id, pattern});
  if (!row || !*row) return std::nullopt;
  auto account = (*row)->text("account_id");
  if (!account) return std::nullopt;
  InvoiceReceivable out{*account, std::nullopt, std::nullopt};
  if (auto r = (*row)->opt_text("relation_id")) out.relation_id = *r;
  if (auto r = (*row)->opt_text("invoice_ref")) out.invoice_ref = *r;
  return out;
}

std::optional<std::string> first_debtors_account(db::Executor& ex, std::string_view company_id) {
  const std::string pattern =
      db::get_setting(ex, company_id, "debtor_account_pattern", kDebtorPatternDefault);
  auto row = ex.fetch_optional(
      "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id LIKE ?2 ORDER BY id LIMIT 1",
      {company_id, pattern});
  if (!row || !*row) return std::nullopt;
  auto id = (*row)->text("id");
  if (!id) return std::nullopt;
  return *id;
}

std::optional<std::string> box_revenue_account(db::Executor& ex, std::string_view company_id,
                                               std::string_view box) {
  auto mapping = vat::storage::list_ob_mapping(ex, company_id);
  if (!mapping) return std::nullopt;
  // Rows come ordered by box, then account id: the first revenue account is the lowest.
  for (const auto& row : *mapping) {
    if (row.rubriek != box) continue;
    auto type = ex.fetch_optional(
        "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2 AND "
        "account_type = 'ProfitLoss'",
        {company_id, row.account_id});
    if (type && *type) return row.account_id;
  }
  return std::nullopt;
}

std::string rate_text(const core::Decimal& rate) { return rate.normalized().to_string(); }

}  // namespace korvanta::integrations
