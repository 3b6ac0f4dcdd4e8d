/*
 * Describes the integrations a user can choose and the form fields each one asks for. Small
 * functions make the single fields, build() puts them together into entries, and field_json and
 * entry_json turn those into JSON with translation keys instead of texts. The same entries also
 * serve as a check, since unoffered_config_members compares a stored configuration with the fields
 * its kind offers. Nothing is cached: each call makes the entries anew, so callers own what they
 * get.
 */
#include "integrations/catalog.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace korvanta::integrations {

namespace {

// Indexed by the number of a FieldKind, so the order must follow that enum; a kind added there
// without a name here would read past the end.
constexpr std::array<std::string_view, 6> kKinds{"text", "password", "url",
                                                 "email", "select", "account"};

// Replaces help, placeholder and required whatever the factory had set. An optional field
// therefore has to pass false, as leaving the argument out makes it required.
FieldSpec with(FieldSpec f, std::optional<std::string> help, std::optional<std::string> placeholder,
               bool required = true) {
  f.help_key = std::move(help);
  f.placeholder = std::move(placeholder);
  f.required = required;
  return f;
}

// Starts from a text field and changes only its kind, which serves the Email and Url fields below.
FieldSpec of_kind(FieldKind kind, std::string id, std::string label) {
  FieldSpec f = FieldSpec::text(std::move(id), std::move(label));
  f.kind = kind;
  return f;
}

using Fields = std::vector<FieldSpec>;

// The fields, named after their rows in the form tables.
FieldSpec f1() {
  return with(FieldSpec::password("api_key", "integrations.field.api_key"),
              "integrations.help.mollie_api_key", "test_... / live_...");
}
// Has the same id as the field above but no help or placeholder. The two can share it because they
// never occur in one entry.
FieldSpec f2() { return FieldSpec::password("api_key", "integrations.field.api_key"); }
FieldSpec f3() {
  return with(FieldSpec::password("secret_key", "integrations.field.secret_key"),
              "integrations.help.stripe_secret_key", "sk_test_... / sk_live_...");
}
// Optional, unlike the secret key it stands beside in the Stripe entry.
FieldSpec f4() {
  return with(FieldSpec::password("webhook_secret", "integrations.field.webhook_secret"),
              "integrations.help.stripe_webhook_secret", "whsec_...", false);
}
FieldSpec f5() { return FieldSpec::text("client_id", "integrations.field.client_id"); }
FieldSpec f6() { return FieldSpec::password("client_secret", "integrations.field.client_secret"); }
FieldSpec f7() { return FieldSpec::text("application_id", "integrations.field.application_id"); }
FieldSpec f8() {
  return FieldSpec::password("application_secret", "integrations.field.application_secret");
}
FieldSpec f9() {
  return with(FieldSpec::password("consumer_key", "integrations.field.consumer_key"), std::nullopt,
              "ck_...");
}
FieldSpec f10() {
  return with(FieldSpec::password("consumer_secret", "integrations.field.consumer_secret"),
              std::nullopt, "cs_...");
}
FieldSpec f11() {
  return with(FieldSpec::password("access_token", "integrations.field.access_token"), std::nullopt,
              "shpat_...");
}
// Shares the id access_token with the field above; the help and the example token differ because
// another provider issues it.
FieldSpec f12() {
  return with(FieldSpec::password("access_token", "integrations.field.access_token"),
              "integrations.help.hubspot_access_token", "pat-...");
}
FieldSpec f13() { return of_kind(FieldKind::Email, "username", "integrations.field.username"); }
FieldSpec f14() { return FieldSpec::password("token", "integrations.field.token"); }
FieldSpec f15() { return FieldSpec::password("api_token", "integrations.field.api_token"); }
// Required, because `with` gets no fourth argument here; the general bank_account_id further down
// passes false.
FieldSpec f16() {
  return with(FieldSpec::account("bank_mollie_account_id", "integrations.field.bank_mollie_account"),
              "integrations.help.bank_mollie_account", std::nullopt);
}
FieldSpec f17() {
  return with(FieldSpec::account("bank_stripe_account_id",
                                 "integrations.stripe.field.bank_stripe_account"),
              "integrations.stripe.help.bank_stripe_account", std::nullopt);
}
FieldSpec f18() {
  return with(FieldSpec::account("bank_account_id", "integrations.field.bank_account"),
              "integrations.help.bank_account", std::nullopt, false);
}
FieldSpec f19() {
  return with(FieldSpec::account("fee_account_id", "integrations.field.fee_account"),
              "integrations.help.fee_account", std::nullopt, false);
}
// The entries decide whether this is required: the webshops pass true, the payment providers
// false.
FieldSpec f20(bool required) {
  return with(FieldSpec::account("default_revenue_account_id",
                                 "integrations.field.default_revenue_account"),
              "integrations.help.default_revenue_account", std::nullopt, required);
}
// In each pair the first text is the value and the second the translation key of its label.
FieldSpec f21() {
  return with(FieldSpec::select("fee_pattern", "integrations.field.fee_pattern",
                                {{"in_booking", "integrations.option.fee_pattern.in_booking"},
                                 {"separate", "integrations.option.fee_pattern.separate"}}),
              "integrations.help.fee_pattern", std::nullopt);
}
FieldSpec f22() {
  return with(FieldSpec::select("auto_confirm_mode", "integrations.field.auto_confirm_mode",
                                {{"never", "integrations.option.auto_confirm.never"},
                                 {"green_only", "integrations.option.auto_confirm.green_only"},
                                 {"always", "integrations.option.auto_confirm.always"}}),
              "integrations.help.auto_confirm_mode", std::nullopt);
}
FieldSpec f23() {
  return with(of_kind(FieldKind::Url, "redirect_uri", "integrations.field.redirect_uri"),
              "integrations.help.psd2_redirect_uri", "https://boekhouding.example.nl/oauth/callback");
}
FieldSpec f24() {
  return with(of_kind(FieldKind::Url, "shop_url", "integrations.field.shop_url"), std::nullopt,
              "https://winkel.example.nl");
}
FieldSpec f25() {
  return with(FieldSpec::account("bank_webshop_account_id", "integrations.field.bank_webshop_account"),
              "integrations.help.bank_webshop_account", std::nullopt);
}
// Only for an order that does not tell its rates apart: the rates go to the company's VAT codes.
FieldSpec f26() {
  return with(FieldSpec::account("vat_account_id", "integrations.field.vat_account"),
              "integrations.help.vat_account", std::nullopt, false);
}
FieldSpec f27() {
  return with(FieldSpec::text("shop_domain", "integrations.field.shop_domain"),
              "integrations.help.shopify_shop_domain", "mijnwinkel.myshopify.com");
}
FieldSpec f28() {
  return with(FieldSpec::text("company_domain", "integrations.field.company_domain"),
              "integrations.help.pipedrive_company_domain", "uwbedrijf");
}

// May stay open, as a debtors account can also be looked up from the company's chart of accounts
// (see booking_accounts.h).
FieldSpec f29() {
  return with(FieldSpec::account("debtors_account_id", "integrations.field.debtors_account"),
              "integrations.help.debtors_account", std::nullopt, false);
}
FieldSpec f30() {
  return with(FieldSpec::text("vat_code_id", "integrations.field.sales_vat_code"),
              "integrations.help.sales_vat_code", std::nullopt, false);
}
// "21" gives the id "revenue_21_account_id" and the label key
// "integrations.field.revenue_21_account". The help key is the same for every rate.
FieldSpec revenue_of_rate(const char* rate) {
  const std::string name = std::string("revenue_") + rate + "_account";
  return with(FieldSpec::account(name + "_id", "integrations.field." + name),
              "integrations.help.revenue_of_rate", std::nullopt, false);
}
FieldSpec mollie_profile() {
  return with(FieldSpec::text("profile_id", "integrations.mollie.field.profile_id"),
              "integrations.mollie.help.profile_id", "pfl_xxxxxxxxxx", false);
}

// Puts the provider's own field ahead of the nine shared account fields, so a payroll entry has
// ten config fields.
Fields payroll_fields(FieldSpec first) {
  Fields out{std::move(first)};
  for (auto& f : catalog::payroll_account_fields()) out.push_back(std::move(f));
  return out;
}

}  // namespace

// The names follow the order of CatalogCategory, whose number is the index. A new category needs
// its name at the same position.
std::string_view category_name(CatalogCategory c) {
  static constexpr std::array<std::string_view, 6> names{"payment", "psd2_bank", "webshop",
                                                         "payroll", "crm", "accounting"};
  return names[static_cast<std::size_t>(c)];
}

// Works by position as well, so the names must keep the order of CatalogStatus.
std::string_view status_name(CatalogStatus s) {
  static constexpr std::array<std::string_view, 3> names{"available", "beta", "coming_soon"};
  return names[static_cast<std::size_t>(s)];
}

// ordered_json keeps members in the order they are added, so the order of these statements is the
// order in the output. A missing help or placeholder leaves its member out altogether, and
// "options" appears only for a select.
nlohmann::ordered_json field_json(const FieldSpec& f) {
  nlohmann::ordered_json out;
  out["id"] = f.id;
  out["label_key"] = f.label_key;
  if (f.help_key) out["help_key"] = *f.help_key;
  out["kind"] = kKinds[static_cast<std::size_t>(f.kind)];
  if (f.kind == FieldKind::Select) {
    auto options = nlohmann::ordered_json::array();
    for (const auto& o : f.options)
      options.push_back(nlohmann::ordered_json{{"value", o.value}, {"label_key", o.label_key}});
    out["options"] = std::move(options);
  }
  out["required"] = f.required;
  if (f.placeholder) out["placeholder"] = *f.placeholder;
  return out;
}

nlohmann::ordered_json entry_json(const CatalogEntry& e) {
  nlohmann::ordered_json out;
  out["kind"] = e.kind;
  // Both keys are derived from the kind: "mollie" gives "integrations.provider.mollie" and
  // "integrations.description.mollie". A new kind needs both translations.
  out["label_key"] = "integrations.provider." + e.kind;
  out["description_key"] = "integrations.description." + e.kind;
  out["category"] = category_name(e.category);
  out["status"] = status_name(e.status);
  out["supports_sandbox"] = e.supports_sandbox;
  // Starting from array() makes an empty list come out as [] and not as null, as with the config
  // fields of HubSpot.
  auto fields = [](const Fields& list) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& f : list) arr.push_back(field_json(f));
    return arr;
  };
  out["credential_fields"] = fields(e.credential_fields);
  out["config_fields"] = fields(e.config_fields);
  // Written as null when there is no address, whereas field_json omits what is missing.
  out["docs_url"] = e.docs_url ? nlohmann::ordered_json(*e.docs_url) : nlohmann::ordered_json();
  return out;
}

namespace catalog {

// One stem makes up to three texts: "bruto_loon" gives the id "bruto_loon_account_id", the label
// key "integrations.payroll.field.bruto_loon" and the help key
// "integrations.payroll.help.bruto_loon".
std::vector<FieldSpec> payroll_account_fields() {
  struct Account {
    std::string_view name;  // the member without "_account_id"
    // When false the field gets no help key, so the form is not pointed to a translation for it.
    bool help;
  };
  static constexpr std::array<Account, 9> accounts{{{"bruto_loon", true},
                                                    {"sociale_lasten_kosten", true},
                                                    {"pensioen_kosten", true},
                                                    {"vakantiegeld_kosten", false},
                                                    {"loonheffing", true},
                                                    {"pensioen_te_betalen", false},
                                                    {"netto_te_betalen", true},
                                                    {"vakantiegeld_reservering", false},
                                                    {"sociale_lasten_te_betalen", false}}};
  Fields out;
  for (const auto& a : accounts) {
    std::string name(a.name);
    // Not required: every account has a default code.
    out.push_back(with(FieldSpec::account(name + "_account_id", "integrations.payroll.field." + name),
                       a.help ? std::optional("integrations.payroll.help." + name) : std::nullopt,
                       std::nullopt, false));
  }
  return out;
}

// In each entry the first list holds the credential fields and the second the config fields. The
// second one also has a checking role: a config member without a field there is reported by
// unoffered_config_members.
std::vector<CatalogEntry> build() {
  using C = CatalogCategory;
  using S = CatalogStatus;
  std::vector<CatalogEntry> out;
  out.push_back({"mollie", C::Payment, S::Available, true, {f1()},
                 {f16(), f18(), f19(), f20(false), f21(), f22(), f29(), f30(), mollie_profile()},
                 "https://my.mollie.com/dashboard/developers/api-keys"});
  // Differs from the Mollie entry in its own bank account field, a second credential and the
  // absence of a profile id.
  out.push_back({"stripe", C::Payment, S::Available, true, {f3(), f4()},
                 {f17(), f18(), f19(), f20(false), f21(), f22(), f29(), f30()},
                 "https://dashboard.stripe.com/apikeys"});
  out.push_back({"tink", C::Psd2Bank, S::Beta, true, {f5(), f6()}, {f23()},
                 "https://console.tink.com"});
  out.push_back({"yapily", C::Psd2Bank, S::Beta, true, {f7(), f8()}, {f23()},
                 "https://console.yapily.com"});
  // Both webshops offer revenue accounts for the rates 21, 9 and 0; these are optional, while the
  // default revenue account is required.
  out.push_back({"woocommerce", C::Webshop, S::Available, false, {f9(), f10()},
                 {f24(), f25(), f20(true), f26(), revenue_of_rate("21"), revenue_of_rate("9"),
                  revenue_of_rate("0")},
                 "https://woocommerce.github.io/woocommerce-rest-api-docs/"});
  out.push_back({"shopify", C::Webshop, S::Available, false, {f11()},
                 {f27(), f25(), f20(true), f26(), revenue_of_rate("21"), revenue_of_rate("9"),
                  revenue_of_rate("0")},
                 "https://help.shopify.com/en/manual/apps/app-types/custom-apps"});
  // Made apart from its entry because it carries a help text; the other two payroll providers pass
  // a plain text field.
  FieldSpec loket_admin =
      with(FieldSpec::text("salary_administration_id", "integrations.field.salary_administration_id"),
           "integrations.help.salary_administration_id", std::nullopt);
  out.push_back({"loket", C::Payroll, S::Beta, false, {f2()}, payroll_fields(loket_admin),
                 "https://developer.loket.nl"});
  out.push_back({"nmbrs", C::Payroll, S::Beta, false, {f13(), f14()},
                 payroll_fields(FieldSpec::text("company_id", "integrations.nmbrs.field.company_id")),
                 "https://support.nmbrs.com/hc/en-us/articles/360013384371"});
  out.push_back({"employes", C::Payroll, S::Beta, false, {f2()},
                 payroll_fields(
                     FieldSpec::text("company_id", "integrations.employes.field.company_id")),
                 "https://developer.employes.nl"});
  out.push_back({"pipedrive", C::Crm, S::Available, false, {f15()}, {f28()},
                 "https://support.pipedrive.com/en/article/how-can-i-find-my-personal-api-key"});
  // Without config fields, any config member other than mock_base_url counts as not offered.
  out.push_back({"hubspot", C::Crm, S::Available, false, {f12()}, {},
                 "https://developers.hubspot.com/docs/api/private-apps"});
  out.push_back({"twinfield", C::Accounting, S::ComingSoon, true, {f5(), f6()}, {},
                 "https://accounting.twinfield.com/webservices/documentation/"});
  return out;
}

std::vector<std::string> unoffered_config_members(std::string_view kind,
                                                  const nlohmann::ordered_json& config) {
  std::vector<std::string> out;
  auto entry = find(kind);
  // An unknown kind or a config that is no object also gives an empty list, so an empty result
  // does not prove that the kind exists.
  if (!entry || !config.is_object()) return out;
  for (const auto& [member, _] : config.items()) {
    // The test seam of every provider's base address is checked on its own (loopback only).
    if (member == "mock_base_url") continue;
    // Only config fields are compared. For "pipedrive" a config with company_domain and api_token
    // returns just api_token, because that one is a credential field.
    const bool offered = std::any_of(entry->config_fields.begin(), entry->config_fields.end(),
                                     [&](const FieldSpec& f) { return f.id == member; });
    if (!offered) out.push_back(member);
  }
  return out;
}

// Builds the whole catalog and moves the match out of it, so the caller gets an entry of its own.
// The kind must match exactly, including case.
std::optional<CatalogEntry> find(std::string_view kind) {
  for (auto& e : build())
    if (e.kind == kind) return std::move(e);
  return std::nullopt;
}

}  // namespace catalog

}  // namespace korvanta::integrations
