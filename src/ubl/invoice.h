#pragma once
// An outgoing sales invoice and its UBL 2.1 text. The document is assembled as text from fixed
// fragments (no XML library), byte for byte the same for the same invoice.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace korvanta::ubl {

// One party of an invoice.
struct InvoiceParty {
  std::string name;
  std::string country;
  std::optional<std::string> vat_id;    // VAT number
  std::optional<std::string> legal_id;  // chamber-of-commerce (KvK) number
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_zone;
  // The electronic address of last resort, when the party has neither a KvK number nor a VAT
  // number under a known scheme.
  std::optional<std::string> email;
  std::optional<std::string> iban;  // only the supplier's is written, in the payment block
};

// One rate of the invoice: one tax subtotal and one invoice line of this amount.
struct TaxSubtotal {
  // "S" standard rate, "Z" a true zero rate, "K" an intra-community supply, "G" an export, "AE"
  // the domestic reverse charge, "E" exempt (an exempt sale, a sale under the small-business
  // scheme, a margin sale)
  std::string category;
  core::Decimal percent;
  core::Decimal taxable_amount;
  core::Decimal tax_amount;
  // Why no VAT is charged (for "K": VATEX-EU-IC, "G": VATEX-EU-G, "AE": VATEX-EU-AE, for "E"
  // the margin scheme's code or none, with its text); written in the subtotal only, the one
  // place the invoice norm has for it.
  std::optional<std::string> exemption_reason_code = std::nullopt;
  std::optional<std::string> exemption_reason = std::nullopt;
};

// A discount on the whole invoice (a document-level allowance) in the VAT category and rate of
// one subtotal: the subtotal's taxable amount is net of it, its invoice line is not.
struct InvoiceAllowance {
  std::string reason;
  core::Decimal amount;
  std::size_t subtotal = 0;  // index into SalesInvoice::subtotals
};

// Where and when the goods went: an intra-community supply names both.
struct InvoiceDelivery {
  core::Date date;
  std::string country;
};

struct SalesInvoice {
  std::string id;
  core::Date issue_date;
  core::Date due_date;
  std::string note;  // also the invoice lines' item name
  std::string currency;
  InvoiceParty supplier;
  std::optional<InvoiceParty> customer;  // none: the anonymous customer
  std::optional<InvoiceDelivery> delivery;
  std::vector<TaxSubtotal> subtotals;    // in line order
  std::vector<InvoiceAllowance> allowances;
  // The sum of the invoice lines: the subtotals' taxable amounts and the allowances.
  core::Decimal line_extension_amount;
  core::Decimal allowance_total_amount;  // the sum of the allowances
  core::Decimal tax_amount;              // the sum of the subtotals' tax amounts
};

// A VAT number's country: its first two letters in upper case, when they are letters.
std::optional<std::string> vat_number_country(std::string_view vat_id);

// Whether the country code (as a VAT number writes it: "EL" for Greece) is a member state of the
// European Union.
bool eu_vat_country(std::string_view code);

// Whether the party sits outside the European Union: by the country of its address when that
// lies abroad, else by the country of its VAT number; a Dutch party without either is inside.
bool outside_eu(const InvoiceParty& party);

// The electronic-address scheme of a VAT number, from its country prefix: NL 9944, BE 9925,
// DE 9930, … (the VAT schemes of the Peppol address list); none for a country without one.
std::optional<std::string_view> vat_address_scheme(std::string_view vat_id);

// Two decimals, halves to even, plain notation ("100.00", "-5.50").
std::string format_amount(const core::Decimal& amount);

// The party block of one party, at the indentation of a party inside its role element.
void write_party_xml(std::string& out, const InvoiceParty& party);

// The UBL 2.1 Invoice document (UTF-8, line feeds, two spaces per level).
std::string write_invoice_xml(const SalesInvoice& invoice);

}  // namespace korvanta::ubl
