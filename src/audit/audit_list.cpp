/*
 * Serves a company's audit log in two forms, a filtered page and a complete CSV export.
 * list_entries brings the paging values into range and hands the query its parameters. export_csv
 * takes no filter or page and builds the whole file in one string, so its memory use grows with
 * the log.
 */
#include "audit/audit_list.h"

#include <algorithm>

#include "audit/repository.h"
#include "core/csv.h"
#include "db/fetch.h"

namespace korvanta::audit {

core::Result<AuditListPage> list_entries(db::Executor& db, std::string_view company_id,
                                         const AuditListFilter& filter,
                                         std::optional<std::uint32_t> page,
                                         std::optional<std::uint32_t> per_page) {
  db::ListParams params;
  // Page 0 becomes 1; a page size of 0 becomes 1, 1000 becomes 500, and a missing one 50.
  params.page = std::max<std::uint32_t>(page.value_or(1), 1);
  params.per_page = std::clamp<std::uint32_t>(per_page.value_or(50), 1, 500);
  // A filter given as the empty text still filters.
  const db::Param binds[] = {company_id,
                             filter.entity_type.has_value(),
                             filter.entity_type.value_or(""),
                             filter.entity_id.has_value(),
                             filter.entity_id.value_or(""),
                             static_cast<std::int64_t>(params.per_page),
                             db::page_offset(params)};
  // Parameters are bound by position, so the array's order must agree with the query. Each
  // has_value flag tells an absent filter from an empty one.
  const std::span<const db::Param> all(binds);
  KORVANTA_TRY(found, storage::list_page(db, company_id, all, params));
  return AuditListPage{std::move(found.items), found.total, found.page, found.per_page};
}

core::Result<std::string> export_csv(db::Executor& db, std::string_view company_id) {
  KORVANTA_TRY(rows, storage::export_rows(db, company_id));
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
  std::string out = "\xEF\xBB\xBF";
  out += kAuditCsvHeader;
  // Columns in the file's order: timestamp, user_id, username, display_name, action,
  // entity_type, entity_id; details last, always quoted.
  for (const auto& row : rows) {
    // A NULL becomes an empty field, so every row keeps its eight columns. Each of these seven is
    // followed by a semicolon, which leaves none after details.
    for (const auto* v : {&row.timestamp, &row.user_id, &row.username, &row.display_name,
                          &row.action, &row.entity_type, &row.entity_id}) {
      core::append_csv_field(out, v->value_or(""), {.guard_formula = true});
      out += ';';
    }
    core::append_csv_field(out, row.details.value_or(""),
                           {.always_quote = true, .guard_formula = true});
    out += '\n';
  }
  return out;
}

}  // namespace korvanta::audit
