#include "integrations/store.h"

#include "core/date.h"
#include "core/uuid.h"
#include "integrations/context.h"

namespace korvanta::integrations {

namespace {

IntegrationError storage(const db::DbError& e) { return IntegrationError::storage(e.text()); }

// Reads column i or ends the enclosing function with a Storage error.
#define INTEG_COL(var, expr)                                            \
  auto var##_col_ = (expr);                                             \
  if (!var##_col_) return std::unexpected(storage(var##_col_.error())); \
  auto var = std::move(*var##_col_)

std::string select_integrations(std::string_view where) {
  return "SELECT " + std::string(store::kIntegrationColumns) + " FROM integrations " +
         std::string(where);
}

}  // namespace

std::string integration_timestamp() { return core::rfc3339_utc(core::now()); }

namespace store {

std::expected<Integration, IntegrationError> read_integration(const db::Row& row) {
  INTEG_COL(config_text, row.text(6));
  Integration out;
  try {
    out.config = nlohmann::ordered_json::parse(config_text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IntegrationError::config(std::string("config_json parse: ") + e.what()));
  }
  INTEG_COL(id, row.text(0));
  INTEG_COL(company, row.text(1));
  INTEG_COL(provider, row.text(2));
  INTEG_COL(name, row.text(3));
  INTEG_COL(enabled, row.i64(4));
  INTEG_COL(sandbox, row.i64(5));
  INTEG_COL(journal, row.opt_text(7));
  INTEG_COL(interval, row.i64(8));
  INTEG_COL(last_at, row.opt_text(9));
  INTEG_COL(last_status, row.opt_text(10));
  INTEG_COL(last_error, row.opt_text(11));
  INTEG_COL(cursor, row.opt_text(12));
  INTEG_COL(created, row.text(13));
  INTEG_COL(updated, row.text(14));
  out.id = std::move(id);
  out.company_id = std::move(company);
  out.provider = std::move(provider);
  out.name = std::move(name);
  out.enabled = enabled != 0;
  out.sandbox = sandbox != 0;
  out.sync_journal_id = std::move(journal);
  out.sync_interval_minutes = interval;
  out.last_sync_at = std::move(last_at);
  out.last_sync_status = std::move(last_status);
  out.last_sync_error = std::move(last_error);
  out.last_cursor = std::move(cursor);
  out.created_at = std::move(created);
  out.updated_at = std::move(updated);
  return out;
}

std::expected<std::vector<Integration>, IntegrationError> read_integrations(const db::Rows& rows) {
  std::vector<Integration> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto one = read_integration(row);
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

namespace {
// At most one integration from a fetch.
std::expected<std::optional<Integration>, IntegrationError> at_most_one(
    const db::DbResult<std::optional<db::Row>>& row) {
  if (!row) return std::unexpected(storage(row.error()));
  if (!*row) return std::optional<Integration>{};
  auto one = read_integration(**row);
  if (!one) return std::unexpected(one.error());
  return std::optional<Integration>{std::move(*one)};
}
}  // namespace

std::expected<std::optional<Integration>, IntegrationError> get(db::Executor& ex,
                                                                std::string_view id,
                                                                std::string_view company_id) {
  return at_most_one(ex.fetch_optional(select_integrations("WHERE id = ?1 AND company_id = ?2"),
                                       {id, company_id}));
}

std::expected<std::optional<Integration>, IntegrationError> get_by_id(db::Executor& ex,
                                                                      std::string_view id) {
  return at_most_one(ex.fetch_optional(select_integrations("WHERE id = ?1"), {id}));
}

std::expected<std::vector<Integration>, IntegrationError> list(db::Executor& ex,
                                                               std::string_view company_id) {
  auto rows = ex.fetch_all(select_integrations("WHERE company_id = ?1 ORDER BY provider, name"),
                           {company_id});
  if (!rows) return std::unexpected(storage(rows.error()));
  return read_integrations(*rows);
}

std::expected<nlohmann::ordered_json, IntegrationError> load_credentials(
    const IntegrationsContext& ctx, std::string_view id) {
  auto row = ctx.pool.fetch_optional("SELECT credentials_encrypted FROM integrations WHERE id = ?1",
                                     {id});
  if (!row) return std::unexpected(storage(row.error()));
  if (!*row) return std::unexpected(IntegrationError::not_found(std::string(id)));
  INTEG_COL(blob, (*row)->blob(0));
  auto plain = master_key::decrypt(ctx.master_key, blob.bytes);
  if (!plain) return std::unexpected(IntegrationError::of(plain.error()));
  try {
    auto value = nlohmann::ordered_json::parse(plain->begin(), plain->end());
    std::fill(plain->begin(), plain->end(), 0);
    return value;
  } catch (const nlohmann::json::exception& e) {
    std::fill(plain->begin(), plain->end(), 0);
    return std::unexpected(
        IntegrationError::crypto(std::string("credentials JSON parse: ") + e.what()));
  }
}

std::expected<void, IntegrationError> update_sync_status(
    db::Executor& ex, std::string_view id, std::string_view last_sync_at, std::string_view status,
    std::optional<std::string_view> error, std::optional<std::string_view> new_cursor) {
  db::DbResult<std::int64_t> r;
  if (status == "error")
    r = ex.execute(
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=?3 "
        "WHERE id=?4",
        {last_sync_at, "error", error, id});
  else if (new_cursor)
    r = ex.execute(
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL, "
        "last_cursor=?3 WHERE id=?4",
        {last_sync_at, status, *new_cursor, id});
  else
    r = ex.execute(
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL "
        "WHERE id=?3",
        {last_sync_at, status, id});
  if (!r) return std::unexpected(storage(r.error()));
  return {};
}

std::expected<void, IntegrationError> insert_run(db::Executor& ex, const RunRecord& run) {
  auto r = ex.execute(
      "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, "
      "status, events_processed, error, trigger) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {core::new_uuid_v4(), run.integration_id, run.company_id, run.started_at, run.finished_at,
       run.status, static_cast<std::int64_t>(run.events_processed), run.error, run.trigger});
  if (!r) return std::unexpected(storage(r.error()));
  return {};
}

std::expected<std::vector<IntegrationRun>, IntegrationError> list_runs(
    db::Executor& ex, std::string_view integration_id, std::int64_t limit) {
  auto rows = ex.fetch_all(
      "SELECT id, started_at, finished_at, status, events_processed, error, trigger FROM "
      "integration_runs WHERE integration_id = ?1 ORDER BY started_at DESC LIMIT ?2",
      {integration_id, limit});
  if (!rows) return std::unexpected(storage(rows.error()));
  std::vector<IntegrationRun> out;
  for (const auto& row : *rows) {
    IntegrationRun run;
    INTEG_COL(id, row.text(0));
    INTEG_COL(started, row.text(1));
    INTEG_COL(finished, row.opt_text(2));
    INTEG_COL(status, row.text(3));
    INTEG_COL(events, row.i64(4));
    INTEG_COL(error, row.opt_text(5));
    INTEG_COL(trigger, row.text(6));
    out.push_back({std::move(id), std::move(started), std::move(finished), std::move(status),
                   events, std::move(error), std::move(trigger)});
  }
  return out;
}

}  // namespace store

#undef INTEG_COL

}  // namespace korvanta::integrations
