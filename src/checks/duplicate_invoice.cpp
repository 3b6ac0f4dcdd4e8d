#include <algorithm>
#include <utility>

#include "checks/booking_checks.h"

namespace korvanta::checks {

std::vector<Warning> DuplicateInvoiceCheck::run(const CheckContext& ctx) const {
  // Each distinct (relation, invoice reference) pair once, in order of first appearance;
  // compared byte for byte, so INV-1 and inv-1 are two pairs.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& line : ctx.transaction.lines) {
    if (!line.relation_id || line.relation_id->empty()) continue;
    if (!line.invoice_ref || line.invoice_ref->empty()) continue;
    std::pair<std::string, std::string> p{*line.relation_id, *line.invoice_ref};
    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(std::move(p));
  }
  if (pairs.empty()) return {};

  auto from = detail::day_text(ctx, -365);
  auto to = detail::day_text(ctx, 365);
  if (!from || !to) return {};

  std::vector<Warning> found;
  for (const auto& [relation, invoice] : pairs) {
    const db::Param params[] = {ctx.company_id, *from, *to, relation, invoice};
    // The booking itself lies in its own window; it is among the five rows at most and is
    // dropped below, so a finding lists at most five other bookings.
    auto rows = detail::query(
        ctx, name(),
        "SELECT DISTINCT t.id, t.date FROM transactions t INNER JOIN transaction_lines l ON "
        "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
        "t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4 AND l.invoice_ref = ?5 LIMIT 5",
        params);
    if (!rows) continue;
    std::vector<std::int64_t> matches;
    for (const auto& row : *rows) {
      auto id = row.i64(0);
      if (!id || !row.text(1)) continue;
      if (ctx.exclude_transaction_id && *id == *ctx.exclude_transaction_id) continue;
      matches.push_back(*id);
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
