#include <algorithm>
#include <utility>

#include "checks/booking_checks.h"
#include "checks/repository.h"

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
    // The booking itself lies in its own window; it is among the five rows at most and is
    // dropped below, so a finding lists at most five other bookings.
    auto uses = detail::found(
        ctx, name(), storage::invoice_uses(ctx.db, ctx.company_id, *from, *to, relation, invoice));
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
