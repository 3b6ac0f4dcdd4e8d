/*
 * Reads and writes per-company text values in a SQL table. Single-key reads pass the fetched row
 * through one helper that keeps three outcomes apart: a value, no row, and a failed or non-text
 * read. The lenient readers then treat the last two alike, while the strict one returns the error.
 * Most overloads taking a pool hand over to the ones taking an executor, and no state is kept here
 * between calls.
 */
#include "db/settings_store.h"

namespace korvanta::db {
namespace {

constexpr std::string_view kOwnRow = "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2";
constexpr std::string_view kDefaultRow =
    "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1";
// An upsert rather than INSERT OR REPLACE: the same outcome for the row, without the delete that
// a replace performs first.
constexpr std::string_view kUpsert =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value, "
    "description = excluded.description";
constexpr std::string_view kInsertIfMissing =
    "INSERT OR IGNORE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4)";

// The value of the row the query found: nullopt when there is none, an error when the read
// failed or the stored value is not text.
DbResult<std::optional<std::string>> read_value(DbResult<std::optional<Row>> row) {
  // The outer layer carries failure and the inner one absence, so a caller tests first the result
  // and then the optional inside it.
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto v = (*row)->text(0);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

// An absent description is bound as NULL; since the upsert copies the description too, writing
// without one clears the text stored before.
Param opt_param(std::optional<std::string_view> v) {
  return v ? Param(*v) : Param(std::nullopt);
}

}  // namespace

std::string get_setting(Executor& db, std::string_view company_id, std::string_view key,
                        std::string_view fallback) {
  auto own = read_value(db.fetch_optional(kOwnRow, {company_id, key}));
  // An empty string is a present value and returns here. A failed read goes on to the default
  // query just as a missing row does, so the answer may then be company default's value.
  if (own && *own) return std::move(**own);
  if (company_id == "default") return std::string(fallback);
  auto def = read_value(db.fetch_optional(kDefaultRow, {key}));
  if (def && *def) return std::move(**def);
  return std::string(fallback);
}

std::string get_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                        std::string_view fallback) {
  Pool shared = pool;  // a copy shares the connections
  // The cast picks the Executor overload; passing the Pool itself would match this function again
  // and recurse without end.
  return get_setting(static_cast<Executor&>(shared), company_id, key, fallback);
}

std::string get_own_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                            std::string_view fallback) {
  auto own = read_value(pool.fetch_optional(kOwnRow, {company_id, key}));
  return own && *own ? std::move(**own) : std::string(fallback);
}

std::vector<std::string> get_settings(Executor& db, std::string_view company_id,
                                      std::initializer_list<std::string_view> keys,
                                      std::string_view fallback) {
  // Filling every slot first means the early returns below already hold one entry per key.
  std::vector<std::string> values(keys.size(), std::string(fallback));
  if (keys.size() == 0) return values;
  // The company's own rows sort before company default's, so the first row seen for a key is the
  // one that holds. ?1 is the company; the keys follow from ?2.
  std::string sql =
      "SELECT key, value FROM settings WHERE company_id IN (?1, 'default') AND key IN (";
  std::vector<Param> params{Param(company_id)};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Numbers start at 2 because ?1 is the company: three keys give ?2, ?3, ?4.
    sql += i ? ", ?" : "?";
    sql += std::to_string(i + 2);
  }
  // The comparison yields 0 for the company's own rows and 1 for default's, and ascending order
  // puts 0 first.
  sql += ") ORDER BY company_id = 'default'";
  for (auto key : keys) params.emplace_back(key);
  std::vector<bool> found(keys.size(), false);
  auto rows = db.fetch_all(sql, std::span<const Param>(params));
  if (!rows) return values;
  for (const auto& row : *rows) {
    auto key = row.text(0);
    auto value = row.text(1);
    // A row that cannot be read leaves its slot open, so default's row for the key can still fill
    // it.
    if (!key || !value) continue;
    std::size_t i = 0;
    for (auto k : keys) {
      // The scan goes on after a match because a key may be asked twice. For acme with 2525 of its
      // own and 587 from default, 2525 arrives first and marks each matching slot, and 587 then
      // finds them taken.
      if (k == *key && !found[i]) {
        values[i] = *value;
        found[i] = true;
      }
      ++i;
    }
  }
  return values;
}

std::vector<std::string> get_settings(const Pool& pool, std::string_view company_id,
                                      std::initializer_list<std::string_view> keys,
                                      std::string_view fallback) {
  Pool shared = pool;  // a copy shares the connections
  return get_settings(static_cast<Executor&>(shared), company_id, keys, fallback);
}

core::Result<std::string> get_setting_strict(const Pool& pool, std::string_view company_id,
                                             std::string_view key, std::string_view fallback) {
  Pool shared = pool;  // a copy shares the connections
  return get_setting_strict(static_cast<Executor&>(shared), company_id, key, fallback);
}

core::Result<std::string> get_setting_strict(Executor& pool, std::string_view company_id,
                                             std::string_view key, std::string_view fallback) {
  auto own = read_value(pool.fetch_optional(kOwnRow, {company_id, key}));
  // An error ends the lookup before default's row is asked, so a value from default means the own
  // row was found absent.
  if (!own) return core::fail(to_storage_error(std::move(own.error())));
  if (*own) return std::move(**own);
  if (company_id == "default") return std::string(fallback);
  auto def = read_value(pool.fetch_optional(kDefaultRow, {key}));
  if (!def) return core::fail(to_storage_error(std::move(def.error())));
  if (*def) return std::move(**def);
  return std::string(fallback);
}

core::Status set_setting(Executor& db, std::string_view company_id, std::string_view key,
                         std::string_view value, std::optional<std::string_view> description) {
  auto r = db.execute(kUpsert, {company_id, key, value, opt_param(description)});
  if (!r) return core::fail(to_storage_error(std::move(r.error())));
  return {};
}

core::Status set_setting(const Pool& pool, std::string_view company_id, std::string_view key,
                         std::string_view value, std::optional<std::string_view> description) {
  auto c = pool.acquire();
  if (!c) return core::fail(to_storage_error(std::move(c.error())));
  return set_setting(*c, company_id, key, value, description);
}

core::Result<bool> insert_setting_if_missing(Executor& db, std::string_view company_id,
                                             std::string_view key, std::string_view value,
                                             std::optional<std::string_view> description) {
  auto r = db.execute(kInsertIfMissing, {company_id, key, value, opt_param(description)});
  if (!r) return core::fail(to_storage_error(std::move(r.error())));
  // An existing row turns the insert into a no-op with a count of 0, which gives false; a new row
  // counts 1 and gives true.
  return *r > 0;
}

core::Result<bool> insert_setting_if_missing(const Pool& pool, std::string_view company_id,
                                             std::string_view key, std::string_view value,
                                             std::optional<std::string_view> description) {
  Pool shared = pool;  // a copy shares the connections
  return insert_setting_if_missing(static_cast<Executor&>(shared), company_id, key, value,
                                   description);
}

}  // namespace korvanta::db
