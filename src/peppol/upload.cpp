#include "peppol/upload.h"

#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/settings_store.h"
#include "peppol/answer.h"

namespace korvanta::peppol {

namespace {

using nlohmann::ordered_json;

// The encoding the XML declaration names, lower case; empty when none.
std::string declared_encoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const auto end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view decl = bytes.substr(0, end);
  const auto at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  auto pos = decl.find_first_of("\"'", at);
  if (pos == std::string_view::npos) return {};
  const char quote = decl[pos];
  const auto close = decl.find(quote, pos + 1);
  if (close == std::string_view::npos) return {};
  return core::ascii_lower(decl.substr(pos + 1, close - pos - 1));
}

ordered_json draft_line(std::int64_t nr, const std::string& account, std::string description,
                        const core::Decimal& amount, std::string_view side) {
  ordered_json line = ordered_json::object();
  line["line_nr"] = nr;
  line["account_id"] = account;
  line["description"] = std::move(description);
  line["amount"] = amount.to_string();
  line["debit_credit"] = side;
  return line;
}

}  // namespace

std::string decode_document(std::string_view bytes) {
  const std::string encoding = declared_encoding(bytes);
  const char* charset = nullptr;
  if (encoding == "iso-8859-1" || encoding == "latin-1" || encoding == "latin1")
    charset = "ISO-8859-1";
  else if (encoding == "windows-1252" || encoding == "cp1252")
    charset = "windows-1252";
  if (charset == nullptr) return core::utf8_lossy(bytes);
  std::string out;
  icu::UnicodeString(bytes.data(), static_cast<std::int32_t>(bytes.size()), charset)
      .toUTF8String(out);
  return out;
}

DraftAccounts draft_accounts(const db::Pool& pool, std::string_view company_id) {
  DraftAccounts a;
  a.expense = db::get_setting(pool, company_id, "default_debit_account", "44999");
  a.vat_input = db::get_setting(pool, company_id, "default_vat_input_account", "15030");
  a.creditor = db::get_setting(pool, company_id, "default_creditor_account", "16000");
  // The company's own purchase journal where it has one; "INK" is only a suggestion.
  db::Pool db = pool;
  a.journal = storage::first_purchase_journal(db, company_id).value_or("INK");
  return a;
}

std::optional<RelationMatch> match_supplier(const db::Pool& pool, std::string_view company_id,
                                            const ubl::UblInvoice& inv) {
  db::Pool db = pool;
  std::optional<RelationMatch> row;
  if (inv.supplier_vat_id) row = storage::relation_by_vat(db, company_id, *inv.supplier_vat_id);
  if (!row) row = storage::relation_by_name(db, company_id, inv.supplier_name);
  return row;
}

ordered_json proposal_json(const std::optional<std::string>& filename,
                           const ubl::UblInvoice& inv, const std::optional<RelationMatch>& match,
                           const DraftAccounts& accounts, std::string_view raw_xml) {
  const bool credit_note = inv.is_credit_note;
  const std::string_view purchase_side = credit_note ? "Credit" : "Debit";
  const std::string_view creditor_side = credit_note ? "Debit" : "Credit";
  const std::string_view label = credit_note ? "Creditnota" : "Factuur";

  // Amounts as read: no rounding, no conversion, no balance test; a credit note only swaps
  // the sides.
  ordered_json lines = ordered_json::array();
  std::int64_t nr = 0;
  for (const auto& l : inv.lines) {
    ordered_json line = draft_line(++nr, accounts.expense, l.description, l.net_amount, purchase_side);
    line["vat_percent"] = l.vat_percent ? ordered_json(l.vat_percent->to_string()) : ordered_json(nullptr);
    lines.push_back(std::move(line));
  }
  if (inv.tax_amount > core::Decimal(0))
    lines.push_back(draft_line(++nr, accounts.vat_input, "BTW voorbelasting", inv.tax_amount,
                               purchase_side));
  ordered_json creditor = draft_line(++nr, accounts.creditor, "Crediteur: " + inv.supplier_name,
                                     inv.payable_amount, creditor_side);
  creditor["relation_id"] = match ? ordered_json(match->id) : ordered_json(nullptr);
  creditor["invoice_ref"] = inv.invoice_id;
  lines.push_back(std::move(creditor));

  ordered_json draft = ordered_json::object();
  draft["journal_id_suggestion"] = accounts.journal;
  draft["description"] =
      std::string(label) + ": " + inv.supplier_name + " \u2014 " + inv.invoice_id;
  draft["date"] = inv.issue_date ? ordered_json(inv.issue_date->to_string()) : ordered_json(nullptr);
  draft["due_date"] = inv.due_date ? ordered_json(inv.due_date->to_string()) : ordered_json(nullptr);
  draft["lines"] = std::move(lines);

  ordered_json attachments = ordered_json::array();
  attachments_json(inv.attachments, attachments);

  ordered_json out = ordered_json::object();
  out["filename"] = filename ? ordered_json(*filename) : ordered_json(nullptr);
  out["document_type"] = credit_note ? "credit_note" : "invoice";
  out["extracted"] = invoice_json(inv);
  if (match) {
    ordered_json m = ordered_json::object();
    m["id"] = match->id;
    m["name"] = match->name;
    out["matched_relation"] = std::move(m);
    out["new_relation_suggestion"] = nullptr;
  } else {
    out["matched_relation"] = nullptr;
    ordered_json s = ordered_json::object();
    s["name"] = inv.supplier_name;
    s["vat_number"] = inv.supplier_vat_id ? ordered_json(*inv.supplier_vat_id) : ordered_json(nullptr);
    s["coc_number"] =
        inv.supplier_reg_number ? ordered_json(*inv.supplier_reg_number) : ordered_json(nullptr);
    s["kind"] = "creditor";
    out["new_relation_suggestion"] = std::move(s);
  }
  out["attachments"] = std::move(attachments);
  out["draft"] = std::move(draft);
  out["raw_xml"] = raw_xml;
  return out;
}

}  // namespace korvanta::peppol
