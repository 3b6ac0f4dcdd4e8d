#pragma once
// What the booking checks read, each statement once. Reads only; the checks write nothing. The
// earlier bookings they compare with are those that stand (periods/standing_booking.h): a
// rejected booking teaches them nothing, and a relation's history holds no opening entry or
// closing booking.
// Columns that an old or hand-edited row may hold in another form are read tolerantly: such a
// row counts as one that says nothing, never as a finding.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::checks::storage {

// A booking of the company dated from..to (inclusive) with an invoice line for the relation
// carrying the invoice reference, compared byte for byte: a line on the side ("Debit" or
// "Credit") on an account under the LIKE pattern; at most five.
struct InvoiceUse {
  std::optional<std::int64_t> id;
  std::optional<std::string> date;
};
core::Result<std::vector<InvoiceUse>> invoice_uses(db::Executor& ex, std::string_view company,
                                                   std::string_view from, std::string_view to,
                                                   std::string_view relation,
                                                   std::string_view invoice_ref,
                                                   std::string_view side,
                                                   std::string_view account_pattern);

// The accounts that the company's VAT codes pay to; its profit-and-loss accounts.
core::Result<std::set<std::string>> vat_payable_accounts(db::Executor& ex,
                                                         std::string_view company);
core::Result<std::set<std::string>> profit_loss_accounts(db::Executor& ex,
                                                         std::string_view company);

// The relation's bookings dated from..to: the bookings with a line for the relation.
core::Result<std::int64_t> relation_booking_count(db::Executor& ex, std::string_view company,
                                                  std::string_view from, std::string_view to,
                                                  std::string_view relation);
// Every credit line of those bookings, whatever relation the line itself carries (a sale often
// names its relation on the revenue line only), handed to `on_line` one at a time; false from
// it stops the read. An amount that does not read as a decimal is none.
struct CreditLine {
  std::optional<std::string> account_id;
  std::optional<core::Decimal> amount;
};
core::Status each_relation_credit_line(db::Executor& ex, std::string_view company,
                                       std::string_view from, std::string_view to,
                                       std::string_view relation,
                                       const std::function<bool(const CreditLine&)>& on_line);

// The amounts of the lines on the account for the relation and side ("Debit" or "Credit") of
// bookings dated from..to, oldest booking first; none for a text that is not a decimal.
core::Result<std::vector<std::optional<core::Decimal>>> line_amounts(
    db::Executor& ex, std::string_view company, std::string_view from, std::string_view to,
    std::string_view account, std::string_view relation, std::string_view side);

}  // namespace korvanta::checks::storage
