#include "settings/repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<settings::SettingRow> =
    db::row(db::req(&settings::SettingRow::key, "key"),
            db::req(&settings::SettingRow::value, "value"),
            db::opt(&settings::SettingRow::description, "description"));
}  // namespace korvanta

namespace korvanta::settings {

core::Result<std::vector<SettingRow>> list_settings(db::Executor& ex, std::string_view company) {
  if (company == "default")
    return db::fetch_records<SettingRow>(
        ex,
        "SELECT key, value, description FROM settings WHERE company_id = 'default' ORDER BY key");
  return db::fetch_records<SettingRow>(
      ex,
      "SELECT s.key AS key, COALESCE(c.value, d.value) AS value, "
      "COALESCE(c.description, d.description) AS description FROM (SELECT key FROM "
      "settings WHERE company_id = ?1 UNION SELECT key FROM settings WHERE company_id "
      "= 'default') s LEFT JOIN settings c ON c.company_id = ?1 AND c.key = s.key LEFT "
      "JOIN settings d ON d.company_id = 'default' AND d.key = s.key ORDER BY s.key",
      {company});
}

core::Result<std::vector<SettingRow>> list_own_settings(db::Executor& ex,
                                                        std::string_view company) {
  return db::fetch_records<SettingRow>(
      ex, "SELECT key, value, description FROM settings WHERE company_id = ?1 ORDER BY key",
      {company});
}

bool is_journal_setting(std::string_view key) {
  return key == "memo_journal" || key == "fx_journal_id";
}

std::int64_t count_rows(db::Executor& ex, std::string_view table) {
  // The name comes from the caller's fixed list only.
  auto n = db::fetch_count(ex, "SELECT COUNT(*) FROM " + std::string(table));
  return n ? *n : 0;
}

}  // namespace korvanta::settings
