#include "ubl/reader.h"

#include <libxml/xmlreader.h>

#include <memory>

#include "core/text.h"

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

struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

// The state of one pass over the document.
class Walk {
 public:
  UblResult<void> start(std::string_view name, xmlTextReaderPtr reader) {
    if (stack_.size() >= kMaxDepth)
      return fail(UblError::Kind::Xml,
                  "elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (name == "CreditNote" && stack_.empty()) inv_.is_credit_note = true;
    if (is_line(name)) line_ = UblInvoiceLine{};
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
    buffer_.clear();
    return {};
  }

  void end(std::string_view name) {
    if (name == kBinaryObject) pending_.reset();
    if (is_line(name) && line_) {
      inv_.lines.push_back(std::move(*line_));
      line_.reset();
    }
    if (!stack_.empty()) {
      if (stack_.back() == kSupplierParty) --supplier_depth_;
      stack_.pop_back();
    }
    buffer_.clear();
  }

  void append(std::string_view text) { buffer_ += text; }

  // The field rules, with the text gathered since the last tag.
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
    return apply_header(t, e, p);
  }

  UblResult<UblInvoice> finish() {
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

  UblResult<void> apply_header(const std::string& t, std::string_view e, std::string_view p) {
    const bool supplier = supplier_depth_ > 0;
    if (e == "ID" && (p == "Invoice" || p == "CreditNote")) inv_.invoice_id = t;
    if (e == "IssueDate" && !supplier) inv_.issue_date = date(t);
    if (e == "DueDate") inv_.due_date = date(t);
    if (e == "DocumentCurrencyCode") inv_.currency = t;
    if (e == "Note" && !inv_.note) inv_.note = t;
    if (e == "BuyerReference") inv_.buyer_reference = t;
    // The first non-zero VAT total counts: a second TaxTotal is in another currency.
    if (e == "TaxAmount" && p == "TaxTotal" && inv_.tax_amount.is_zero()) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      inv_.tax_amount = *v;
    }
    if (p == "LegalMonetaryTotal" && (e == "PayableAmount" || e == "TaxExclusiveAmount")) {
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
    if (e == "ID" && is_line(p)) l.line_id = t;
    if ((e == "InvoicedQuantity" && p == "InvoiceLine") ||
        (e == "CreditedQuantity" && p == "CreditNoteLine")) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      l.quantity = *v;
    }
    if (e == "LineExtensionAmount" && is_line(p)) {
      auto v = parse_decimal(t);
      if (!v) return std::unexpected(v.error());
      l.net_amount = *v;
    }
    if ((e == "Name" || e == "Description") && p == "Item" && l.description.empty())
      l.description = t;
    if (e == "Percent" && p == "ClassifiedTaxCategory") {
      auto v = parse_decimal(t);
      l.vat_percent = v ? std::optional<Decimal>(*v) : std::nullopt;
    }
    return {};
  }

  std::vector<std::string> stack_;
  std::string buffer_;
  UblInvoice inv_;
  std::optional<UblInvoiceLine> line_;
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
  // The text is UTF-8 whatever the declaration says; no DTD is loaded, no entity expanded and
  // nothing fetched. Large attachments are allowed: the upload's size limit bounds them.
  const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
  std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForMemory(
      text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
  if (!reader) return fail(UblError::Kind::Xml, "the XML reader could not be started");
  Faults faults;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), keep_error, &faults);

  Walk walk;
  while (true) {
    const int step = xmlTextReaderRead(reader.get());
    if (step == 0) break;
    if (step < 0) return fail(UblError::Kind::Xml, faults.text());
    xmlTextReaderPtr r = reader.get();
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
        const std::string_view t = xml_trim(as_view(xmlTextReaderConstValue(r)));
        if (t.empty()) continue;  // white space between elements is no text
        walk.append(t);
        break;
      }
      case XML_READER_TYPE_CDATA:
        walk.append(as_view(xmlTextReaderConstValue(r)));
        break;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        // A document type may declare entities; an invoice has no use for one.
        return fail(UblError::Kind::Xml, "a document type declaration is not allowed");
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
