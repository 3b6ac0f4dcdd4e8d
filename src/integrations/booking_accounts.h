#pragma once
// The company's own accounts that provider drafts book on where the configuration leaves them
// open: the VAT code of a rate, the debtors line of a matched invoice, the first debtors
// account. Read only; every lookup runs on the executor it is given. A failed read is a Storage
// error, never "none": a draft made from it would book another account or say something is
// missing that is not.

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::integrations {

// A sales VAT code: its rate and the account its VAT is payable on.
struct SalesVat {
  std::string code_id;
  core::Decimal rate;
  std::string payable_account_id;
};

// The configured code when given (none when the company lacks it or it has no to-pay account),
// else the company's code of `rate` with a to-pay account, the lowest id where there are
// several. None: the draft then says what is missing.
core::Result<std::optional<SalesVat>> sales_vat_code(db::Executor& ex, std::string_view company_id,
                                                     const std::optional<std::string>& configured,
                                                     const core::Decimal& rate);

// The VAT share of an amount that includes VAT at `rate` (percent), to the cent.
core::Decimal vat_included(const core::Decimal& gross, const core::Decimal& rate);

// The company's debtor_account_pattern (a LIKE pattern, "130%" where none is set): the accounts
// whose debit lines are a sale's receivable.
core::Result<std::string> debtor_pattern(db::Executor& ex, std::string_view company_id);

// The receivable a booked invoice left: the account, relation and invoice reference of its
// first debit line on a debtors account (the company's debtor_account_pattern).
struct InvoiceReceivable {
  std::string account_id;
  std::optional<std::string> relation_id, invoice_ref;
};
// None when the invoice has no such line.
core::Result<std::optional<InvoiceReceivable>> invoice_receivable(db::Executor& ex,
                                                                  std::string_view company_id,
                                                                  std::string_view transaction_id);

// The company's first debtors account (by id) under its debtor_account_pattern: the one its
// chart of accounts brought along.
core::Result<std::optional<std::string>> first_debtors_account(db::Executor& ex,
                                                               std::string_view company_id);

// The revenue account the company's VAT box mapping puts under `box` ("r1a_revenue" …): the
// lowest id among its profit-and-loss accounts there.
core::Result<std::optional<std::string>> box_revenue_account(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::string_view box);

// The text of a rate as a draft names it: "21", "9", "5.5".
std::string rate_text(const core::Decimal& rate);

}  // namespace korvanta::integrations
