#include "coa_templates/vat_mapping.h"

#include <array>

#include "core/text.h"

namespace korvanta::coa_templates {

namespace {

// The keys a pack can feed, in the order of the return.
constexpr std::array<std::string_view, 16> kKeyOrder{
    "r1a_revenue", "r1a_vat",     "r1b_revenue", "r1b_vat",        "r1e_revenue", "r2a_revenue",
    "r2a_vat",     "r3a_revenue", "r3b_revenue", "r4a_revenue",    "r4a_vat",     "r4b_revenue",
    "r4b_vat",     "r5b_vat",     "afdracht",    "exempt_revenue"};

enum class Place { Domestic, Eu, OutsideEu };

bool mentions(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "EU" as a word of its own ("Omzet EU", "BTW EU-verwerving"), not inside another word.
bool has_word_eu(std::string_view lower) {
  for (std::size_t at = lower.find("eu"); at != std::string_view::npos;
       at = lower.find("eu", at + 1)) {
    const bool starts = at == 0 || !is_letter(lower[at - 1]);
    const bool ends = at + 2 >= lower.size() || !is_letter(lower[at + 2]);
    if (starts && ends) return true;
  }
  return false;
}

// Where the other party of the account's bookings sits, as far as its Dutch name says.
Place place_of(std::string_view lower) {
  for (std::string_view outside : {"buiten eu", "buiten de eu", "export", "import", "invoer"})
    if (mentions(lower, outside)) return Place::OutsideEu;
  if (has_word_eu(lower) || mentions(lower, "intracommunautair")) return Place::Eu;
  return Place::Domestic;
}

std::optional<std::string_view> vat_account_box(std::string_view lower) {
  if (!mentions(lower, "btw")) return std::nullopt;
  if (mentions(lower, "te vorderen")) return "afdracht";  // "af te dragen / te vorderen"
  if (mentions(lower, "voorbelasting")) return "r5b_vat";
  const Place place = place_of(lower);
  if (place == Place::OutsideEu) return "r4a_vat";
  if (mentions(lower, "verwerving") || (mentions(lower, "verlegd") && place == Place::Eu))
    return "r4b_vat";
  if (mentions(lower, "verlegd")) return "r2a_vat";
  if (mentions(lower, "af te dragen") && mentions(lower, "hoog")) return "r1a_vat";
  if (mentions(lower, "af te dragen") && mentions(lower, "laag")) return "r1b_vat";
  return std::nullopt;
}

// Revenue accounts are the 8-accounts, as everywhere in the books.
std::optional<std::string_view> revenue_box(std::string_view code, Place place) {
  if (code == "21uit") return "r1a_revenue";
  if (code == "9uit") return "r1b_revenue";
  if (code == "0uit") {
    if (place == Place::OutsideEu) return "r3a_revenue";
    if (place == Place::Eu) return "r3b_revenue";
    return "r1e_revenue";
  }
  // Reverse-charged to the customer: a supply within the EU, else one not taxed with us.
  if (code == "verlegd") return place == Place::Eu ? "r3b_revenue" : "r1e_revenue";
  return std::nullopt;
}

// Purchases feed a box only when the VAT on them is reverse-charged to us from abroad. A
// domestic reverse charge (subcontracting) feeds the base of 2a only where the pack says so
// (`vat_box`); its VAT goes to 2a.
std::optional<std::string_view> purchase_box(std::string_view code, Place place) {
  if (code != "verlegd" && code != "0in") return std::nullopt;
  if (place == Place::OutsideEu) return "r4a_revenue";
  if (place == Place::Eu && code == "verlegd") return "r4b_revenue";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> vat_box_of(const TemplateAccount& account) {
  if (account.vat_box) return *account.vat_box;
  const std::string lower = core::ascii_lower(account.description.nl);
  if (account.account_type == "Balance") return vat_account_box(lower);
  if (!account.default_vat_code) return std::nullopt;
  const Place place = place_of(lower);
  return account.id.starts_with('8') ? revenue_box(*account.default_vat_code, place)
                                     : purchase_box(*account.default_vat_code, place);
}

vat::ObMapping pack_vat_mapping(const Template& pack,
                                const std::optional<std::set<std::string>>& selected) {
  vat::ObMapping mapping;
  for (std::string_view key : kKeyOrder) {
    std::vector<std::string> accounts;
    for (const auto& a : pack.accounts)
      if ((!selected || selected->contains(a.id)) && vat_box_of(a) == key) accounts.push_back(a.id);
    if (!accounts.empty()) mapping.emplace_back(std::string(key), std::move(accounts));
  }
  return mapping;
}

}  // namespace korvanta::coa_templates
