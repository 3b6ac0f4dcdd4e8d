// The capital overview of the data document: per stakeholder the year's movement on its
// capital and current accounts, its interest on capital and its share of the year's result.
#include <fmt/format.h>

#include <unordered_map>

#include "annual_report/capital.h"
#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "annual_report/report_data_parts.h"

namespace korvanta::annual_report::report_data {

namespace {

using core::Decimal;

// A stakeholder's terms for one fiscal year. The two values replace the standing share and the
// rate-based interest together, never one without the other.
struct Override {
  Decimal share;
  Decimal fixed_interest;
};

// Covers a percentage as well as a sum that cannot be computed, and names the stakeholder
// concerned.
core::DomainError out_of_range(std::string_view name) {
  return core::DomainError::validation(
      fmt::format("Amount out of range in the capital mutations of '{}'", name));
}

// amount × pct ÷ 100, rounded to cents half to even.
std::optional<Decimal> percentage_of(const Decimal& amount, const Decimal& pct) {
  // Rounding comes once, at the end: 12.50 at 1 percent gives 12.50, then 0.125, then 0.12. A
  // failed step yields nullopt, which the caller must test before use.
  auto product = amount.checked_mul(pct);
  if (!product) return std::nullopt;
  auto share = product->checked_div(Decimal(100));
  if (!share) return std::nullopt;
  return share->round(2);
}

}  // namespace

// Reads the stakeholders and the year's overrides once, then the account movements per
// stakeholder. The first failure ends the call, so there is never a partial list.
core::Result<std::vector<StakeholderCapital>> capital_mutations(db::Executor& ex,
                                                                std::string_view company,
                                                                std::int32_t fiscal_year,
                                                                const Decimal& result) {
  KORVANTA_TRY(stakeholders, storage::list_stakeholders(ex, company));
  KORVANTA_TRY(override_rows, storage::year_shares(ex, company, fiscal_year));
  // Keyed by stakeholder id; a later row with the same id replaces an earlier one.
  std::unordered_map<std::string, Override> overrides;
  for (auto& o : override_rows)
    overrides[std::move(o.stakeholder_id)] = {
        annual_report::stored_decimal(o.share_pct),
        annual_report::stored_decimal(o.fixed_interest_amount)};

  std::vector<StakeholderCapital> out;
  out.reserve(stakeholders.size());
  for (auto& r : stakeholders) {
    // The names bind by position to the members of the row, so their order must follow its
    // declaration. They refer into the row itself: moving from one empties that member.
    auto& [id, company_id, name, role, share_text, capital_account, current_account, rate_text,
           sort_order] = r;
    Decimal share = annual_report::stored_decimal(share_text);
    const Decimal rate = annual_report::stored_decimal(rate_text);
    // Stays empty without an override, which keeps a fixed interest of zero distinct from having
    // none.
    std::optional<Decimal> fixed_interest;
    if (auto it = overrides.find(id); it != overrides.end()) {
      share = it->second.share;
      fixed_interest = it->second.fixed_interest;
    }

    std::vector<std::string> accounts;
    if (capital_account) accounts.push_back(*capital_account);
    if (current_account) accounts.push_back(*current_account);
    profit_shares::Movements m;
    // Without linked accounts the query is skipped and the movements keep their initial values.
    if (!accounts.empty()) {
      KORVANTA_TRY(moved, profit_shares::account_movements(ex, company, fiscal_year, accounts));
      m = moved;
    }

    // A year's override fixes the interest as agreed; otherwise the standing rate earns it on
    // the opening balance alone.
    const auto interest = fixed_interest ? fixed_interest : percentage_of(m.opening_balance, rate);
    // Rounded per stakeholder, so the shares need not add up to the result: 100.01 split at 50
    // percent each gives 50.00 twice.
    const auto share_of_result = percentage_of(result, share);
    // For example 1000 + 200 - 50 + 40 interest + 300 share closes at 1490; a negative result
    // lowers it.
    std::optional<Decimal> closing = m.opening_balance.checked_add(m.contributions);
    if (closing) closing = closing->checked_sub(m.withdrawals);
    if (closing && interest) closing = closing->checked_add(*interest);
    if (closing && share_of_result) closing = closing->checked_add(*share_of_result);
    // Must precede the dereferences below and the move of the name, which the error text still
    // needs.
    if (!interest || !share_of_result || !closing) return core::fail(out_of_range(name));

    // The share shown is the one applied, but the rate shown remains the standing one even where
    // an override fixed the interest.
    out.push_back(
        StakeholderCapital{.id = std::move(id),
                           .name = std::move(name),
                           .role = std::move(role),
                           .share_pct = share.to_string(),
                           .capital_account_id = capital_account,
                           .current_account_id = current_account,
                           .interest_rate_pct = rate_text ? *rate_text : std::string("0"),
                           .capital_mutation = {.opening_balance = amount_text(m.opening_balance),
                                                .withdrawals = amount_text(m.withdrawals),
                                                .deposits = amount_text(m.contributions),
                                                .interest = amount_text(*interest),
                                                .share_of_result = amount_text(*share_of_result),
                                                .closing_balance = amount_text(*closing)}});
  }
  return out;
}

}  // namespace korvanta::annual_report::report_data
