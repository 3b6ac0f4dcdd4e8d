#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "checks/booking_checks.h"
#include "checks/repository.h"
#include "db/settings_store.h"

namespace korvanta::checks {

namespace {

// SQL LIKE as SQLite reads it: "%" any run, "_" one character, ASCII letters without case; the
// same pattern selects the earlier invoices in the statement, so both must read it alike.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool like(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // One UTF-8 character from position i on.
  auto char_len = [](std::string_view s, std::size_t i) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star = ++p;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == '_') {
      ++p;
      t += char_len(text, t);
    } else if (p < pattern.size() && fold(pattern[p]) == fold(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      resume += char_len(text, resume);
      t = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// What makes a line an invoice: the relation's side of a sale (a debit on a debtors account) or
// of a purchase (a credit on a creditors account). A payment, a part payment or a credit note
// of the same reference stands on the other side and is no invoice.
struct InvoiceSide {
  Side side;
  std::string pattern;
};

}  // namespace

std::vector<Warning> DuplicateInvoiceCheck::run(const CheckContext& ctx) const {
  const bool any_pair = std::any_of(ctx.transaction.lines.begin(), ctx.transaction.lines.end(),
                                    [](const BookingLine& l) {
                                      return l.relation_id && !l.relation_id->empty() &&
                                             l.invoice_ref && !l.invoice_ref->empty();
                                    });
  if (!any_pair) return {};
  const InvoiceSide sides[] = {
      {Side::Debit, db::get_setting(ctx.db, ctx.company_id, "debtor_account_pattern", "130%")},
      {Side::Credit, db::get_setting(ctx.db, ctx.company_id, "creditor_account_pattern", "160%")}};

  // Each distinct (relation, invoice reference, side) of an invoice line once, in order of
  // first appearance; compared byte for byte, so INV-1 and inv-1 are two pairs.
  std::vector<std::tuple<std::string, std::string, const InvoiceSide*>> pairs;
  for (const auto& line : ctx.transaction.lines) {
    if (!line.relation_id || line.relation_id->empty()) continue;
    if (!line.invoice_ref || line.invoice_ref->empty()) continue;
    const InvoiceSide* kind = nullptr;
    for (const auto& s : sides)
      if (line.debit_credit == s.side && like(s.pattern, line.account_id)) kind = &s;
    if (!kind) continue;
    std::tuple<std::string, std::string, const InvoiceSide*> p{*line.relation_id,
                                                               *line.invoice_ref, kind};
    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(std::move(p));
  }
  if (pairs.empty()) return {};

  auto from = detail::day_text(ctx, -365);
  auto to = detail::day_text(ctx, 365);
  if (!from || !to) return {};

  std::vector<Warning> found;
  for (const auto& [relation, invoice, kind] : pairs) {
    // The booking itself lies in its own window; it is among the five rows at most and is
    // dropped below, so a finding lists at most five other bookings.
    auto uses = detail::found(ctx, name(),
                              storage::invoice_uses(ctx.db, ctx.company_id, *from, *to, relation,
                                                    invoice, side_text(kind->side), kind->pattern));
    if (!uses) continue;
    std::vector<std::int64_t> matches;
    for (const auto& use : *uses) {
      if (!use.id || !use.date) continue;
      if (ctx.exclude_transaction_id && *use.id == *ctx.exclude_transaction_id) continue;
      matches.push_back(*use.id);
    }
    if (matches.empty()) continue;
    WarningParams params_out;
    params_out.add("invoice_ref", invoice).add("relation_id", relation).add("matches",
                                                                            std::move(matches));
    found.push_back({std::string(name()), Severity::Warning, "check.duplicate_invoice.match",
                     std::move(params_out)});
  }
  return found;
}

}  // namespace korvanta::checks
