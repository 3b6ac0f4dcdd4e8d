#include "audit/audit_list.h"

#include <algorithm>

#include "audit/csv.h"
#include "db/fetch.h"

namespace korvanta::audit {

namespace {

template <class T>
core::Result<T> read(db::DbResult<T> v) {
  return db::storage_result(std::move(v));
}

}  // namespace

core::Result<AuditListPage> list_entries(db::Executor& db, std::string_view company_id,
                                         const AuditListFilter& filter,
                                         std::optional<std::uint32_t> page,
                                         std::optional<std::uint32_t> per_page) {
  db::ListParams params;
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
  const std::span<const db::Param> all(binds);
  KORVANTA_TRY(
      found,
      db::fetch_page<AuditListItem>(
          db, company_id,
          {.count_sql = "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND (?2 = 0 OR "
                        "entity_type = ?3) AND (?4 = 0 OR entity_id = ?5)",
           .count_params = all.first(5),
           .page_sql =
               "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, "
               "a.details, u.username AS u_username, u.display_name AS u_display_name FROM "
               "audit_log a LEFT JOIN users u ON u.id = a.user_id WHERE a.company_id = ?1 AND "
               "(?2 = 0 OR a.entity_type = ?3) AND (?4 = 0 OR a.entity_id = ?5) ORDER BY "
               "a.timestamp DESC LIMIT ?6 OFFSET ?7",
           .page_params = all},
          params));
  return AuditListPage{std::move(found.items), found.total, found.page, found.per_page};
}

core::Result<std::string> export_csv(db::Executor& db, std::string_view company_id) {
  auto rows = db.fetch_all(
      "SELECT a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
      "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN "
      "users u ON u.id = a.user_id WHERE a.company_id = ?1 ORDER BY a.timestamp DESC",
      {company_id});
  if (!rows) return std::unexpected(db::to_storage_error(rows.error()));
  std::string out = "\xEF\xBB\xBF";
  out += kAuditCsvHeader;
  // Columns in the file's order: timestamp, user_id, username, display_name, action,
  // entity_type, entity_id; details last, always quoted.
  static constexpr std::size_t kColumns[] = {0, 1, 6, 7, 2, 3, 4};
  for (const auto& row : *rows) {
    for (std::size_t c : kColumns) {
      auto v = read(row.opt_text(c));
      if (!v) return std::unexpected(v.error());
      append_csv_field(out, v->value_or(""));
      out += ';';
    }
    auto details = read(row.opt_text(5));
    if (!details) return std::unexpected(details.error());
    append_csv_field(out, details->value_or(""), /*always_quote=*/true);
    out += '\n';
  }
  return out;
}

}  // namespace korvanta::audit
