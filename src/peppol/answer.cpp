#include "peppol/answer.h"

#include <nlohmann/json.hpp>

namespace korvanta::peppol {

namespace {

using nlohmann::ordered_json;

ordered_json or_null(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
ordered_json or_null(const std::optional<core::Date>& v) {
  return v ? ordered_json(v->to_string()) : ordered_json(nullptr);
}
ordered_json or_null(const std::optional<core::Decimal>& v) {
  return v ? ordered_json(v->to_string()) : ordered_json(nullptr);
}

}  // namespace

ordered_json invoice_json(const ubl::UblInvoice& inv) {
  ordered_json lines = ordered_json::array();
  invoice_lines_json(inv.lines, lines);
  ordered_json out = ordered_json::object();
  out["invoice_id"] = inv.invoice_id;
  out["is_credit_note"] = inv.is_credit_note;
  out["issue_date"] = or_null(inv.issue_date);
  out["due_date"] = or_null(inv.due_date);
  out["currency"] = inv.currency;
  out["supplier_name"] = inv.supplier_name;
  out["supplier_vat_id"] = or_null(inv.supplier_vat_id);
  out["supplier_reg_number"] = or_null(inv.supplier_reg_number);
  out["buyer_reference"] = or_null(inv.buyer_reference);
  out["payable_amount"] = inv.payable_amount.to_string();
  out["tax_exclusive_amount"] = inv.tax_exclusive_amount.to_string();
  out["tax_amount"] = inv.tax_amount.to_string();
  out["note"] = or_null(inv.note);
  out["lines"] = std::move(lines);
  return out;
}

void invoice_lines_json(const std::vector<ubl::UblInvoiceLine>& lines, ordered_json& out) {
  for (const auto& l : lines) {
    ordered_json line = ordered_json::object();
    line["line_id"] = l.line_id;
    line["description"] = l.description;
    line["quantity"] = l.quantity.to_string();
    line["net_amount"] = l.net_amount.to_string();
    line["vat_percent"] = or_null(l.vat_percent);
    out.push_back(std::move(line));
  }
}

void attachments_json(const std::vector<ubl::UblAttachment>& attachments, ordered_json& out) {
  for (const auto& a : attachments) {
    ordered_json item = ordered_json::object();
    item["filename"] = or_null(a.filename);
    item["mime_code"] = or_null(a.mime_code);
    item["data_base64"] = a.data_base64;
    out.push_back(std::move(item));
  }
}

}  // namespace korvanta::peppol
