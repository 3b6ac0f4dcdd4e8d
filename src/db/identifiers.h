#pragma once
// Column and table names written into generated SQL.

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::db {

// The name between double quotes; a double quote inside is doubled, so any name stays one
// identifier.
std::string quote_identifier(std::string_view name);
// quote_identifier of each name, in order.
std::vector<std::string> quote_identifiers(const std::vector<std::string>& names);

}  // namespace korvanta::db
