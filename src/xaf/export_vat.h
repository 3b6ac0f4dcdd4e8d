#pragma once
// The VAT an audit file's lines carry, and the codes it declares. The books keep no code on a
// line, so a line carries only what its booking says:
// - a code whose VAT accounts (to pay, to claim) the booking has lines on, when the code's rate
//   on the line's amount explains that VAT (the lines of one code together, within a cent per
//   line), with the VAT as booked; never the code that merely fits best;
// - otherwise, on a profit-and-loss account that the company's box mapping holds, the code of
//   each of its boxes at 0 % (vat_texts.h), so that a file imported as a new company files the
//   same return.
// The file declares the company's codes, each with its rate in its description, and one code
// per box of the mapping listing the box's accounts (the lines of an account the list has no
// room for name the box's code whatever else they carry); a box whose code id the company uses
// for a code of its own is declared by that code alone.

#include <memory>
#include <vector>

#include "vat/worksheet.h"
#include "xaf/writer.h"

namespace korvanta::vat {
struct VatCode;
}

namespace korvanta::xaf {

// The VAT of one booking at a time, for a file written booking by booking. `ledger` must name
// every account the lines book on; `mapping` is the one the company's return is computed with.
class VatAssigner {
 public:
  VatAssigner(const std::vector<XafExportLedgerAccount>& ledger,
              const std::vector<vat::VatCode>& codes, const vat::ObMapping& mapping);
  ~VatAssigner();
  VatAssigner(const VatAssigner&) = delete;
  VatAssigner& operator=(const VatAssigner&) = delete;
  // Fills the lines' `vat` of the booking.
  void assign(XafExportTransaction& t);
  // The codes the file declares.
  std::vector<XafExportVatCode> declared_codes() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Fills `vatCodes` and the lines' `vat` of `x` through a VatAssigner on its general ledger.
void assign_vat(XafExport& x, const std::vector<vat::VatCode>& codes,
                const vat::ObMapping& mapping);

}  // namespace korvanta::xaf
