#pragma once
// The patterns of bank match rules: "regex" mode compiles the pattern with RE2 (linear time,
// a memory cap, case ignored), any other mode is a LIKE pattern with "%" wildcards compared
// after Unicode lower-casing. The rule routes validate with the same compiler, so a pattern they
// accept is one the matcher can use.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace korvanta::bank {

// The compiled form of one user regular expression; nullptr-like when it does not compile.
class UserRegex {
 public:
  explicit UserRegex(std::string_view pattern);
  ~UserRegex();
  UserRegex(UserRegex&&) noexcept;
  UserRegex& operator=(UserRegex&&) noexcept;

  bool ok() const;
  // RE2's reason when the pattern does not compile; empty otherwise.
  const std::string& error() const { return error_; }
  // Searched anywhere in the text (no implicit anchors).
  bool search(std::string_view text) const;

 private:
  std::unique_ptr<re2::RE2> re_;
  std::string error_;
};

// One pattern of a rule, prepared once and tested against many texts.
class Pattern {
 public:
  Pattern(std::string_view mode, std::string_view pattern);
  // `lowered` is core::to_lower(text), worked out once per text by the caller.
  bool matches(std::string_view text, std::string_view lowered) const;
  // Whether matches() looks at the lower-cased text (LIKE mode) at all.
  bool needs_lower() const { return !empty_ && !regex_mode_; }

 private:
  bool empty_ = false;
  bool regex_mode_ = false;
  std::shared_ptr<UserRegex> regex_;
  std::string lowered_;  // LIKE mode
  std::vector<std::string> parts_;  // LIKE mode: the lowered pattern split at "%"
};

// One test, pattern compiled on the spot.
bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text);

// LIKE with "%" wildcards on texts already lower-cased; "_" is an ordinary character.
bool like_matches(std::string_view lowered_pattern, std::string_view lowered_text);
// The same with the pattern split at "%" beforehand (one part: no wildcard).
bool like_matches(const std::vector<std::string>& parts, std::string_view lowered_text);

}  // namespace korvanta::bank
