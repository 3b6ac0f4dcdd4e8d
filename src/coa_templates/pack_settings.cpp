/*
 * Flattens the optional members of a pack's settings into a list of entries, each with its key,
 * the accounts it names and the text to store. Members the pack leaves out give no entry. The
 * check for unknown accounts walks this same list, so a setting has to be added here to be
 * checked.
 */
#include "coa_templates/pack_settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

namespace korvanta::coa_templates {

namespace {

// For "84100" both the one-element account list and the stored text hold that id.
void add_one(std::vector<PackSetting>& out, std::string_view key,
             const std::optional<std::string>& account) {
  if (account) out.push_back(PackSetting{key, {*account}, *account});
}

// An empty list still gives an entry, with no accounts and an empty text, unlike an absent one.
// The ids 8000 and 8010 give "8000,8010".
void add_list(std::vector<PackSetting>& out, std::string_view key,
              const std::optional<std::vector<std::string>>& accounts) {
  if (!accounts) return;
  // Read back by splitting at commas, as every list setting is.
  out.push_back(PackSetting{key, *accounts, fmt::format("{}", fmt::join(*accounts, ","))});
}

}  // namespace

// The order of these calls decides which fault settings_fault reports when there are several.
std::vector<PackSetting> pack_settings(const Template& pack) {
  std::vector<PackSetting> out;
  if (!pack.settings) return out;
  const PackSettings& s = *pack.settings;
  add_one(out, "depreciation_expense_account", s.depreciation_expense_account);
  add_one(out, "depreciation_accumulated_account", s.depreciation_accumulated_account);
  add_one(out, "fx_gain_account", s.fx_gain_account);
  add_one(out, "fx_loss_account", s.fx_loss_account);
  add_list(out, "icp_goods_accounts", s.icp_goods_accounts);
  add_list(out, "icp_services_accounts", s.icp_services_accounts);
  add_one(out, "margin_purchase_account", s.margin_purchase_account);
  add_one(out, "margin_sales_account", s.margin_sales_account);
  add_one(out, "margin_stock_account", s.margin_stock_account);
  add_one(out, "margin_vat_account", s.margin_vat_account);
  add_one(out, "default_debit_account", s.default_debit_account);
  add_one(out, "default_credit_account", s.default_credit_account);
  add_one(out, "result_account", s.result_account);
  add_one(out, "capital_account", s.capital_account);
  add_one(out, "default_vat_input_account", s.default_vat_input_account);
  return out;
}

std::optional<std::string> settings_fault(const Template& pack) {
  // Holds views into the pack's own strings, which outlive this set.
  std::set<std::string_view> ids;
  for (const auto& a : pack.accounts) ids.insert(a.id);
  for (const auto& setting : pack_settings(pack))
    for (const auto& account : setting.accounts)
      if (!ids.contains(account))
        return fmt::format("setting '{}' names account '{}', which the pack lacks", setting.key,
                           account);
  return std::nullopt;
}

}  // namespace korvanta::coa_templates
