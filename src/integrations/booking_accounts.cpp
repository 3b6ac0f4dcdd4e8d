/*
 * Looks up which VAT code and ledger accounts a draft should book on, within one company. The two
 * debtors lookups first read the company's pattern and then match account ids against it with
 * LIKE, whereas the VAT and revenue lookups go through the lists of the vat storage. Where several
 * candidates fit, a fixed order decides, so the same data gives the same account each time.
 */
#include "integrations/booking_accounts.h"

#include "db/fetch.h"
#include "db/row_schema.h"
#include "db/settings_store.h"
#include "vat/ob_repository.h"
#include "vat/vat_code_repository.h"

namespace korvanta::integrations {
namespace {
struct AccountIdRow {
  std::string id;
};
}  // namespace
}  // namespace korvanta::integrations

namespace korvanta {
// A specialisation has to stand in a namespace that encloses db, which is why integrations is
// closed above and opened again below.
template <>
inline constexpr auto db::row_schema<integrations::AccountIdRow> =
    db::row(db::req(&integrations::AccountIdRow::id, "id"));
// Only the account is required; a line without a relation or invoice reference still reads as a
// row.
template <>
inline constexpr auto db::row_schema<integrations::InvoiceReceivable> =
    db::row(db::req(&integrations::InvoiceReceivable::account_id, "account_id"),
            db::opt(&integrations::InvoiceReceivable::relation_id, "relation_id"),
            db::opt(&integrations::InvoiceReceivable::invoice_ref, "invoice_ref"));
}  // namespace korvanta

namespace korvanta::integrations {

namespace {
// As a LIKE pattern this matches 1300 and 13001 but not 1310.
constexpr std::string_view kDebtorPatternDefault = "130%";
}  // namespace

core::Result<std::string> debtor_pattern(db::Executor& ex, std::string_view company_id) {
  return db::get_setting_strict(ex, company_id, "debtor_account_pattern", kDebtorPatternDefault);
}

core::Result<std::optional<SalesVat>> sales_vat_code(db::Executor& ex, std::string_view company_id,
                                                     const std::optional<std::string>& configured,
                                                     const core::Decimal& rate) {
  // An empty account id counts as a missing one, so no draft gets a blank account.
  auto usable = [](const vat::VatCode& c) -> std::optional<SalesVat> {
    if (!c.to_pay_account_id || c.to_pay_account_id->empty()) return std::nullopt;
    return SalesVat{c.id, c.rate, *c.to_pay_account_id};
  };
  // A configured code is final: if it is absent or unusable there is no fallback to `rate`, and
  // the rate returned is the code's own, which may differ from `rate`.
  if (configured) {
    KORVANTA_TRY(code, vat::storage::get_vat_code(ex, company_id, *configured));
    if (!code) return std::optional<SalesVat>();
    return usable(*code);
  }
  KORVANTA_TRY(codes, vat::storage::list_vat_codes(ex, company_id));
  // The list comes in id order: the first that fits is the lowest id.
  for (const auto& c : codes)
    if (c.rate == rate)
      if (auto found = usable(c)) return found;
  return std::optional<SalesVat>();
}

core::Decimal vat_included(const core::Decimal& gross, const core::Decimal& rate) {
  const core::Decimal hundred{100};
  // Only the net is rounded and the VAT is what remains, so the two always add up to the gross.
  // For 10.00 at 21 percent the net is 1000 / 121 = 8.26 and the VAT 1.74.
  const core::Decimal net = (gross * hundred / (hundred + rate)).round(2, core::Rounding::HalfAwayFromZero);
  return gross - net;
}

core::Result<std::optional<InvoiceReceivable>> invoice_receivable(db::Executor& ex,
                                                                  std::string_view company_id,
                                                                  std::string_view transaction_id) {
  KORVANTA_TRY(pattern, debtor_pattern(ex, company_id));
  // With several debit lines on debtors accounts, the lowest line_nr wins.
  return db::fetch_record<InvoiceReceivable>(
      ex,
      "SELECT account_id, relation_id, invoice_ref FROM transaction_lines WHERE company_id = ?1 "
      "AND transaction_id = ?2 AND debit_credit = 'Debit' AND account_id LIKE ?3 "
      "ORDER BY line_nr LIMIT 1",
      {company_id, transaction_id, pattern});
}

core::Result<std::optional<std::string>> first_debtors_account(db::Executor& ex,
                                                               std::string_view company_id) {
  KORVANTA_TRY(pattern, debtor_pattern(ex, company_id));
  KORVANTA_TRY(row, db::fetch_record<AccountIdRow>(
                        ex,
                        "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id LIKE ?2 "
                        "ORDER BY id LIMIT 1",
                        {company_id, pattern}));
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row->id));
}

core::Result<std::optional<std::string>> box_revenue_account(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::string_view box) {
  KORVANTA_TRY(mapping, vat::storage::list_ob_mapping(ex, company_id));
  // Rows come ordered by box, then account id: the first revenue account is the lowest.
  for (const auto& row : mapping) {
    if (row.rubriek != box) continue;
    // The query only asks whether the account exists as a profit-and-loss account; a mapped
    // account that is missing or of another type is passed over and the next one is tried.
    KORVANTA_TRY(type, db::storage_result(ex.fetch_optional(
                           "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2 AND "
                           "account_type = 'ProfitLoss'",
                           {company_id, row.account_id})));
    if (type) return std::optional<std::string>(row.account_id);
  }
  return std::optional<std::string>();
}

// Normalising drops trailing zeros, so 21.00 and 21 give the same text.
std::string rate_text(const core::Decimal& rate) { return rate.normalized().to_string(); }

}  // namespace korvanta::integrations
