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
  bool operator==(const TemplateAccount&) const = default;
};

struct TemplateJournal {
  std::string id;
  std::string description;   // plain text, not in four languages
  std::string journal_type;  // a journal type's name by convention; stored unchanged
  bool operator==(const TemplateJournal&) const = default;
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
    json::opt_tail(&coa_templates::TemplateAccount::category, "category").omit());
template <>
inline constexpr auto json::schema<coa_templates::TemplateJournal> =
    json::record("TemplateJournal", json::req(&coa_templates::TemplateJournal::id, "id"),
                 json::req(&coa_templates::TemplateJournal::description, "description"),
                 json::req(&coa_templates::TemplateJournal::journal_type, "journal_type"));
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
                 json::opt_tail(&coa_templates::Template::extends, "extends").omit());
}  // namespace korvanta
