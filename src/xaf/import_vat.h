#pragma once
// What an audit file's lines say about its VAT codes: the rate of each code (a code of the file
// carries none, its lines do) and the boxes of the VAT return that the file's accounts feed,
// derived by the rules that give a company its boxes when a pack is applied.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/decimal.h"
#include "vat/worksheet.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {

// How often each code and each rate occur on the lines, in the order first met.
class VatUsage {
 public:
  explicit VatUsage(const XafImportData& data);

  // The percentage the code's lines give most often, else the one its description ends in;
  // none when neither gives one.
  std::optional<core::Decimal> rate(std::string_view code) const;
  // The code most used on the account's lines; none when no line names one.
  std::optional<std::string> code_of_account(std::string_view account) const;
  // How many lines name the code.
  std::size_t uses(std::string_view code) const;
  // Whether a booking that names the code has lines on both its account to pay and its account
  // to claim: a reverse charge.
  bool reverse_charged(std::string_view code) const;
  // The account to pay of the VAT reverse-charged on the cost account's purchases, told by
  // their bookings whatever code their lines name: a line to pay and a line to claim of the
  // same amount beside the cost line. The account to pay most used, when such lines are at
  // least as many as the account's other lines that name a code; none otherwise.
  std::optional<std::string> shifted_to(std::string_view account) const;

  template <class K>
  using Tally = std::vector<std::pair<K, std::size_t>>;

 private:
  std::unordered_map<std::string, Tally<core::Decimal>> rates_;
  std::unordered_map<std::string, core::Decimal> described_;
  std::unordered_map<std::string, Tally<std::string>> codes_;
  std::unordered_map<std::string, std::size_t> uses_;
  std::unordered_set<std::string> reverse_charged_;
  std::unordered_map<std::string, Tally<std::string>> shifted_;  // cost account → accounts to pay
  std::unordered_map<std::string, std::size_t> coded_;  // lines naming a code, not reverse-charged
};

// The boxes of the file's accounts. A revenue or cost account goes by the code most used on
// its lines, taken as the pack code of the same kind (high, low or zero rate on sales, input
// VAT, reverse charge: a code booked to pay and to claim in one booking), and by whether its
// name or the code's puts the other party inside or outside the EU; a cost account whose
// bookings reverse-charge the VAT (VatUsage::shifted_to) as a reverse charge, placed by its
// name, the code's and its account to pay's; an account whose lines name no code only when its
// name puts the other party abroad. The account to claim of a code feeds input VAT (5b); the
// account to pay of a sales code the box of its rate (1a, 1b), that of a reverse charge the box
// paired with its purchases (4a, 4b, else 2a); a VAT account that no code names goes by its
// name, else, when reverse charges are booked to it, by their purchases.
vat::ObMapping derived_vat_mapping(const XafImportData& data, const VatUsage& usage);

// The boxes a file of our own export states (vat_texts.h): each box code's key with the accounts
// its description lists and those of the lines that name it, keys in file order; empty for a
// file without them. A key outside the return's catalogue is left out.
vat::ObMapping stated_vat_mapping(const XafImportData& data);

// The file's boxes: those it states, else those derived from it.
vat::ObMapping vat_mapping(const XafImportData& data, const VatUsage& usage);

}  // namespace korvanta::xaf
