/*
 * Matches bank text against a user's pattern, either as a regular expression or as text with "%"
 * wildcards, ignoring case in both modes. Pattern prepares the pattern once, as a compiled
 * UserRegex or as the pieces between the wildcards, and can then be tried on many texts. An empty
 * pattern matches everything, and an invalid expression matches nothing.
 */
#include "bank/pattern.h"

#include <re2/re2.h>

#include <vector>

#include "core/text.h"

namespace korvanta::bank {
namespace {

// Enough for any sensible bank-line pattern; a larger program is refused, not built.
constexpr std::int64_t kRegexMemory = 1 << 20;

re2::RE2::Options regex_options() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(kRegexMemory);
  o.set_case_sensitive(false);
  return o;
}

// The pieces between the "%" wildcards, empty ones included.
std::vector<std::string> split_like(std::string_view pattern) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto at = pattern.find('%', start);
    parts.emplace_back(pattern.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                          : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

UserRegex::UserRegex(std::string_view pattern)
    : re_(std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                     regex_options())) {
  // A bad pattern throws nothing: the object stays usable, with ok() false and a text in error_
  // that is never empty.
  if (!re_->ok()) {
    error_ = re_->error();
    if (error_.empty()) error_ = "invalid regular expression";
  }
}
UserRegex::~UserRegex() = default;
UserRegex::UserRegex(UserRegex&&) noexcept = default;
UserRegex& UserRegex::operator=(UserRegex&&) noexcept = default;

// The pointer is null after a move, and such an object counts as not ok.
bool UserRegex::ok() const { return re_ && re_->ok(); }

bool UserRegex::search(std::string_view text) const {
  if (!ok()) return false;
  // A match anywhere in the text is enough; a pattern for the whole text needs its own anchors.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

Pattern::Pattern(std::string_view mode, std::string_view pattern) {
  empty_ = pattern.empty();
  regex_mode_ = mode == "regex";
  if (empty_) return;
  if (regex_mode_) {
    // Copies of a Pattern share the compiled expression.
    regex_ = std::make_shared<UserRegex>(pattern);
  } else {
    lowered_ = core::to_lower(pattern);
    parts_ = split_like(lowered_);
  }
}

// The caller passes the same text twice, as it is and lowered, because the wildcard pieces were
// lowered and would miss capitals.
bool Pattern::matches(std::string_view text, std::string_view lowered) const {
  if (empty_) return true;
  if (regex_mode_) return regex_->search(text);
  return like_matches(parts_, lowered);
}

bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text) {
  return Pattern(mode, pattern).matches(text, core::to_lower(text));
}

// Nothing is lowered here, so case counts unless the caller lowered both sides.
bool like_matches(std::string_view pattern, std::string_view text) {
  return like_matches(split_like(pattern), text);
}

bool like_matches(const std::vector<std::string>& parts, std::string_view text) {
  // A single piece means there is no wildcard, so the whole text must be equal.
  if (parts.size() == 1) return parts[0] == text;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    if (i == 0) {
      if (!text.starts_with(part)) return false;
      pos = part.size();
    } else if (i + 1 == parts.size()) {
      // The size test keeps the last piece from overlapping what is already matched: "ab%ba" must
      // not match "aba", where 2 + 2 exceeds 3.
      if (text.size() < pos + part.size() || !text.ends_with(part)) return false;
      pos = text.size();
    } else {
      // The earliest find leaves the most text for the later pieces, so no other position has to
      // be tried.
      auto at = text.find(part, pos);
      if (at == std::string_view::npos) return false;
      pos = at + part.size();
    }
  }
  return true;
}

}  // namespace korvanta::bank
