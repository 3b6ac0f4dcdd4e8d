/*
 * Turns an audit row into its line of JSON and back, handing on a parse failure as text.
 */
#include "audit/entry_record.h"

#include "json/json.h"

namespace korvanta::audit {

std::string kept_line(const TimedEntry& row) { return json::to_text(row); }

std::expected<TimedEntry, std::string> read_kept_line(std::string_view line) {
  auto row = json::read_whole<TimedEntry>(line);
  if (!row) return std::unexpected(row.error().text());
  return std::move(*row);
}

}  // namespace korvanta::audit
