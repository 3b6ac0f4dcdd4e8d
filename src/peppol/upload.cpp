#include "peppol/upload.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "core/text.h"
#include "db/settings_store.h"
#include "ledger/ledger_account_repository.h"
#include "peppol/answer.h"
#include "vat/vat_code_repository.h"

namespace korvanta::peppol {

namespace {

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

void draft_line(json::Writer& w, std::int64_t nr, const std::string& account,
                std::string_view description, const core::Decimal& amount, std::string_view side) {
  w.key("line_nr");
  w.i64(nr);
  w.key("account_id");
  w.string(account);
  w.key("description");
  w.string(description);
  w.key("amount");
  w.decimal(amount);
  w.key("debit_credit");
  w.string(side);
}

// The rates the invoice's lines, allowances and charges charge VAT at, each once, in the order
// first met.
std::vector<core::Decimal> invoice_rates(const ubl::UblInvoice& invoice) {
  std::vector<core::Decimal> rates;
  auto add = [&rates](const std::optional<core::Decimal>& rate) {
    if (rate && *rate > core::Decimal(0) && std::find(rates.begin(), rates.end(), *rate) == rates.end())
      rates.push_back(*rate);
  };
  for (const auto& l : invoice.lines) add(l.vat_percent);
  for (const auto& c : invoice.allowance_charges) add(c.vat_percent);
  return rates;
}

// What the creditor line books against the other lines: the payable amount less the lines'
// amounts, the charges and the input VAT, plus the allowances. Not zero where the invoice holds
// what the draft does not book (a prepaid amount, a rounding of the payable amount): the issue
// "peppol.draft.issue.totals_mismatch:<difference>". Amounts past the decimal's range give the
// issue without a difference.
std::optional<std::string> totals_issue(const ubl::UblInvoice& inv) {
  constexpr std::string_view key = "peppol.draft.issue.totals_mismatch";
  std::optional<core::Decimal> rest = inv.payable_amount;
  auto take = [&rest](const core::Decimal& amount, bool cost) {
    if (rest) rest = cost ? rest->checked_sub(amount) : rest->checked_add(amount);
  };
  for (const auto& l : inv.lines) take(l.net_amount, true);
  for (const auto& c : inv.allowance_charges) take(c.amount, c.is_charge);
  if (inv.tax_amount > core::Decimal(0)) take(inv.tax_amount, true);
  if (!rest) return std::string(key);
  if (rest->is_zero()) return std::nullopt;
  return std::string(key) + ":" + rest->to_string();
}

// The one account the company claims the invoice's VAT on: for each rate of the invoice, the
// claim account of its purchase code of that rate (a code that only claims before one that
// also pays, a reverse charge; then by id), when the company has that account. None when a
// rate has no such code, the rates' codes claim on different accounts, or no line names a rate.
core::Result<std::optional<std::string>> claim_account(db::Executor& ex,
                                                       std::string_view company_id,
                                                       const ubl::UblInvoice& invoice) {
  const std::vector<core::Decimal> rates = invoice_rates(invoice);
  if (rates.empty()) return std::optional<std::string>{};
  KORVANTA_TRY(codes, vat::storage::list_vat_codes(ex, company_id));
  std::optional<std::string> found;
  for (const auto& rate : rates) {
    const vat::VatCode* best = nullptr;
    for (const auto& c : codes) {
      if (!c.to_claim_account_id || c.rate != rate) continue;
      if (!best || (best->to_pay_account_id && !c.to_pay_account_id)) best = &c;
    }
    if (!best) return std::optional<std::string>{};
    if (found && *found != *best->to_claim_account_id) return std::optional<std::string>{};
    found = *best->to_claim_account_id;
  }
  KORVANTA_TRY(exists, ledger::storage::account_exists(ex, company_id, *found));
  if (!exists) return std::optional<std::string>{};
  return found;
}

}  // namespace

std::string_view decode_document(std::string_view bytes, std::string& storage) {
  const std::string encoding = declared_encoding(bytes);
  const char* charset = nullptr;
  if (encoding == "iso-8859-1" || encoding == "latin-1" || encoding == "latin1")
    charset = "ISO-8859-1";
  else if (encoding == "windows-1252" || encoding == "cp1252")
    charset = "windows-1252";
  if (charset == nullptr) {
    if (core::is_valid_utf8(bytes)) return bytes;
    storage = core::utf8_lossy(bytes);
    return storage;
  }
  storage.clear();
  icu::UnicodeString(bytes.data(), static_cast<std::int32_t>(bytes.size()), charset)
      .toUTF8String(storage);
  return storage;
}

core::Result<DraftAccounts> draft_accounts(db::Executor& ex, std::string_view company_id,
                                           const ubl::UblInvoice& invoice) {
  DraftAccounts a;
  a.expense = db::get_setting(ex, company_id, "default_debit_account", "44999");
  a.vat_input = db::get_setting(ex, company_id, "default_vat_input_account", "15030");
  a.creditor = db::get_setting(ex, company_id, "default_creditor_account", "16000");
  // The company's own purchase journal where it has one; "INK" is only a suggestion.
  a.journal = storage::first_purchase_journal(ex, company_id).value_or("INK");
  if (!(invoice.tax_amount > core::Decimal(0))) return a;  // no input-VAT line

  // The setting names an account of another chart until a pack or the user points it at one
  // of the company's: a draft on it could not be booked.
  KORVANTA_TRY(exists, ledger::storage::account_exists(ex, company_id, a.vat_input));
  if (exists) return a;
  KORVANTA_TRY(claim, claim_account(ex, company_id, invoice));
  if (claim) a.vat_input = std::move(*claim);
  else a.issues.push_back("peppol.draft.issue.vat_input_account_missing:" + a.vat_input);
  return a;
}

std::optional<RelationMatch> match_supplier(db::Executor& ex, std::string_view company_id,
                                            const ubl::UblInvoice& inv) {
  std::optional<RelationMatch> row;
  if (inv.supplier_vat_id) row = storage::relation_by_vat(ex, company_id, *inv.supplier_vat_id);
  if (!row) row = storage::relation_by_name(ex, company_id, inv.supplier_name);
  return row;
}

std::string proposal_json(const std::optional<std::string>& filename, ubl::UblInvoice inv,
                          const std::optional<RelationMatch>& match, const DraftAccounts& accounts,
                          std::string_view raw_xml) {
  const bool credit_note = inv.is_credit_note;
  const std::string_view purchase_side = credit_note ? "Credit" : "Debit";
  const std::string_view creditor_side = credit_note ? "Debit" : "Credit";
  const std::string_view label = credit_note ? "Creditnota" : "Factuur";

  json::TextWriter w;
  // The answer repeats the document and its attachments: room for them once, with some to
  // spare for escapes, so that the text is not copied as it grows.
  std::size_t room = raw_xml.size() + 64 * 1024 + inv.lines.size() * 512;
  for (const auto& a : inv.attachments) room += a.data_base64.size();
  w.reserve(room + room / 16);

  w.begin_object();
  text_member(w, "filename", filename);
  w.key("document_type");
  w.string(credit_note ? "credit_note" : "invoice");
  w.key("extracted");
  invoice_json(inv, w);
  w.key("matched_relation");
  if (match) {
    w.begin_object();
    w.key("id");
    w.string(match->id);
    w.key("name");
    w.string(match->name);
    w.end_object();
  } else {
    w.null();
  }
  w.key("new_relation_suggestion");
  if (match) {
    w.null();
  } else {
    w.begin_object();
    w.key("name");
    w.string(inv.supplier_name);
    text_member(w, "vat_number", inv.supplier_vat_id);
    text_member(w, "coc_number", inv.supplier_reg_number);
    w.key("kind");
    w.string("creditor");
    w.end_object();
  }
  w.key("attachments");
  w.begin_array();
  for (auto& a : inv.attachments) {
    attachment_json(a, w);
    std::string().swap(a.data_base64);
  }
  w.end_array();

  // Amounts as read: no rounding, no conversion; a credit note only swaps the sides. A draft
  // that does not balance says so in its issues (totals_issue).
  w.key("draft");
  w.begin_object();
  w.key("journal_id_suggestion");
  w.string(accounts.journal);
  w.key("description");
  w.string(std::string(label) + ": " + inv.supplier_name + " \u2014 " + inv.invoice_id);
  w.key("date");
  if (inv.issue_date) w.date(*inv.issue_date);
  else w.null();
  w.key("due_date");
  if (inv.due_date) w.date(*inv.due_date);
  else w.null();
  w.key("lines");
  w.begin_array();
  std::int64_t nr = 0;
  for (const auto& l : inv.lines) {
    w.begin_object();
    draft_line(w, ++nr, accounts.expense, l.description, l.net_amount, purchase_side);
    w.key("vat_percent");
    if (l.vat_percent) w.decimal(*l.vat_percent);
    else w.null();
    w.end_object();
  }
  // An allowance or charge of the whole invoice is a line of its own on the expense account, a
  // charge on the purchase side and an allowance on the other, with its category's rate. Netting
  // it into an expense line would have to pick one among the lines of that rate and would hide
  // it; as a line of its own the draft keeps one line per invoice line and shows the discount or
  // the surcharge as the invoice does.
  for (const auto& c : inv.allowance_charges) {
    const std::string_view fallback = c.is_charge ? "Toeslag" : "Korting";
    w.begin_object();
    draft_line(w, ++nr, accounts.expense, c.reason.empty() ? fallback : std::string_view(c.reason),
               c.amount, c.is_charge ? purchase_side : creditor_side);
    w.key("vat_percent");
    if (c.vat_percent) w.decimal(*c.vat_percent);
    else w.null();
    w.end_object();
  }
  if (inv.tax_amount > core::Decimal(0)) {
    w.begin_object();
    draft_line(w, ++nr, accounts.vat_input, "BTW voorbelasting", inv.tax_amount, purchase_side);
    w.end_object();
  }
  w.begin_object();
  draft_line(w, ++nr, accounts.creditor, "Crediteur: " + inv.supplier_name, inv.payable_amount,
             creditor_side);
  w.key("relation_id");
  if (match) w.string(match->id);
  else w.null();
  w.key("invoice_ref");
  w.string(inv.invoice_id);
  w.end_object();
  w.end_array();
  w.key("issues");
  w.begin_array();
  for (const auto& issue : accounts.issues) w.string(issue);
  if (auto mismatch = totals_issue(inv)) w.string(*mismatch);
  w.end_array();
  w.end_object();

  w.key("raw_xml");
  w.string(raw_xml);
  w.end_object();
  return w.take();
}

}  // namespace korvanta::peppol
