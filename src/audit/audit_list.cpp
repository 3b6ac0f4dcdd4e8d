#include "audit/audit_list.h"

#include <algorithm>

#include "audit/csv.h"

namespace korvanta::audit {

namespace {

template <class T>
core::Result<T> read(db::DbResult<T> v) {
  if (!v) return std::unexpected(db::to_storage_error(v.error()));
  return std::move(*v);
}

core::Result<AuditListItem> row_to_item(const db::Row& row) {
  AuditListItem item;
  auto id = read(row.i64("id"));
  if (!id) return std::unexpected(id.error());
  item.id = *id;
  for (auto [name, out] : {std::pair{"timestamp", &item.timestamp},
                           std::pair{"action", &item.action},
                           std::pair{"entity_type", &item.entity_type},
                           std::pair{"entity_id", &item.entity_id}}) {
    auto v = read(row.text(name));
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  for (auto [name, out] : {std::pair{"user_id", &item.user_id},
                           std::pair{"u_username", &item.username},
                           std::pair{"u_display_name", &item.display_name},
                           std::pair{"details", &item.details}}) {
    auto v = read(row.opt_text(name));
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  return item;
}

}  // namespace

core::Result<AuditListPage> list_entries(db::Executor& db, std::string_view company_id,
                                         const AuditListFilter& filter,
                                         std::optional<std::uint32_t> page,
                                         std::optional<std::uint32_t> per_page) {
  AuditListPage out;
  out.page = std::max<std::uint32_t>(page.value_or(1), 1);
  out.per_page = std::clamp<std::uint32_t>(per_page.value_or(50), 1, 500);
  // In 64 bits: the largest page times 500 still fits, so a far page is empty, never wrapped.
  const std::int64_t offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;

  const bool by_type = filter.entity_type.has_value();
  const bool by_id = filter.entity_id.has_value();
  const std::string type = filter.entity_type.value_or("");
  const std::string entity = filter.entity_id.value_or("");

  auto total = db.fetch_one(
      "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND (?2 = 0 OR entity_type = ?3) "
      "AND (?4 = 0 OR entity_id = ?5)",
      {company_id, by_type, type, by_id, entity});
  if (!total) return std::unexpected(db::to_storage_error(total.error()));
  auto n = read(total->i64(0));
  if (!n) return std::unexpected(n.error());
  out.total = *n;

  auto rows = db.fetch_all(
      "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
      "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN "
      "users u ON u.id = a.user_id WHERE a.company_id = ?1 AND (?2 = 0 OR a.entity_type = ?3) "
      "AND (?4 = 0 OR a.entity_id = ?5) ORDER BY a.timestamp DESC LIMIT ?6 OFFSET ?7",
      {company_id, by_type, type, by_id, entity, out.per_page, offset});
  if (!rows) return std::unexpected(db::to_storage_error(rows.error()));
  out.items.reserve(rows->size());
  for (const auto& row : *rows) {
    auto item = row_to_item(row);
    if (!item) return std::unexpected(item.error());
    out.items.push_back(std::move(*item));
  }
  return out;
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
