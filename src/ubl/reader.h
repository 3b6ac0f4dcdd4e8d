#pragma once
// Reading an incoming UBL invoice or credit note (also inside an envelope) into the facts a
// purchase booking needs. One forward pass over the text; no schema check, no namespace URIs:
// values are picked by the innermost one or two element names, prefixes removed.

#include <optional>
#include <string>
#include <string_view>
#include <expected>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace korvanta::ubl {

struct UblInvoiceLine {
  std::string line_id;
  std::string description;
  core::Decimal quantity = core::Decimal(1);
  core::Decimal net_amount;
  std::optional<core::Decimal> vat_percent;
};

// An allowance (a discount) or a charge on the whole invoice, outside its lines: the lines'
// amounts do not include it, the invoice's totals do. Allowances and charges inside a line or
// its price are already in the line's amount and are not read as these.
struct UblAllowanceCharge {
  bool is_charge = false;  // ChargeIndicator "true" or "1"
  std::string reason;      // AllowanceChargeReason; empty when the document gives none
  core::Decimal amount;
  std::optional<core::Decimal> vat_percent;  // of its TaxCategory
};

struct UblAttachment {
  std::optional<std::string> filename;
  std::optional<std::string> mime_code;
  std::string data_base64;  // as it stood, trimmed; not decoded
};

struct UblInvoice {
  std::string invoice_id;
  bool is_credit_note = false;
  std::optional<core::Date> issue_date;
  std::optional<core::Date> due_date;
  std::string currency = "EUR";
  std::string supplier_name;
  std::optional<std::string> supplier_vat_id;
  std::optional<std::string> supplier_reg_number;
  std::optional<std::string> buyer_reference;
  core::Decimal payable_amount;
  core::Decimal tax_exclusive_amount;
  core::Decimal tax_amount;
  std::optional<std::string> note;
  std::vector<UblInvoiceLine> lines;
  std::vector<UblAllowanceCharge> allowance_charges;  // in document order
  std::vector<UblAttachment> attachments;
};

// Why a document could not be read.
struct UblError {
  enum class Kind { Xml, InvalidNumber, MissingField };
  Kind kind;
  std::string detail;  // the XML fault, the text that is no number, or the missing field
  // "XML-parsefout: {}", "Ongeldig getal: {}" or "Ontbrekend veld: {}".
  std::string display() const;
};

template <class T>
using UblResult = std::expected<T, UblError>;

// The document as UTF-8 text (whatever its declaration names; a leading byte-order mark is
// skipped). Documents with a document type declaration, or nested deeper than
// kMaxDepth elements, are refused as XML faults.
inline constexpr std::size_t kMaxDepth = 256;
UblResult<UblInvoice> parse_invoice(std::string_view text);

// An amount or quantity: plain notation (sign, digits, one point), Unicode white space around
// it allowed; anything else is InvalidNumber with the text as given.
UblResult<core::Decimal> parse_decimal(std::string_view text);

}  // namespace korvanta::ubl
