/*
 * Prints a sales invoice as UBL XML by appending to one string from top to bottom, in the order of
 * elements that the UBL schema prescribes. The small helpers write markup and values as given, so
 * escaping is up to their callers. Amounts pass through format_amount, and the document totals are
 * computed from amounts already rounded, which keeps the printed figures consistent. One country
 * table serves both the electronic address of a party and the question whether it is in the EU.
 * Nothing here checks the invoice itself: the amounts and the links between discounts and
 * subtotals must be right on entry.
 */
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

// Ready-made markup, appended as it is after an indent; passing it through xml_escape would spoil
// it.
constexpr std::string_view kVatScheme = "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>";
constexpr std::string_view kDefaultItemName = "Diensten/goederen volgens factuur";
constexpr std::string_view kAnonymousCustomer = "Onbekende afnemer";

// The count must not be negative: the cast would turn it into a huge size.
void indent(std::string& out, int spaces) { out.append(static_cast<std::size_t>(spaces), ' '); }

// <tag>value</tag> on a line of its own; the value is written as given.
void element(std::string& out, int spaces, std::string_view tag, std::string_view value) {
  // Text from the invoice must have been through core::xml_escape before it comes here, or an "&"
  // in a name makes the document unreadable.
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

// Nothing keeps track of open tags, so each call needs a close with the same tag and indentation.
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

// A value of two blanks counts as text for the first function but not for the second. Address
// lines use the first; the choice of an electronic address uses the second.
bool has_text(const std::optional<std::string>& v) { return v && !v->empty(); }
bool has_visible_text(const std::optional<std::string>& v) {
  return v && !core::trim(*v).empty();
}

// The VAT schemes of the electronic-address list, by the country prefix of the VAT number, and
// whether the country is a member state of the EU. Denmark and Sweden are members without a VAT
// scheme in the list: their parties are addressed otherwise.
struct VatCountry {
  // In capitals, and as VAT numbers write it: Greece is EL, not GR. The lookup compares exactly,
  // so callers convert the case first.
  std::string_view code;
  std::string_view scheme;  // empty: none
  bool eu;
};
// The search runs through all rows, so the alphabetical order is for the reader only.
constexpr VatCountry kVatCountries[] = {
    {"AD", "9922", false}, {"AL", "9923", false}, {"AT", "9914", true},  {"BA", "9924", false},
    {"BE", "9925", true},  {"BG", "9926", true},  {"CH", "9927", false}, {"CY", "9928", true},
    {"CZ", "9929", true},  {"DE", "9930", true},  {"DK", "", true},      {"EE", "9931", true},
    {"EL", "9933", true},  {"ES", "9920", true},  {"FI", "0213", true},  {"FR", "9957", true},
    {"GB", "9932", false}, {"HR", "9934", true},  {"HU", "9910", true},  {"IE", "9935", true},
    {"IT", "0211", true},  {"LI", "9936", false}, {"LT", "9937", true},  {"LU", "9938", true},
    {"LV", "9939", true},  {"MC", "9940", false}, {"ME", "9941", false}, {"MK", "9942", false},
    {"MT", "9943", true},  {"NL", "9944", true},  {"PL", "9945", true},  {"PT", "9946", true},
    {"RO", "9947", true},  {"RS", "9948", false}, {"SE", "", true},      {"SI", "9949", true},
    {"SK", "9950", true},  {"SM", "9951", false}, {"TR", "9952", false}, {"VA", "9953", false},
};

// The pointer leads into the constant table and stays valid; null means the code has no row.
const VatCountry* find_vat_country(std::string_view code) {
  for (const auto& c : kVatCountries)
    if (c.code == code) return &c;
  return nullptr;
}

struct Endpoint {
  // Refers to a literal or to the constant table, so it outlives the party it was chosen for.
  std::string_view scheme;
  std::string value;  // as the party holds it, escaped when written
};

// The party's electronic address, in this order: its KvK number, its VAT number under the VAT
// scheme of its country, its e-mail address. A party with none of them gets no address.
std::optional<Endpoint> endpoint(const InvoiceParty& p) {
  // The KvK number is passed on untrimmed, whereas the VAT number and the e-mail address lose
  // their outer blanks.
  if (has_visible_text(p.legal_id)) return Endpoint{"0106", *p.legal_id};
  // A VAT number without a scheme does not end the search: a party with DK12345678 and an e-mail
  // address is addressed by e-mail.
  if (p.vat_id)
    if (auto scheme = vat_address_scheme(*p.vat_id))
      return Endpoint{*scheme, core::trim(*p.vat_id)};
  if (has_visible_text(p.email)) return Endpoint{"EM", core::trim(*p.email)};
  return std::nullopt;
}

// The exemption reason belongs to the subtotal's category; a line's category carries none.
void write_tax_category(std::string& out, int spaces, std::string_view tag,
                        const TaxSubtotal& subtotal, bool with_reason) {
  // The code and the text of the reason are tested separately, so either can appear without the
  // other. The rate is printed as an amount, so 21 becomes 21.00.
  open(out, spaces, tag);
  element(out, spaces + 2, "cbc:ID", subtotal.category);
  element(out, spaces + 2, "cbc:Percent", format_amount(subtotal.percent));
  if (with_reason && subtotal.exemption_reason_code)
    element(out, spaces + 2, "cbc:TaxExemptionReasonCode",
            core::xml_escape(*subtotal.exemption_reason_code));
  if (with_reason && subtotal.exemption_reason)
    element(out, spaces + 2, "cbc:TaxExemptionReason", core::xml_escape(*subtotal.exemption_reason));
  indent(out, spaces + 2);
  out += kVatScheme;
  out += '\n';
  close(out, spaces, tag);
}

}  // namespace

std::optional<std::string> vat_number_country(std::string_view vat_id) {
  // Works on a trimmed copy, so " nl001234567B01" gives "NL".
  const std::string id = core::trim(vat_id);
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The length is tested first, because the next two conditions read the first two characters.
  if (id.size() < 2 || !letter(id[0]) || !letter(id[1])) return std::nullopt;
  return core::to_upper(std::string_view(id).substr(0, 2));
}

// Expects the code in capitals; "be" is not found and counts as no member.
bool eu_vat_country(std::string_view code) {
  const VatCountry* c = find_vat_country(code);
  return c && c->eu;
}

// The country of the address decides when it has two letters and is not NL: "gr" becomes EL and
// gives false, "CH" gives true, and so does a code without a table row.
bool outside_eu(const InvoiceParty& party) {
  std::string country = core::to_upper(core::trim(party.country));
  if (country == "GR") country = "EL";  // the VAT numbers' code for Greece
  if (country.size() == 2 && country != "NL") return !eu_vat_country(country);
  // Reached when the address says NL or holds no two-letter code. The VAT number then decides, so
  // an address in NL with a number starting with CH is outside the EU. Without a usable number the
  // answer is no.
  if (!party.vat_id) return false;
  auto of_number = vat_number_country(*party.vat_id);
  return of_number && *of_number != "NL" && !eu_vat_country(*of_number);
}

std::optional<std::string_view> vat_address_scheme(std::string_view vat_id) {
  auto country = vat_number_country(vat_id);
  if (!country) return std::nullopt;
  const VatCountry* c = find_vat_country(*country);
  // Both a country without a row and a member without a scheme, such as SE, end up as none, so
  // callers need not know the difference.
  if (!c || c->scheme.empty()) return std::nullopt;
  return c->scheme;
}

std::string format_amount(const core::Decimal& amount) {
  // Half-even rounding, applied only when there are more than two decimals: 12.345 becomes 12.34
  // and 12.355 becomes 12.36.
  core::Decimal v = amount.scale() > 2 ? amount.round(2, core::Rounding::HalfEven) : amount;
  // Plain text with exactly two decimals; a rounding to zero prints no sign.
  if (v.is_zero()) v = core::Decimal(0);
  // Pads shorter values, so 100 prints as 100.00. If the value cannot be rescaled, it is printed
  // with the decimals it has.
  return v.rescale(2).value_or(v).to_string();
}

void write_party_xml(std::string& out, const InvoiceParty& party) {
  // Escaped once and written twice, as the party's name and as its registered name.
  const std::string name = core::xml_escape(party.name);
  // The indentation is fixed and assumes that the caller has opened the surrounding element at two
  // blanks.
  open(out, 4, "cac:Party");
  if (auto ep = endpoint(party))
    element(out, 6, "cbc:EndpointID", "schemeID", ep->scheme, core::xml_escape(ep->value));
  indent(out, 6);
  out += "<cac:PartyName><cbc:Name>";
  out += name;
  out += "</cbc:Name></cac:PartyName>\n";
  open(out, 6, "cac:PostalAddress");
  if (has_text(party.street)) element(out, 8, "cbc:StreetName", core::xml_escape(*party.street));
  if (has_text(party.city)) element(out, 8, "cbc:CityName", core::xml_escape(*party.city));
  if (has_text(party.postal_zone))
    element(out, 8, "cbc:PostalZone", core::xml_escape(*party.postal_zone));
  indent(out, 8);
  out += "<cac:Country><cbc:IdentificationCode>";
  // The country is always written, so a party needs one even when the rest of its address is
  // absent.
  out += core::xml_escape(party.country);
  out += "</cbc:IdentificationCode></cac:Country>\n";
  close(out, 6, "cac:PostalAddress");
  if (party.vat_id) {
    open(out, 6, "cac:PartyTaxScheme");
    element(out, 8, "cbc:CompanyID", core::xml_escape(*party.vat_id));
    indent(out, 8);
    out += kVatScheme;
    out += '\n';
    close(out, 6, "cac:PartyTaxScheme");
  }
  open(out, 6, "cac:PartyLegalEntity");
  element(out, 8, "cbc:RegistrationName", name);
  if (party.legal_id)
    element(out, 8, "cbc:CompanyID", "schemeID", "0106", core::xml_escape(*party.legal_id));
  close(out, 6, "cac:PartyLegalEntity");
  close(out, 4, "cac:Party");
}

std::string write_invoice_xml(const SalesInvoice& inv) {
  std::string out;
  out.reserve(2048);
  // These three are escaped once here and must go out as they are from now on; a second escape
  // would turn "&amp;" into "&amp;amp;".
  const std::string id = core::xml_escape(inv.id);
  const std::string currency = core::xml_escape(inv.currency);
  const std::string note = core::xml_escape(inv.note);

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
    // An invoice without a known customer still gets a customer block. With the other fields
    // unset, the writer adds no electronic address, VAT number or legal id, and the country comes
    // from the supplier.
    InvoiceParty anonymous;
    anonymous.name = std::string(kAnonymousCustomer);
    anonymous.country = inv.supplier.country;
    write_party_xml(out, anonymous);
  }
  close(out, 2, "cac:AccountingCustomerParty");

  if (inv.delivery) {
    open(out, 2, "cac:Delivery");
    element(out, 4, "cbc:ActualDeliveryDate", inv.delivery->date.to_string());
    open(out, 4, "cac:DeliveryLocation");
    open(out, 6, "cac:Address");
    indent(out, 8);
    out += "<cac:Country><cbc:IdentificationCode>";
    out += core::xml_escape(inv.delivery->country);
    out += "</cbc:IdentificationCode></cac:Country>\n";
    close(out, 6, "cac:Address");
    close(out, 4, "cac:DeliveryLocation");
    close(out, 2, "cac:Delivery");
  }

  // Without an IBAN there is no account to name, so the whole block is dropped. With one, the
  // invoice number is given as the payment reference.
  if (inv.supplier.iban) {
    open(out, 2, "cac:PaymentMeans");
    element(out, 4, "cbc:PaymentMeansCode", "30");
    element(out, 4, "cbc:PaymentID", id);
    open(out, 4, "cac:PayeeFinancialAccount");
    element(out, 6, "cbc:ID", core::xml_escape(*inv.supplier.iban));
    close(out, 4, "cac:PayeeFinancialAccount");
    close(out, 2, "cac:PaymentMeans");
  }

  // Discounts on the whole invoice, each in the VAT category of its subtotal.
  for (const auto& a : inv.allowances) {
    open(out, 2, "cac:AllowanceCharge");
    element(out, 4, "cbc:ChargeIndicator", "false");
    element(out, 4, "cbc:AllowanceChargeReason", core::xml_escape(a.reason));
    element(out, 4, "cbc:Amount", "currencyID", currency, format_amount(a.amount));
    // The index counts from 0 in the list of subtotals; one that is out of range makes at() throw.
    write_tax_category(out, 4, "cac:TaxCategory", inv.subtotals.at(a.subtotal), false);
    close(out, 2, "cac:AllowanceCharge");
  }

  const std::string tax = format_amount(inv.tax_amount);
  const std::string lines_total = format_amount(inv.line_extension_amount);
  // Each amount is rounded before the subtraction. Lines of 10.015 less a discount of 0.005 print
  // as 10.02 and 0.00, so the net must be 10.02; subtracting first would give 10.01.
  const core::Decimal exclusive = inv.line_extension_amount.round(2, core::Rounding::HalfEven) -
                                  inv.allowance_total_amount.round(2, core::Rounding::HalfEven);
  const std::string net = format_amount(exclusive);
  open(out, 2, "cac:TaxTotal");
  element(out, 4, "cbc:TaxAmount", "currencyID", currency, tax);
  // The subtotals are rounded one by one and not added up, so the caller has to see to it that
  // they agree with the tax total.
  for (const auto& s : inv.subtotals) {
    open(out, 4, "cac:TaxSubtotal");
    element(out, 6, "cbc:TaxableAmount", "currencyID", currency, format_amount(s.taxable_amount));
    element(out, 6, "cbc:TaxAmount", "currencyID", currency, format_amount(s.tax_amount));
    write_tax_category(out, 6, "cac:TaxCategory", s, true);
    close(out, 4, "cac:TaxSubtotal");
  }
  close(out, 2, "cac:TaxTotal");

  // The totals follow from the amounts as printed, so that a reader adding up the document
  // finds the same figures.
  const std::string inclusive =
      format_amount(exclusive + inv.tax_amount.round(2, core::Rounding::HalfEven));
  open(out, 2, "cac:LegalMonetaryTotal");
  element(out, 4, "cbc:LineExtensionAmount", "currencyID", currency, lines_total);
  element(out, 4, "cbc:TaxExclusiveAmount", "currencyID", currency, net);
  element(out, 4, "cbc:TaxInclusiveAmount", "currencyID", currency, inclusive);
  // The total above is subtracted in any case but printed only when there are discounts, so it
  // must be zero when the list is empty.
  if (!inv.allowances.empty())
    element(out, 4, "cbc:AllowanceTotalAmount", "currencyID", currency,
            format_amount(inv.allowance_total_amount));
  // Nothing is deducted as already paid: the amount to pay equals the total with VAT.
  element(out, 4, "cbc:PayableAmount", "currencyID", currency, inclusive);
  close(out, 2, "cac:LegalMonetaryTotal");

  // The note used here is the escaped copy, which lives until the function returns, so the view
  // stays valid.
  const std::string_view item_name = inv.note.empty() ? kDefaultItemName : std::string_view(note);
  int line_id = 0;
  // One line per subtotal, with the index kept because discounts refer to their subtotal by
  // position.
  for (std::size_t i = 0; i < inv.subtotals.size(); ++i) {
    const TaxSubtotal& s = inv.subtotals[i];
    // The line carries the amount before the discounts of its category.
    core::Decimal line_amount = s.taxable_amount;
    // A subtotal of 90.00 with a discount of 10.00 gives a line of 100.00. The sum of these lines
    // is what line_extension_amount has to hold.
    for (const auto& a : inv.allowances)
      if (a.subtotal == i) line_amount += a.amount;
    const std::string amount = format_amount(line_amount);
    open(out, 2, "cac:InvoiceLine");
    element(out, 4, "cbc:ID", std::to_string(++line_id));
    // The quantity is fixed at 1, which is why the price below equals the amount of the line.
    element(out, 4, "cbc:InvoicedQuantity", "unitCode", "C62", "1");
    element(out, 4, "cbc:LineExtensionAmount", "currencyID", currency, amount);
    open(out, 4, "cac:Item");
    element(out, 6, "cbc:Name", item_name);
    write_tax_category(out, 6, "cac:ClassifiedTaxCategory", s, false);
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
