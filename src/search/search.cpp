/*
 * Turns one search text into a LIKE pattern and a link parameter, then gathers hits from four
 * lookups into one list. The order is fixed: relations, accounts, bookings, lines. The first
 * lookup that fails ends the search with its error, and the hits gathered so far are dropped.
 */
#include "search/search.h"

#include <fmt/format.h>

#include "net/http_client.h"
#include "search/repository.h"

namespace korvanta::search {

// For example, "5%" becomes "%5\%%". An empty text gives "%%", which matches every text that is
// not null.
std::string contains_pattern(std::string_view text) {
  std::string p = "%";
  for (char c : text) {
    // Wildcards typed in the box are searched for as the characters they are.
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

core::Result<SearchAnswer> global_search(db::Executor& ex, std::string_view company,
                                         std::string_view q) {
  const std::string pattern = contains_pattern(q);
  // The search text travels in the link as one query value.
  const std::string query = net::percent_encode(q);
  SearchAnswer out;
  // Each link opens the page of its kind with the original search text, not the id of the hit, so
  // "jan" in a relation gives "/relaties.html?search=jan".
  auto hit = [&](std::string type, std::string id, std::string label, std::string_view page) {
    out.results.push_back({std::move(type), std::move(id), std::move(label),
                           fmt::format("/{}.html?search={}", page, query)});
  };

  KORVANTA_TRY(relations, storage::relations_like(ex, company, pattern));
  for (auto& r : relations) hit("relation", std::move(r.id), std::move(r.label), "relaties");

  KORVANTA_TRY(accounts, storage::accounts_like(ex, company, pattern));
  for (auto& r : accounts) hit("account", std::move(r.id), std::move(r.label), "grootboek");

  KORVANTA_TRY(bookings, storage::bookings_like(ex, company, pattern));
  for (auto& r : bookings)
    hit("transaction", std::to_string(r.id),
        fmt::format("{} - {} ({})", r.journal_id, r.description, r.date), "boekingen");

  // A booking can appear twice, once by its own description and once by a line.
  KORVANTA_TRY(lines, storage::lines_like(ex, company, pattern));
  for (auto& r : lines)
    hit("transaction_line", std::to_string(r.id), fmt::format("Line: {} ({})", r.description, r.date),
        "boekingen");

  // Counts the hits returned, at most 40, not all matches in the database.
  out.total = static_cast<std::int64_t>(out.results.size());
  return out;
}

}  // namespace korvanta::search
