#include <string>
#include <string_view>

#include "core/text.h"
#include "core/xml_writer.h"
#include "ubl/invoice.h"

namespace korvanta::ubl {

namespace {

// The declaration, the root element with its three namespaces, and the two identifiers: the
// document is an EN 16931 invoice of the Dutch NLCIUS profile, sent in the Peppol billing
// process.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
    "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
    "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n"
    "  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:nen.nl:nlcius:v1.0"
    "</cbc:CustomizationID>\n"
    "  <cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>\n";

constexpr std::string_view kVatScheme = "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>";
constexpr std::string_view kDefaultItemName = "Diensten/goederen volgens factuur";
constexpr std::string_view kAnonymousCustomer = "Onbekende afnemer";

void indent(std::string& out, int spaces) { out.append(static_cast<std::size_t>(spaces), ' '); }

// <tag>value</tag> on a line of its own; the value is written as given.
void element(std::string& out, int spaces, std::string_view tag, std::string_view value) {
  indent(out, spaces);
  out += '<';
  out += tag;
  out += '>';
  out += value;
  out += "</";
  out += tag;
  out += ">\n";
}

// <tag attr="attr_value">value</tag>; the attribute value is written as given.
void element(std::string& out, int spaces, std::string_view tag, std::string_view attr,
             std::string_view attr_value, std::string_view value) {
  indent(out, spaces);
  out += '<';
  out += tag;
  out += ' ';
  out += attr;
  out += "=\"";
  out += attr_value;
  out += "\">";
  out += value;
  out += "</";
  out += tag;
  out += ">\n";
}

void open(std::string& out, int spaces, std::string_view tag) {
  indent(out, spaces);
  out += '<';
  out += tag;
  out += ">\n";
}

void close(std::string& out, int spaces, std::string_view tag) {
  indent(out, spaces);
  out += "</";
  out += tag;
  out += ">\n";
}

bool has_text(const std::optional<std::string>& v) { return v && !v->empty(); }
bool has_visible_text(const std::optional<std::string>& v) {
  return v && !core::trim(*v).empty();
}

// The party's electronic address: its KvK number, else its Dutch VAT number. Both schemes are
// in the address list that receivers accept; a party with neither gets no address.
std::optional<std::pair<std::string_view, std::string_view>> endpoint(const InvoiceParty& p) {
  if (has_visible_text(p.legal_id)) return std::pair{std::string_view("0106"), std::string_view(*p.legal_id)};
  if (has_visible_text(p.vat_id) && core::starts_with_ci(core::trim(*p.vat_id), "NL"))
    return std::pair{std::string_view("9944"), std::string_view(*p.vat_id)};
  return std::nullopt;
}

void write_tax_category(std::string& out, int spaces, std::string_view tag,
                        const TaxSubtotal& subtotal) {
  open(out, spaces, tag);
  element(out, spaces + 2, "cbc:ID", subtotal.category);
  element(out, spaces + 2, "cbc:Percent", format_amount(subtotal.percent));
  indent(out, spaces + 2);
  out += kVatScheme;
  out += '\n';
  close(out, spaces, tag);
}

}  // namespace

std::string format_amount(const core::Decimal& amount) {
  core::Decimal v = amount.scale() > 2 ? amount.round(2, core::Rounding::HalfEven) : amount;
  // Plain text with exactly two decimals; a rounding to zero prints no sign.
  if (v.is_zero()) v = core::Decimal(0);
  return v.rescale(2).value_or(v).to_string();
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  core::append_xml_escaped(out, text);
  return out;
}

void write_party_xml(std::string& out, const InvoiceParty& party) {
  const std::string name = xml_escape(party.name);
  open(out, 4, "cac:Party");
  if (auto ep = endpoint(party))
    element(out, 6, "cbc:EndpointID", "schemeID", ep->first, xml_escape(ep->second));
  indent(out, 6);
  out += "<cac:PartyName><cbc:Name>";
  out += name;
  out += "</cbc:Name></cac:PartyName>\n";
  open(out, 6, "cac:PostalAddress");
  if (has_text(party.street)) element(out, 8, "cbc:StreetName", xml_escape(*party.street));
  if (has_text(party.city)) element(out, 8, "cbc:CityName", xml_escape(*party.city));
  if (has_text(party.postal_zone))
    element(out, 8, "cbc:PostalZone", xml_escape(*party.postal_zone));
  indent(out, 8);
  out += "<cac:Country><cbc:IdentificationCode>";
  out += xml_escape(party.country);
  out += "</cbc:IdentificationCode></cac:Country>\n";
  close(out, 6, "cac:PostalAddress");
  if (party.vat_id) {
    open(out, 6, "cac:PartyTaxScheme");
    element(out, 8, "cbc:CompanyID", xml_escape(*party.vat_id));
    indent(out, 8);
    out += kVatScheme;
    out += '\n';
    close(out, 6, "cac:PartyTaxScheme");
  }
  open(out, 6, "cac:PartyLegalEntity");
  element(out, 8, "cbc:RegistrationName", name);
  if (party.legal_id)
    element(out, 8, "cbc:CompanyID", "schemeID", "0106", xml_escape(*party.legal_id));
  close(out, 6, "cac:PartyLegalEntity");
  close(out, 4, "cac:Party");
}

std::string write_invoice_xml(const SalesInvoice& inv) {
  std::string out;
  out.reserve(2048);
  const std::string id = xml_escape(inv.id);
  const std::string currency = xml_escape(inv.currency);
  const std::string note = xml_escape(inv.note);

  out += kHead;
  element(out, 2, "cbc:ID", id);
  element(out, 2, "cbc:IssueDate", inv.issue_date.to_string());
  element(out, 2, "cbc:DueDate", inv.due_date.to_string());
  element(out, 2, "cbc:InvoiceTypeCode", "380");
  if (!inv.note.empty()) element(out, 2, "cbc:Note", note);
  element(out, 2, "cbc:DocumentCurrencyCode", currency);
  // The buyer's reference is mandatory in the Peppol billing process; the invoice number is
  // the reference the buyer knows the invoice by.
  element(out, 2, "cbc:BuyerReference", id);

  open(out, 2, "cac:AccountingSupplierParty");
  write_party_xml(out, inv.supplier);
  close(out, 2, "cac:AccountingSupplierParty");
  open(out, 2, "cac:AccountingCustomerParty");
  if (inv.customer) {
    write_party_xml(out, *inv.customer);
  } else {
    InvoiceParty anonymous;
    anonymous.name = std::string(kAnonymousCustomer);
    anonymous.country = inv.supplier.country;
    write_party_xml(out, anonymous);
  }
  close(out, 2, "cac:AccountingCustomerParty");

  if (inv.supplier.iban) {
    open(out, 2, "cac:PaymentMeans");
    element(out, 4, "cbc:PaymentMeansCode", "30");
    element(out, 4, "cbc:PaymentID", id);
    open(out, 4, "cac:PayeeFinancialAccount");
    element(out, 6, "cbc:ID", xml_escape(*inv.supplier.iban));
    close(out, 4, "cac:PayeeFinancialAccount");
    close(out, 2, "cac:PaymentMeans");
  }

  const std::string tax = format_amount(inv.tax_amount);
  const std::string net = format_amount(inv.line_extension_amount);
  open(out, 2, "cac:TaxTotal");
  element(out, 4, "cbc:TaxAmount", "currencyID", currency, tax);
  for (const auto& s : inv.subtotals) {
    open(out, 4, "cac:TaxSubtotal");
    element(out, 6, "cbc:TaxableAmount", "currencyID", currency, format_amount(s.taxable_amount));
    element(out, 6, "cbc:TaxAmount", "currencyID", currency, format_amount(s.tax_amount));
    write_tax_category(out, 6, "cac:TaxCategory", s);
    close(out, 4, "cac:TaxSubtotal");
  }
  close(out, 2, "cac:TaxTotal");

  // The totals follow from the amounts as printed, so that a reader adding up the document
  // finds the same figures.
  const std::string inclusive = format_amount(
      inv.line_extension_amount.round(2, core::Rounding::HalfEven) +
      inv.tax_amount.round(2, core::Rounding::HalfEven));
  open(out, 2, "cac:LegalMonetaryTotal");
  element(out, 4, "cbc:LineExtensionAmount", "currencyID", currency, net);
  element(out, 4, "cbc:TaxExclusiveAmount", "currencyID", currency, net);
  element(out, 4, "cbc:TaxInclusiveAmount", "currencyID", currency, inclusive);
  element(out, 4, "cbc:PayableAmount", "currencyID", currency, inclusive);
  close(out, 2, "cac:LegalMonetaryTotal");

  const std::string_view item_name = inv.note.empty() ? kDefaultItemName : std::string_view(note);
  int line_id = 0;
  for (const auto& s : inv.subtotals) {
    const std::string amount = format_amount(s.taxable_amount);
    open(out, 2, "cac:InvoiceLine");
    element(out, 4, "cbc:ID", std::to_string(++line_id));
    element(out, 4, "cbc:InvoicedQuantity", "unitCode", "C62", "1");
    element(out, 4, "cbc:LineExtensionAmount", "currencyID", currency, amount);
    open(out, 4, "cac:Item");
    element(out, 6, "cbc:Name", item_name);
    write_tax_category(out, 6, "cac:ClassifiedTaxCategory", s);
    close(out, 4, "cac:Item");
    open(out, 4, "cac:Price");
    element(out, 6, "cbc:PriceAmount", "currencyID", currency, amount);
    close(out, 4, "cac:Price");
    close(out, 2, "cac:InvoiceLine");
  }
  out += "</Invoice>\n";
  return out;
}

}  // namespace korvanta::ubl
