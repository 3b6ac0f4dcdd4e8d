/*
 * Packs a VAT rate, or a VAT box with its accounts, into code ids and descriptions, and takes them
 * apart again. Each writing function has a reading one that relies on the same prefix, marker,
 * separator or ending, so a change to one side must be made to the other. Text without the
 * expected form yields no value or an empty list, not an error.
 */
#include "xaf/vat_texts.h"

#include "core/text.h"
#include "vat/worksheet.h"
#include "xaf/text_values.h"

namespace korvanta::xaf {

namespace {

constexpr std::string_view kBoxPrefix = "rubriek:";
constexpr std::string_view kAccountsMarker = "; rekeningen: ";
constexpr std::string_view kSeparator = ", ";
constexpr std::size_t kCodeIdLength = 35;

// Dutch writes a decimal comma.
std::string rate_text(const core::Decimal& rate) {
  std::string text = rate.normalized().to_string();
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

// A box key as the mapping keeps it: lower-case letters, digits and underscores.
bool plain_key(std::string_view key) {
  if (key.empty() || key.size() > 30) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

// The suffix is plain ASCII, so its byte count is also its character count: " (21 %)" takes 7,
// which leaves at most 992 characters of the description.
std::string described_with_rate(std::string_view description, const core::Decimal& rate) {
  const std::string suffix = " (" + rate_text(rate) + " %)";
  return std::string(first_chars(description, kVatDescLength - suffix.size())) + suffix;
}

std::optional<DescribedRate> rate_of_description(std::string_view description) {
  constexpr std::string_view kEnd = " %)";
  if (!description.ends_with(kEnd)) return std::nullopt;
  const std::string_view head = description.substr(0, description.size() - kEnd.size());
  // The last bracket opens the rate, so earlier ones stay in the description: "Hoog (oud) (5,5 %)"
  // gives "Hoog (oud)" and 5.5.
  const auto open = head.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string number(head.substr(open + 1));
  if (number.empty() || number.find_first_not_of("0123456789,.") != std::string::npos)
    return std::nullopt;
  for (char& c : number)
    if (c == ',') c = '.';
  auto rate = core::Decimal::parse(number);
  if (!rate) return std::nullopt;
  std::string_view before = head.substr(0, open);
  if (before.ends_with(' ')) before.remove_suffix(1);
  return DescribedRate{std::string(before), *rate};
}

std::optional<std::string> box_code_id(std::string_view key) {
  // The prefix takes 8 of the 35 characters, so a key of 28 to 30 passes plain_key and still gets
  // no code.
  if (!plain_key(key) || kBoxPrefix.size() + key.size() > kCodeIdLength) return std::nullopt;
  return std::string(kBoxPrefix) + std::string(key);
}

std::optional<std::string> box_key_of_code(std::string_view code_id) {
  if (!code_id.starts_with(kBoxPrefix)) return std::nullopt;
  const std::string_view key = code_id.substr(kBoxPrefix.size());
  if (!plain_key(key)) return std::nullopt;
  return std::string(key);
}

std::string box_code_description(std::string_view key, const std::vector<std::string>& accounts,
                                 bool named_by_lines, std::vector<bool>* listed) {
  const std::string_view label = vat::ob_key_label(key);
  std::string out(label.empty() ? key : label);
  if (named_by_lines) out += " (0 %)";
  if (listed) listed->assign(accounts.size(), false);
  std::size_t length = core::utf8_length(out);
  bool first = true;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& a = accounts[i];
    // An id holding the separator would come back from box_code_accounts as two accounts, and an
    // empty one would vanish. Their places in `listed` stay false.
    if (a.empty() || a.find(kSeparator) != std::string::npos ||
        a.find(kAccountsMarker) != std::string::npos)
      continue;
    const std::size_t extra =
        (first ? kAccountsMarker.size() : kSeparator.size()) + core::utf8_length(a);
    // The list ends at the first account that does not fit, even if a shorter one follows. The
    // first account costs the marker's 14 characters plus its own, a later one 2 plus its own:
    // "1500" and then "1510" add 18 and 6.
    if (length + extra > kVatDescLength) break;
    out += first ? kAccountsMarker : kSeparator;
    out += a;
    length += extra;
    first = false;
    if (listed) (*listed)[i] = true;
  }
  return out;
}

std::vector<std::string> box_code_accounts(std::string_view description) {
  std::vector<std::string> out;
  const auto at = description.find(kAccountsMarker);
  if (at == std::string_view::npos) return out;
  std::string_view rest = description.substr(at + kAccountsMarker.size());
  while (!rest.empty()) {
    const auto sep = rest.find(kSeparator);
    const std::string_view account = rest.substr(0, sep);
    if (!account.empty()) out.emplace_back(account);
    // This was the last account; npos must not reach the remove_prefix below.
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + kSeparator.size());
  }
  return out;
}

}  // namespace korvanta::xaf
