#include <array>
#include <string>

#include "checks/booking_checks.h"
#include "journal/entry_repository.h"
#include "core/text.h"

namespace korvanta::checks {

namespace {

// Lower case; the order decides which word is reported when several occur.
constexpr std::array<std::string_view, 4> kPrivateWords = {"priv\xc3\xa9", "prive", "personal",
                                                           "private"};
constexpr std::array<std::string_view, 15> kConsumerKeywords = {
    "boodschappen", "supermarkt", "albert heijn", "jumbo",       "lidl",
    "aldi",         "kleding",    "schoenen",     "h&m",         "zara",
    "vakantie",     "hotel",      "booking.com",  "restaurant",  "diner"};

// Plain substring search on a lower-cased text: "Privéstorting" holds "privé", "dinerbon"
// holds "diner".
template <std::size_t N>
std::optional<std::string_view> first_in(const std::array<std::string_view, N>& words,
                                         std::string_view lowered) {
  for (auto w : words)
    if (lowered.find(w) != std::string_view::npos) return w;
  return std::nullopt;
}

}  // namespace

std::vector<Warning> PrivateAccountCheck::run(const CheckContext& ctx) const {
  std::vector<Warning> found;
  const std::string description = core::to_lower(ctx.transaction.description);

  const auto explicit_word = first_in(kPrivateWords, description);
  if (explicit_word) {
    WarningParams p;
    p.add("keyword", std::string(*explicit_word));
    found.push_back({std::string(name()), Severity::Critical, "check.private_account.explicit",
                     std::move(p)});
  }

  // The store read the accounts already on the way; else they are read here.
  const auto& lines = ctx.transaction.lines;
  std::optional<std::vector<journal::storage::AccountName>> read;
  const std::vector<journal::storage::AccountName>* accounts = ctx.transaction.accounts;
  if (!accounts && !lines.empty()) {
    std::vector<std::string> ids;
    ids.reserve(lines.size());
    for (const auto& line : lines) ids.push_back(line.account_id);
    read = detail::found(ctx, name(), journal::storage::account_names(ctx.db, ctx.company_id, ids));
    if (read) accounts = &*read;
  }
  if (accounts) {
    for (const auto& account : *accounts) {
      // An unreadable description never gives a finding.
      if (!account.description) continue;
      if (!first_in(kPrivateWords, core::to_lower(*account.description))) continue;
      WarningParams p;
      p.add("account_id", account.id.value_or(""))
          .add("account_description", *account.description);
      found.push_back({std::string(name()), Severity::Info,
                       "check.private_account.account_named_private", std::move(p)});
    }
  }

  // A booking already called private in so many words needs no guess about its category.
  if (explicit_word) return found;
  if (auto category = first_in(kConsumerKeywords, description)) {
    WarningParams p;
    p.add("category", std::string(*category));
    found.push_back({std::string(name()), Severity::Warning,
                     "check.private_account.suspicious_category", std::move(p)});
  }
  return found;
}

}  // namespace korvanta::checks
