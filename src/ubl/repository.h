#pragma once
// What the invoice builder reads besides the booking: the journal's type, the account kinds, the
// VAT codes' payable accounts with their rates, and the two parties.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "ubl/invoice.h"

namespace korvanta::ubl::storage {

// The journal's type; none when the company has no such journal.
core::Result<std::optional<std::string>> journal_type(db::Executor& ex, std::string_view company_id,
                                                      std::string_view journal_id);

// Account id → whether it is a profit-and-loss account.
core::Result<std::unordered_map<std::string, bool>> account_kinds(db::Executor& ex,
                                                                  std::string_view company_id);

// Payable VAT account → the rates of the codes that name it (a rate that does not read is
// left out of the list, so such an account cannot be explained).
struct VatAccountRates {
  std::unordered_map<std::string, std::vector<core::Decimal>> rates;
  bool contains(const std::string& account) const { return rates.contains(account); }
};
core::Result<VatAccountRates> vat_account_rates(db::Executor& ex, std::string_view company_id);

// The relation as the invoice's customer; none when it has no row.
core::Result<std::optional<InvoiceParty>> customer_party(db::Executor& ex,
                                                         std::string_view company_id,
                                                         std::string_view relation_id);

// The company as the seller, without the two settings; a company without a row is named by its
// id, in the Netherlands.
core::Result<InvoiceParty> seller_party(db::Executor& ex, std::string_view company_id);

// The good whose sale the booking is, when it is the booking of a margin-scheme sale: its
// category and its sale price as stored.
struct MarginSaleOfBooking {
  std::string category;
  std::optional<std::string> sale_price;
};
core::Result<std::optional<MarginSaleOfBooking>> margin_sale(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::int64_t transaction_id);

}  // namespace korvanta::ubl::storage
