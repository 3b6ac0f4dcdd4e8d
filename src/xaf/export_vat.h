#pragma once
// The VAT code each line of the audit file carries. The books keep no code on a line: a
// booking's codes are those whose VAT accounts (to pay, to claim) it has lines on, and each of
// its profit-and-loss lines carries the one of them whose rate explains the booking's VAT on
// that code best. A booking without a line on a VAT account carries no code.

#include <vector>

#include "xaf/writer.h"

namespace korvanta::vat {
struct VatCode;
}

namespace korvanta::xaf {

// Sets `vat` on the lines of every booking of `x`; the general ledger must already name every
// account the lines book on.
void assign_line_vat(XafExport& x, const std::vector<vat::VatCode>& codes);

}  // namespace korvanta::xaf
