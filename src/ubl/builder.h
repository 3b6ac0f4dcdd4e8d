#pragma once
// The e-invoice of one stored sales booking, built afresh on every call: the booking gives the
// totals, the customer and the number; the company and its settings give the seller. Nothing
// is stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "ubl/invoice.h"

namespace korvanta::ubl {

// The VAT credited at one rate (the rate of the VAT code whose payable account was credited).
struct VatAtRate {
  core::Decimal rate;
  core::Decimal vat;
};

// The subtotals of an invoice whose revenue is `revenue` and whose VAT was credited at the given
// rates: one standard-rated subtotal per rate, whose taxable amount is its VAT ÷ rate × 100 in
// cents (moved by at most a cent so that it still gives the VAT and, where it can, meets the
// revenue), and one zero-rated subtotal for the revenue that no rate explains. Rates that
// explain more than the revenue, or VAT at a rate of zero, are error.ubl.vat_not_derivable.
core::Result<std::vector<TaxSubtotal>> derive_subtotals(const core::Decimal& revenue,
                                                        const std::vector<VatAtRate>& vat);

// "invoice-{}.xml" with every character of the number other than an ASCII letter, digit or "-"
// replaced by "_" (one per character, however many bytes it takes).
std::string invoice_file_name(std::string_view invoice_number);

// The file name and the XML text of the booking's invoice.
core::Result<std::pair<std::string, std::string>> build_invoice(db::Executor& db,
                                                                std::string_view company_id,
                                                                std::int64_t transaction_id);

}  // namespace korvanta::ubl
