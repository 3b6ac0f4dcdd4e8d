/*
 * Writes a parsed invoice into a JSON writer that the caller owns; the only result is what has
 * been appended to that writer. invoice_json opens and closes its own object, while the functions
 * for lines and attachments write bare elements and need an array already open. Optional values
 * pass through helpers that write the key before looking at the value.
 */
#include "peppol/answer.h"

namespace korvanta::peppol {

namespace {

// Once the key is out, exactly one value must follow, so both branches write one.
void date_member(json::Writer& w, std::string_view name, const std::optional<core::Date>& v) {
  w.key(name);
  if (v) w.date(*v);
  else w.null();
}
void decimal(json::Writer& w, std::string_view name, const core::Decimal& v) {
  w.key(name);
  w.decimal(v);
}

}  // namespace

void text_member(json::Writer& w, std::string_view name, const std::optional<std::string>& v) {
  w.key(name);
  if (v) w.string(*v);
  else w.null();
}

void invoice_json(const ubl::UblInvoice& inv, json::Writer& w) {
  w.begin_object();
  w.key("invoice_id");
  w.string(inv.invoice_id);
  w.key("is_credit_note");
  w.boolean(inv.is_credit_note);
  date_member(w, "issue_date", inv.issue_date);
  date_member(w, "due_date", inv.due_date);
  w.key("currency");
  w.string(inv.currency);
  w.key("supplier_name");
  w.string(inv.supplier_name);
  text_member(w, "supplier_vat_id", inv.supplier_vat_id);
  text_member(w, "supplier_reg_number", inv.supplier_reg_number);
  text_member(w, "buyer_reference", inv.buyer_reference);
  decimal(w, "payable_amount", inv.payable_amount);
  decimal(w, "tax_exclusive_amount", inv.tax_exclusive_amount);
  decimal(w, "tax_amount", inv.tax_amount);
  text_member(w, "note", inv.note);
  w.key("lines");
  w.begin_array();
  // Called between begin_array and end_array; an invoice without lines gives an empty array, not
  // null.
  invoice_lines_json(inv.lines, w);
  w.end_array();
  w.end_object();
}

void invoice_lines_json(const std::vector<ubl::UblInvoiceLine>& lines, json::Writer& w) {
  for (const auto& l : lines) {
    w.begin_object();
    w.key("line_id");
    w.string(l.line_id);
    w.key("description");
    w.string(l.description);
    decimal(w, "quantity", l.quantity);
    decimal(w, "net_amount", l.net_amount);
    w.key("vat_percent");
    // Null keeps a line that names no rate apart from one at rate 0, which is written as a
    // decimal.
    if (l.vat_percent) w.decimal(*l.vat_percent);
    else w.null();
    w.end_object();
  }
}

// A complete object per call, which lets proposal_json free each attachment's Base64 text before
// it writes the next.
void attachment_json(const ubl::UblAttachment& a, json::Writer& w) {
  w.begin_object();
  text_member(w, "filename", a.filename);
  text_member(w, "mime_code", a.mime_code);
  w.key("data_base64");
  w.string(a.data_base64);
  w.end_object();
}

void attachments_json(const std::vector<ubl::UblAttachment>& attachments, json::Writer& w) {
  for (const auto& a : attachments) attachment_json(a, w);
}

}  // namespace korvanta::peppol
