#pragma once
// How the audit file says what its XAF elements have no member for: a VAT code's rate (written
// at the end of its description, "BTW verlegd (21 %)") and the boxes of the VAT return (one
// code per box of the company's mapping, "rubriek:r1e_revenue", whose description lists the
// box's accounts). Our export writes these texts and our import reads them back; a file from
// elsewhere simply has none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"

namespace korvanta::xaf {

// The schema's length (in characters) of a code's description.
inline constexpr std::size_t kVatDescLength = 999;

// "BTW hoog" and 21 give "BTW hoog (21 %)"; a description too long for the file is cut so that
// the rate stays.
std::string described_with_rate(std::string_view description, const core::Decimal& rate);

// A description that ends in a rate: the description before it and the rate ("(9 %)",
// "(5,5 %)", "(5.5 %)").
struct DescribedRate {
  std::string description;
  core::Decimal rate;
};
std::optional<DescribedRate> rate_of_description(std::string_view description);

// The code of the file that stands for a box key of the mapping (none for a key that is no
// plain key or too long for a code id), and the other way round.
std::optional<std::string> box_code_id(std::string_view key);
std::optional<std::string> box_key_of_code(std::string_view code_id);

// The description of a box's code: the box's words, "(0 %)" when lines name the code, and the
// box's accounts as far as they fit in the description (an account whose id holds the list's
// separator is left out). `listed` tells which accounts are in it: the lines of the others name
// the code whatever else they carry.
std::string box_code_description(std::string_view key, const std::vector<std::string>& accounts,
                                 bool named_by_lines, std::vector<bool>* listed = nullptr);
// The accounts a box code's description lists.
std::vector<std::string> box_code_accounts(std::string_view description);

}  // namespace korvanta::xaf
