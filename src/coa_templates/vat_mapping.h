#pragma once
// The boxes of the VAT return that a pack's accounts feed, read from the pack itself: the VAT
// accounts by their names, the revenue and purchase accounts by their default VAT codes and,
// for the zero-rate and reverse-charge codes, by whether the name puts the other party inside
// or outside the EU; where neither tells (a payment discount, an exempt sale), the account's
// own `vat_box`. Applying a pack adds the rows of this mapping that the company lacks, so that
// its return adds up on the pack's own accounts.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "coa_templates/template_pack.h"
#include "vat/worksheet.h"

namespace korvanta::coa_templates {

// The box key of one account, or none when the account feeds no box (costs with ordinary input
// VAT, balance accounts other than VAT): the pack's own `vat_box` where it gives one, else
// derived from the name and the VAT code.
std::optional<std::string_view> vat_box_of(const TemplateAccount& account);

// The mapping of the pack's accounts (only the selected ones, when a selection is given): keys
// in the order of the return, accounts in pack order.
vat::ObMapping pack_vat_mapping(const Template& pack,
                                const std::optional<std::set<std::string>>& selected);

}  // namespace korvanta::coa_templates
