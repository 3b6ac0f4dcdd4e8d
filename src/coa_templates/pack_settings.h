#pragma once
// The settings a pack fills in: for every setting that names ledger accounts (depreciation,
// exchange differences, the ICP listing, the margin scheme, unmatched bank lines, the year-end
// close, the input VAT of an incoming e-invoice), the pack's own account for that role. Without them a company on a pack would book on
// the built-in defaults, which name accounts of another chart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coa_templates/template_pack.h"

namespace korvanta::coa_templates {

// One setting the pack gives, as applying writes it.
struct PackSetting {
  std::string_view key;
  std::vector<std::string> accounts;  // the accounts the value names (none for an empty list)
  std::string value;                  // the stored text: the ids joined by ","
};

// The settings the pack gives, in declaration order; none when the pack has no settings.
std::vector<PackSetting> pack_settings(const Template& pack);

// What is wrong with the pack's settings: the first setting that names an account the pack
// lacks ("setting 'fx_gain_account' names account '84100', which the pack lacks"), or none.
std::optional<std::string> settings_fault(const Template& pack);

}  // namespace korvanta::coa_templates
