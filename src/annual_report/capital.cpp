#include "annual_report/capital.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>
#include <nlohmann/json.hpp>

#include "db/fetch.h"

namespace korvanta::profit_shares {

namespace {

using core::Decimal;

Decimal parse_or_zero(const std::optional<std::string>& text) {
  if (!text) return Decimal{};
  auto d = Decimal::parse(*text);
  return d ? *d : Decimal{};
}

core::DomainError out_of_range(std::string_view name) {
  return core::DomainError::validation(
      fmt::format("Amount out of range in the capital mutations of '{}'", name));
}

// Adds one line's amount to the debit or credit total by its side; other sides are skipped.
core::Status add_line(Decimal& debit, Decimal& credit, const std::string& side,
                      const Decimal& amount) {
  Decimal* total = side == "Debit" ? &debit : side == "Credit" ? &credit : nullptr;
  if (!total) return {};
  auto sum = total->checked_add(amount);
  if (!sum) return core::fail(core::DomainError::validation("Amount out of range in a booking line"));
  *total = *sum;
  return {};
}

std::string text(const std::string& s) {
  return nlohmann::ordered_json(s).dump(-1, ' ', false,
                                        nlohmann::ordered_json::error_handler_t::replace);
}

struct Partner {
  std::string id, name, role, share_pct;
  std::optional<std::string> capital_account_id, current_account_id;
};

}  // namespace

std::vector<std::string> numbered_placeholders(std::int64_t start, std::int64_t end) {
  std::vector<std::string> out;
  for (std::int64_t n = start + 3; n <= end + 2; ++n) out.push_back("?" + std::to_string(n));
  return out;
}

core::Result<Movements> account_movements(db::Executor& ex, std::string_view company,
                                          std::int32_t fiscal_year,
                                          const std::vector<std::string>& account_ids) {
  const std::string sql = fmt::format(
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, "
      "j.journal_type FROM transaction_lines tl JOIN transactions t ON t.company_id = "
      "tl.company_id AND t.id = tl.transaction_id LEFT JOIN journals j ON j.company_id = "
      "t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
      "t.is_posted = 1 AND tl.account_id IN ({})",
      fmt::join(numbered_placeholders(0, static_cast<std::int64_t>(account_ids.size())), ", "));
  std::vector<db::Param> params{std::string(company), fiscal_year};
  for (const auto& id : account_ids) params.emplace_back(id);
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(sql, params)));
  Decimal open_debit, open_credit, withdrawals, contributions;
  for (const auto& r : rows) {
    KORVANTA_TRY(side, db::storage_result(r.text(0)));
    KORVANTA_TRY(amount, db::storage_result(r.opt_text(1)));
    KORVANTA_TRY(period, db::storage_result(r.i64(2)));
    KORVANTA_TRY(journal_type, db::storage_result(r.opt_text(3)));
    const bool opening = period == 0 || journal_type == std::optional<std::string>("Opening");
    if (opening)
      KORVANTA_CHECK(add_line(open_debit, open_credit, side, parse_or_zero(amount)));
    else
      KORVANTA_CHECK(add_line(withdrawals, contributions, side, parse_or_zero(amount)));
  }
  auto opening = open_credit.checked_sub(open_debit);
  if (!opening)
    return core::fail(core::DomainError::validation("Amount out of range in a booking line"));
  return Movements{*opening, withdrawals, contributions};
}

core::Result<std::string> capital_mutations(db::Executor& ex, std::string_view company,
                                            std::int32_t fiscal_year) {
  // 1. The year's result over every profit-and-loss line outside the opening.
  KORVANTA_TRY(result_rows,
               db::storage_result(ex.fetch_all(
                   "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
                   "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                   "t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
                   "t.company_id AND la.id = tl.account_id LEFT JOIN journals j ON j.company_id "
                   "= t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND "
                   "t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = 'ProfitLoss' "
                   "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> "
                   "'Opening')",
                   {company, fiscal_year})));
  Decimal debit, credit;
  for (const auto& r : result_rows) {
    KORVANTA_TRY(side, db::storage_result(r.text(0)));
    KORVANTA_TRY(amount, db::storage_result(r.opt_text(1)));
    KORVANTA_CHECK(add_line(debit, credit, side, parse_or_zero(amount)));
  }
  auto net = credit.checked_sub(debit);
  if (!net) return core::fail(core::DomainError::validation("Amount out of range in a booking line"));

  // 2. The stakeholders, 3. the year's profit shares keyed by stakeholder.
  KORVANTA_TRY(partner_rows, db::storage_result(ex.fetch_all(
                                 "SELECT id, name, role, share_pct, capital_account_id, "
                                 "current_account_id FROM stakeholders WHERE company_id = ?1 "
                                 "ORDER BY sort_order, name",
                                 {company})));
  KORVANTA_TRY(share_rows, db::storage_result(ex.fetch_all(
                               "SELECT stakeholder_id, share_pct, fixed_interest_amount FROM "
                               "partner_profit_shares WHERE company_id = ?1 AND fiscal_year = ?2",
                               {company, fiscal_year})));
  std::map<std::string, std::pair<Decimal, Decimal>> shares;
  for (const auto& r : share_rows) {
    KORVANTA_TRY(id, db::storage_result(r.text(0)));
    KORVANTA_TRY(pct, db::storage_result(r.opt_text(1)));
    KORVANTA_TRY(interest, db::storage_result(r.opt_text(2)));
    shares[id] = {parse_or_zero(pct), parse_or_zero(interest)};
  }

  // 4. Per stakeholder, in order.
  std::string partners;
  for (const auto& r : partner_rows) {
    Partner p;
    KORVANTA_TRY(id, db::storage_result(r.text(0)));
    KORVANTA_TRY(name, db::storage_result(r.text(1)));
    KORVANTA_TRY(role, db::storage_result(r.text(2)));
    KORVANTA_TRY(own_share, db::storage_result(r.opt_text(3)));
    KORVANTA_TRY(capital, db::storage_result(r.opt_text(4)));
    KORVANTA_TRY(current, db::storage_result(r.opt_text(5)));
    Decimal share = parse_or_zero(own_share), interest;
    if (auto it = shares.find(id); it != shares.end()) {
      share = it->second.first;
      interest = it->second.second;
    }
    std::vector<std::string> accounts;
    if (capital) accounts.push_back(*capital);
    if (current) accounts.push_back(*current);
    if (!partners.empty()) partners += ',';
    std::string head = "{\"stakeholder_id\":" + text(id) + ",\"name\":" + text(name) +
                       ",\"role\":" + text(role) + ",\"share_pct\":" + text(share.to_string());
    if (accounts.empty()) {
      partners += head + ",\"error\":" +
                  text("geen kapitaal- of rekening-courantrekening gekoppeld") + "}";
      continue;
    }
    KORVANTA_TRY(m, account_movements(ex, company, fiscal_year, accounts));
    // Exact arithmetic; the closing balance from the unrounded parts.
    auto fraction = share.checked_div(Decimal(100));
    auto amount = fraction ? net->checked_mul(*fraction) : std::nullopt;
    std::optional<Decimal> closing = m.opening_balance.checked_add(m.contributions);
    if (closing) closing = closing->checked_sub(m.withdrawals);
    if (closing) closing = closing->checked_add(interest);
    if (closing && amount) closing = closing->checked_add(*amount);
    if (!amount || !closing) return core::fail(out_of_range(name));
    const auto money = [](const Decimal& d) { return text(d.round(2).to_string()); };
    std::string ids;
    for (const auto& a : accounts) ids += (ids.empty() ? "" : ",") + text(a);
    partners += head + ",\"account_ids\":[" + ids + "],\"opening_balance\":" +
                money(m.opening_balance) + ",\"withdrawals\":" + money(m.withdrawals) +
                ",\"contributions\":" + money(m.contributions) +
                ",\"interest_allowance\":" + money(interest) +
                ",\"profit_share_amount\":" + money(*amount) +
                ",\"closing_balance\":" + money(*closing) + "}";
  }
  return "{\"fiscal_year\":" + std::to_string(fiscal_year) + ",\"net_result\":" +
         text(net->to_string()) + ",\"partners\":[" + partners + "]}";
}

}  // namespace korvanta::profit_shares
