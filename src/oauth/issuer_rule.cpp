#include "oauth/issuer_rule.h"

#include <charconv>
#include <string>

namespace korvanta::oauth {

core::Status validate_issuer_url(std::string_view url) {
  auto refuse = [] { return core::fail(core::DomainError::validation("error.oauth.invalid_issuer_url")); };
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return refuse();
  auto rest = url.substr(kScheme.size());
  std::string host(rest.substr(0, rest.find_first_of("/?#:")));
  if (host.empty()) return refuse();
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view h = host;
  if (h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local") ||
      h.ends_with(".internal"))
    return refuse();
  for (std::string_view prefix : {"127.", "10.", "0.", "192.168.", "169.254."})
    if (h.starts_with(prefix)) return refuse();
  if (h.starts_with("172.")) {
    auto second = h.substr(4, h.find('.', 4) == std::string_view::npos ? std::string_view::npos
                                                                        : h.find('.', 4) - 4);
    // A number may carry one plus sign ("+16" reads as 16).
    if (second.starts_with('+')) second.remove_prefix(1);
    int n = -1;
    auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), n);
    if (ec == std::errc() && end == second.data() + second.size() && n >= 16 && n <= 31)
      return refuse();
  }
  return {};
}

}  // namespace korvanta::oauth
