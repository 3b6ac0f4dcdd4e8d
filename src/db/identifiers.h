#pragma once
// Column and table names written into generated SQL.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::db {

// The name between double quotes; a double quote inside is doubled, so any name stays one
// identifier.
std::string quote_identifier(std::string_view name);
// quote_identifier of each name, in order.
std::vector<std::string> quote_identifiers(const std::vector<std::string>& names);

// The bind placeholders "?N" of a list of values, one per index from `first` up to `end`
// (excluded), N being the index plus `offset`: (0, 3, 2) gives "?2", "?3", "?4". Callers join
// them with ", " into an IN list whose values they bind in the same order.
std::vector<std::string> numbered_placeholders(std::size_t first, std::size_t end,
                                               std::size_t offset);

}  // namespace korvanta::db
