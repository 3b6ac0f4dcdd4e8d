#include "ubl/reader.h"

#include <libxml/xmlreader.h>


#include "core/text.h"
#include "core/xml_reader.h"
#include "core/xml_scan.h"

namespace korvanta::ubl {

namespace {

using core::Decimal;

std::unexpected<UblError> fail(UblError::Kind kind, std::string detail) {
  return std::unexpected(UblError{kind, std::move(detail)});
}

std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view xml_trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string_view as_view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool is_line(std::string_view n) { return n == "InvoiceLine" || n == "CreditNoteLine"; }

constexpr std::string_view kAllowanceCharge = "AllowanceCharge";
constexpr std::string_view kBinaryObject = "EmbeddedDocumentBinaryObject";
constexpr std::string_view kSupplierParty = "AccountingSupplierParty";

// The first fatal fault the XML reader reports (its later ones follow from it), and the first
// fault of any level for a reader that stops without a fatal one.
struct Faults {
  std::string fatal, first;
  std::string text() const {
    if (!fatal.empty()) return fatal;
    return first.empty() ? "malformed document" : first;
  }
};

void keep_error(void* arg, xmlErrorPtr error) {
  auto* out = static_cast<Faults*>(arg);
  if (error == nullptr) return;
  std::string text = core::trim(error->message ? error->message : "unknown fault");
  if (error->line > 0) text += ", line " + std::to_string(error->line);
  if (out->first.empty()) out->first = text;
  if (out->fatal.empty() && error->level >= XML_ERR_FATAL) out->fatal = std::move(text);
}


// The state of one pass over the document.
class Walk {
 public:
  UblResult<void> start(std::string_view name, xmlTextReaderPtr reader) {
    settle();
    if (stack_.size() >= kMaxDepth)
      return fail(UblError::Kind::Xml,
                  "elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (name == "CreditNote" && stack_.empty()) inv_.is_credit_note = true;
    if (is_line(name)) line_ = UblInvoiceLine{};
    // Only one directly under the Invoice or CreditNote element is of the whole invoice.
    if (name == kAllowanceCharge && !line_ && !stack_.empty() &&
        (stack_.back() == "Invoice" || stack_.back() == "CreditNote")) {
      charge_ = UblAllowanceCharge{};
      charge_depth_ = stack_.size();
    }
    if (name == kBinaryObject) {
      pending_ = UblAttachment{};
      while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        const std::string_view qualified = as_view(xmlTextReaderConstName(reader));
        if (qualified == "xmlns" || qualified.starts_with("xmlns:")) continue;
        const std::string_view attr = local_name(qualified);
        if (attr == "filename")
          pending_->filename = std::string(as_view(xmlTextReaderConstValue(reader)));
        else if (attr == "mimeCode")
          pending_->mime_code = std::string(as_view(xmlTextReaderConstValue(reader)));
      }
      xmlTextReaderMoveToElement(reader);
    }
    if (name == kSupplierParty) ++supplier_depth_;
    stack_.emplace_back(name);
    clear_text();
    return {};
  }

  void end(std::string_view name) {
    settle();
    if (name == kBinaryObject) pending_.reset();
    if (is_line(name) && line_) {
      inv_.lines.push_back(std::move(*line_));
      line_.reset();
    }
    if (charge_ && stack_.size() == charge_depth_ + 1) {
      inv_.allowance_charges.push_back(std::move(*charge_));
      charge_.reset();
    }
    if (!stack_.empty()) {
      if (stack_.back() == kSupplierParty) --supplier_depth_;
      stack_.pop_back();
    }
    clear_text();
  }

  void append(std::string_view text) { buffer_ += text; }

  // The field rules, with the text gathered since the last tag. They run again after every
  // piece of a split text; so that this stays one pass, a field where the last value wins only
  // notes where the text goes, and takes it once when the text ends (settle), and a number is
  // read again only when its text has grown by more than white space.
  UblResult<void> apply() {
    if (buffer_.empty() || stack_.empty()) return {};
    const std::string& t = buffer_;
    const std::string_view e = stack_.back();
    const std::string_view p = stack_.size() > 1 ? std::string_view(stack_[stack_.size() - 2]) : "";
    if (e == kBinaryObject) {
      if (pending_) {
        pending_->data_base64 = core::trim(t);
        inv_.attachments.push_back(std::move(*pending_));
        pending_.reset();
      }
      return {};
    }
    if (line_) return apply_line(t, e, p);
    if (charge_) return apply_charge(t, e, p);
    return apply_header(t, e, p);
  }

  UblResult<UblInvoice> finish() {
    settle();
    if (inv_.invoice_id.empty()) return fail(UblError::Kind::MissingField, "ID");
    if (inv_.supplier_name.empty())
      return fail(UblError::Kind::MissingField, "AccountingSupplierParty/Party/PartyName");
    return std::move(inv_);
  }

 private:
  static std::optional<core::Date> date(const std::string& t) {
    auto d = core::Date::parse(t);
    if (!d) return std::nullopt;
    return *d;
  }

  // Where the text of the open run goes when it ends; one target per run, as the element and
  // its parent stay the same within it.
  struct LastWins {
    std::string* text = nullptr;
    std::optional<std::string>* optional_text = nullptr;
    std::optional<core::Date>* date = nullptr;
    std::optional<Decimal>* percent = nullptr;
    bool* indicator = nullptr;
  };
  void settle() {
    const std::string& t = buffer_;
    if (last_.text) *last_.text = t;
    if (last_.optional_text) *last_.optional_text = t;
    if (last_.date) *last_.date = date(t);
    if (last_.percent) {
      auto v = parse_decimal(t);
      *last_.percent = v ? std::optional<Decimal>(*v) : std::nullopt;
    }
    if (last_.indicator) {
      const std::string_view v = xml_trim(t);
      *last_.indicator = v == "true" || v == "1";
    }
    last_ = {};
  }
  void clear_text() {
    buffer_.clear();
    last_ = {};
    read_up_to_ = 0;
  }
  // A number rule with the text so far: read again only when the text grew by more than white
  // space since the last reading, which gave the same result.
  bool number_text_changed() {
    const auto grown = std::string_view(buffer_).substr(read_up_to_);
    read_up_to_ = buffer_.size();
    return !xml_trim(grown).empty() || buffer_.size() == grown.size();
  }

  UblResult<void> apply_header(const std::string& t, std::string_view e, std::string_view p) {
    const bool supplier = supplier_depth_ > 0;
    if (e == "ID" && (p == "Invoice" || p == "CreditNote")) last_.text = &inv_.invoice_id;
    if (e == "IssueDate" && !supplier) last_.date = &inv_.issue_date;
    if (e == "DueDate") last_.date = &inv_.due_date;
    if (e == "DocumentCurrencyCode") last_.text = &inv_.currency;
    if (e == "Note" && !inv_.note) inv_.note = t;
    if (e == "BuyerReference") last_.optional_text = &inv_.buyer_reference;
    // The first non-zero VAT total counts: a second TaxTotal is in another currency.
    if (e == "TaxAmount" && p == "TaxTotal" && inv_.tax_amount.is_zero() &&
        number_text_changed()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      inv_.tax_amount = *v;
    }
    if (p == "LegalMonetaryTotal" && (e == "PayableAmount" || e == "TaxExclusiveAmount") &&
        number_text_changed()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      (e == "PayableAmount" ? inv_.payable_amount : inv_.tax_exclusive_amount) = *v;
    }
    if (supplier) {
      if (inv_.supplier_name.empty() && ((e == "Name" && p == "PartyName") ||
                                         (e == "RegistrationName" && p == "PartyLegalEntity")))
        inv_.supplier_name = t;
      if (e == "CompanyID" && p == "PartyTaxScheme" && !inv_.supplier_vat_id)
        inv_.supplier_vat_id = t;
      if (e == "CompanyID" && p == "PartyLegalEntity" && !inv_.supplier_reg_number)
        inv_.supplier_reg_number = t;
    }
    return {};
  }

  UblResult<void> apply_line(const std::string& t, std::string_view e, std::string_view p) {
    UblInvoiceLine& l = *line_;
    if (e == "ID" && is_line(p)) last_.text = &l.line_id;
    if (((e == "InvoicedQuantity" && p == "InvoiceLine") ||
         (e == "CreditedQuantity" && p == "CreditNoteLine")) &&
        number_text_changed()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      l.quantity = *v;
    }
    if (e == "LineExtensionAmount" && is_line(p) && number_text_changed()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      l.net_amount = *v;
    }
    if ((e == "Name" || e == "Description") && p == "Item" && l.description.empty())
      l.description = t;
    if (e == "Percent" && p == "ClassifiedTaxCategory") last_.percent = &l.vat_percent;
    return {};
  }

  // The fields of an allowance or charge of the whole invoice; nothing else is read inside one.
  UblResult<void> apply_charge(const std::string& t, std::string_view e, std::string_view p) {
    UblAllowanceCharge& c = *charge_;
    if (e == "ChargeIndicator" && p == kAllowanceCharge) last_.indicator = &c.is_charge;
    if (e == "AllowanceChargeReason" && p == kAllowanceCharge) last_.text = &c.reason;
    if (e == "Amount" && p == kAllowanceCharge && number_text_changed()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      c.amount = *v;
    }
    if (e == "Percent" && p == "TaxCategory") last_.percent = &c.vat_percent;
    return {};
  }

  std::vector<std::string> stack_;
  std::string buffer_;
  LastWins last_;
  std::size_t read_up_to_ = 0;  // the text a number rule has read
  UblInvoice inv_;
  std::optional<UblInvoiceLine> line_;
  std::optional<UblAllowanceCharge> charge_;
  std::size_t charge_depth_ = 0;  // the stack's size below the open allowance or charge
  std::optional<UblAttachment> pending_;
  int supplier_depth_ = 0;
};

}  // namespace

std::string UblError::display() const {
  switch (kind) {
    case Kind::Xml: return "XML-parsefout: " + detail;
    case Kind::InvalidNumber: return "Ongeldig getal: " + detail;
    case Kind::MissingField: return "Ontbrekend veld: " + detail;
  }
  return detail;
}

UblResult<Decimal> parse_decimal(std::string_view text) {
  const std::string trimmed = core::trim(text);
  // Plain notation only: the shared decimal reader's digit separators are no part of it.
  bool plain = !trimmed.empty();
  for (char c : trimmed)
    plain = plain && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+');
  if (plain)
    if (auto d = Decimal::parse(trimmed)) return *d;
  return fail(UblError::Kind::InvalidNumber, std::string(text));
}

UblResult<UblInvoice> parse_invoice(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Opened as every outside document is (core/xml_reader.h). An embedded attachment may run to
  // the upload's size limit, past libxml2's bound on one text: its Base64 text is read beside
  // libxml2 (core::LargeTextXml).
  auto opened = core::open_outside_xml_large_texts(text);
  if (!opened) return fail(UblError::Kind::Xml, std::move(opened.error()));
  const core::LargeTextXml& document = **opened;
  xmlTextReaderPtr r = document.reader();
  if (r == nullptr) return fail(UblError::Kind::Xml, "the XML reader could not be started");
  Faults faults;
  xmlTextReaderSetStructuredErrorHandler(r, keep_error, &faults);

  Walk walk;
  while (true) {
    const int step = xmlTextReaderRead(r);
    if (step == 0) break;
    if (step < 0) return fail(UblError::Kind::Xml, faults.text());
    const std::string_view value = document.value();
    if (auto refusal = core::xml_node_refusal(r, value))
      return fail(UblError::Kind::Xml, std::move(*refusal));
    switch (xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const std::string_view name = local_name(as_view(xmlTextReaderConstName(r)));
        if (xmlTextReaderIsEmptyElement(r)) break;  // an event of its own, without content
        if (auto ok = walk.start(name, r); !ok) return std::unexpected(ok.error());
        continue;
      }
      case XML_READER_TYPE_END_ELEMENT:
        walk.end(local_name(as_view(xmlTextReaderConstName(r))));
        continue;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const std::string_view t = xml_trim(value);
        if (t.empty()) continue;  // white space between elements is no text
        walk.append(t);
        break;
      }
      case XML_READER_TYPE_CDATA:
        walk.append(value);
        break;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        // Refused before libxml2 reads a byte (core::xml_refusal); never met here.
        return fail(UblError::Kind::Xml, std::string(core::kXmlDocumentTypeRefusal));
      case XML_READER_TYPE_ENTITY_REFERENCE:
        return fail(UblError::Kind::Xml, "undefined entity");
      default:
        break;  // comments and processing instructions carry nothing
    }
    if (auto ok = walk.apply(); !ok) return std::unexpected(ok.error());
  }
  return walk.finish();
}

}  // namespace korvanta::ubl
