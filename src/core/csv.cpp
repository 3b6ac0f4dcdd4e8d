/*
 * Writes one field in a single pass, after deciding from the untouched value whether to quote and
 * guard.
 */
#include "core/csv.h"

namespace korvanta::core {

void append_csv_field(std::string& out, std::string_view value, CsvQuoting how) {
  const bool formula = how.guard_formula && !value.empty() &&
                       (value.front() == '=' || value.front() == '+' || value.front() == '-' ||
                        value.front() == '@');
  const bool quote = how.always_quote || value.find_first_of(";\"\r\n") != std::string_view::npos;
  if (quote) out += '"';
  // Placed inside the quotes: =1;2 becomes "'=1;2".
  if (formula) out += '\'';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

}  // namespace korvanta::core
