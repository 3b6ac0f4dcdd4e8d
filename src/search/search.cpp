#include "search/search.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "net/http_client.h"

namespace korvanta::search {

namespace {

struct Row2 {
  std::string a, b;
};
struct Row4 {
  std::int64_t id = 0;
  std::string description, date, journal_id;
};

}  // namespace

}  // namespace korvanta::search

namespace korvanta {
template <>
inline constexpr auto db::row_schema<search::Row2> =
    db::row(db::req(&search::Row2::a, "a"), db::req(&search::Row2::b, "b"));
template <>
inline constexpr auto db::row_schema<search::Row4> =
    db::row(db::req(&search::Row4::id, "id"), db::req(&search::Row4::description, "description"),
            db::req(&search::Row4::date, "date"), db::req(&search::Row4::journal_id, "journal_id"));
}  // namespace korvanta

namespace korvanta::search {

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
  auto hit = [&](std::string type, std::string id, std::string label, std::string_view page) {
    out.results.push_back({std::move(type), std::move(id), std::move(label),
                           fmt::format("/{}.html?search={}", page, query)});
  };

  KORVANTA_TRY(relations, db::fetch_records<Row2>(
                              ex,
                              "SELECT id AS a, name AS b FROM relations WHERE company_id = ?1 AND "
                              "(id LIKE ?2 ESCAPE '\\' OR name LIKE ?2 ESCAPE '\\') LIMIT 10",
                              {company, pattern}));
  for (auto& r : relations) hit("relation", std::move(r.a), std::move(r.b), "relaties");

  KORVANTA_TRY(accounts, db::fetch_records<Row2>(
                             ex,
                             "SELECT id AS a, description AS b FROM ledger_accounts WHERE "
                             "company_id = ?1 AND (id LIKE ?2 ESCAPE '\\' OR description LIKE ?2 "
                             "ESCAPE '\\') LIMIT 10",
                             {company, pattern}));
  for (auto& r : accounts) hit("account", std::move(r.a), std::move(r.b), "grootboek");

  KORVANTA_TRY(bookings, db::fetch_records<Row4>(
                             ex,
                             "SELECT id, description, date, journal_id FROM transactions WHERE "
                             "company_id = ?1 AND description LIKE ?2 ESCAPE '\\' LIMIT 10",
                             {company, pattern}));
  for (auto& r : bookings)
    hit("transaction", std::to_string(r.id),
        fmt::format("{} - {} ({})", r.journal_id, r.description, r.date), "boekingen");

  KORVANTA_TRY(lines, db::fetch_records<Row4>(
                          ex,
                          "SELECT DISTINCT tl.transaction_id AS id, tl.description, t.date, "
                          "t.journal_id FROM transaction_lines tl JOIN transactions t ON "
                          "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE "
                          "tl.company_id = ?1 AND (tl.description LIKE ?2 ESCAPE '\\' OR "
                          "tl.doc_ref LIKE ?2 ESCAPE '\\') LIMIT 10",
                          {company, pattern}));
  for (auto& r : lines)
    hit("transaction_line", std::to_string(r.id), fmt::format("Line: {} ({})", r.description, r.date),
        "boekingen");

  out.total = static_cast<std::int64_t>(out.results.size());
  return out;
}

}  // namespace korvanta::search
