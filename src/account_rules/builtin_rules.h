#pragma once
// The built-in global rules for the Dutch decimal chart of accounts and the shipped chart packs,
// as the restore puts them back: 55 suggestion rules and 8 exclusion rules, in the order they are
// walked. The schema seeds the same rules (the first 35 with longer notes); the restore's
// presence test ignores the notes.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvanta::account_rules {

struct BuiltinSuggestion {
  std::string_view prefix, account_type, section_label;
  std::int64_t priority;
  std::string_view notes;
};
struct BuiltinExclusion {
  std::string_view match_type, pattern, target_scope, notes;
};

std::span<const BuiltinSuggestion> builtin_suggestions();
std::span<const BuiltinExclusion> builtin_exclusions();

}  // namespace korvanta::account_rules
