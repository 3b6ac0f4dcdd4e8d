#pragma once
// A chart-of-accounts template pack: the accounts and journals that applying it creates, with
// its texts in up to four languages. Built-in packs and local pack files are read by the same
// declarations; the detail route writes a pack back with members without a value left out.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace korvanta::coa_templates {

// A text in up to four languages; Dutch is the one every text has.
struct I18nString {
  std::string nl;
  std::optional<std::string> en;
  std::optional<std::string> de;
  std::optional<std::string> fr;
  bool operator==(const I18nString&) const = default;
};

struct TemplateAccount {
  std::string id;
  I18nString description;
  std::string account_type;  // "Balance" or "ProfitLoss" by convention; stored unchanged
  std::optional<std::string> default_vat_code;
  std::optional<std::string> rgs_code;
  std::optional<std::string> category;
  // The key of the VAT return box mapping the account feeds, where its name and VAT code
  // cannot tell (a payment discount granted lowers 1a, exempt sales are `exempt_revenue`).
  std::optional<std::string> vat_box;
  bool operator==(const TemplateAccount&) const = default;
};

struct TemplateJournal {
  std::string id;
  std::string description;   // plain text, not in four languages
  std::string journal_type;  // a journal type's name by convention; stored unchanged
  bool operator==(const TemplateJournal&) const = default;
};

// The pack's own account for each setting that names one. Applying the pack writes each member
// given here as the company's setting where the company has no value of its own, so that the
// writers that read these settings book on accounts of the pack. A list member that is given but
// empty says the pack has no such account (written as an empty setting); a member left out
// leaves the setting as it is.
struct PackSettings {
  std::optional<std::string> depreciation_expense_account;
  std::optional<std::string> depreciation_accumulated_account;
  std::optional<std::string> fx_gain_account;
  std::optional<std::string> fx_loss_account;
  std::optional<std::vector<std::string>> icp_goods_accounts;
  std::optional<std::vector<std::string>> icp_services_accounts;
  std::optional<std::string> margin_purchase_account;
  std::optional<std::string> margin_sales_account;
  std::optional<std::string> margin_stock_account;
  std::optional<std::string> margin_vat_account;
  std::optional<std::string> default_debit_account;
  std::optional<std::string> default_credit_account;
  std::optional<std::string> result_account;
  std::optional<std::string> capital_account;
  std::optional<std::string> default_vat_input_account;
  bool operator==(const PackSettings&) const = default;
};

struct Template {
  std::string schema_version;
  std::string id;
  I18nString name;
  I18nString description;
  std::optional<std::string> icon;
  std::string country;
  std::optional<std::int32_t> tax_year_min;
  std::vector<std::string> branches;
  std::vector<TemplateAccount> accounts;
  std::vector<TemplateJournal> journals;
  std::vector<std::string> default_widgets;
  std::optional<std::string> extends;
  std::optional<PackSettings> settings;
  bool operator==(const Template&) const = default;
};

// Reads a pack from the whole text of a pack file (only white space may follow it).
inline std::expected<Template, json::Fault> read_pack(std::string_view text) {
  return json::read_whole<Template>(text);
}

}  // namespace korvanta::coa_templates

namespace korvanta {
template <>
inline constexpr auto json::schema<coa_templates::I18nString> =
    json::record("I18nString", json::req(&coa_templates::I18nString::nl, "nl"),
                 json::opt_tail(&coa_templates::I18nString::en, "en").omit(),
                 json::opt_tail(&coa_templates::I18nString::de, "de").omit(),
                 json::opt_tail(&coa_templates::I18nString::fr, "fr").omit());
template <>
inline constexpr auto json::schema<coa_templates::TemplateAccount> = json::record(
    "TemplateAccount", json::req(&coa_templates::TemplateAccount::id, "id"),
    json::req(&coa_templates::TemplateAccount::description, "description"),
    json::req(&coa_templates::TemplateAccount::account_type, "account_type"),
    json::opt_tail(&coa_templates::TemplateAccount::default_vat_code, "default_vat_code").omit(),
    json::opt_tail(&coa_templates::TemplateAccount::rgs_code, "rgs_code").omit(),
    json::opt_tail(&coa_templates::TemplateAccount::category, "category").omit(),
    json::opt_tail(&coa_templates::TemplateAccount::vat_box, "vat_box").omit());
template <>
inline constexpr auto json::schema<coa_templates::TemplateJournal> =
    json::record("TemplateJournal", json::req(&coa_templates::TemplateJournal::id, "id"),
                 json::req(&coa_templates::TemplateJournal::description, "description"),
                 json::req(&coa_templates::TemplateJournal::journal_type, "journal_type"));
template <>
inline constexpr auto json::schema<coa_templates::PackSettings> = json::record(
    "PackSettings",
    json::opt_tail(&coa_templates::PackSettings::depreciation_expense_account,
                   "depreciation_expense_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::depreciation_accumulated_account,
                   "depreciation_accumulated_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::fx_gain_account, "fx_gain_account").omit(),
    json::opt_tail(&coa_templates::PackSettings::fx_loss_account, "fx_loss_account").omit(),
    json::opt_tail(&coa_templates::PackSettings::icp_goods_accounts, "icp_goods_accounts").omit(),
    json::opt_tail(&coa_templates::PackSettings::icp_services_accounts, "icp_services_accounts")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::margin_purchase_account, "margin_purchase_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::margin_sales_account, "margin_sales_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::margin_stock_account, "margin_stock_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::margin_vat_account, "margin_vat_account").omit(),
    json::opt_tail(&coa_templates::PackSettings::default_debit_account, "default_debit_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::default_credit_account, "default_credit_account")
        .omit(),
    json::opt_tail(&coa_templates::PackSettings::result_account, "result_account").omit(),
    json::opt_tail(&coa_templates::PackSettings::capital_account, "capital_account").omit(),
    json::opt_tail(&coa_templates::PackSettings::default_vat_input_account,
                   "default_vat_input_account")
        .omit());
template <>
inline constexpr auto json::schema<coa_templates::Template> =
    json::record("Template", json::req(&coa_templates::Template::schema_version, "schema_version"),
                 json::req(&coa_templates::Template::id, "id"),
                 json::req(&coa_templates::Template::name, "name"),
                 json::req(&coa_templates::Template::description, "description"),
                 json::opt_tail(&coa_templates::Template::icon, "icon").omit(),
                 json::req(&coa_templates::Template::country, "country"),
                 json::opt_tail(&coa_templates::Template::tax_year_min, "tax_year_min").omit(),
                 json::def(&coa_templates::Template::branches, "branches"),
                 json::req(&coa_templates::Template::accounts, "accounts"),
                 json::req(&coa_templates::Template::journals, "journals"),
                 json::def(&coa_templates::Template::default_widgets, "default_widgets"),
                 json::opt_tail(&coa_templates::Template::extends, "extends").omit(),
                 json::opt_tail(&coa_templates::Template::settings, "settings").omit());
}  // namespace korvanta
