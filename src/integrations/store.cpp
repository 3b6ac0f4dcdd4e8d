#include "integrations/store.h"

#include "core/date.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "integrations/context.h"

namespace korvanta::integrations::store {
namespace {
struct StatusRow {
  std::optional<std::string> match_status;
};
struct JournalRow {
  std::optional<std::string> sync_journal_id;
};
core::Status read_pending_draft(const db::Row& row, PendingDraft& out) {
  auto id = row.text("id");
  auto confidence = row.opt_text("match_confidence");
  out.readable = id && confidence;
  if (out.readable) {
    out.id = std::move(*id);
    out.confidence = std::move(*confidence);
  }
  return {};
}
}  // namespace
}  // namespace korvanta::integrations::store

namespace korvanta {
namespace ist = integrations::store;
template <>
inline constexpr auto db::row_schema<ist::DraftRow> =
    db::row(db::req(&ist::DraftRow::integration_id, "integration_id"),
            db::tolerant(&ist::DraftRow::suggested_lines_json, "suggested_lines_json"),
            db::tolerant(&ist::DraftRow::match_status, "match_status"));
template <>
inline constexpr auto db::row_schema<ist::StatusRow> =
    db::row(db::tolerant(&ist::StatusRow::match_status, "match_status"));
template <>
inline constexpr auto db::row_schema<ist::JournalRow> =
    db::row(db::opt(&ist::JournalRow::sync_journal_id, "sync_journal_id"));
template <>
inline constexpr auto db::row_schema<ist::AutoConfirmRow> =
    db::row(db::tolerant(&ist::AutoConfirmRow::config_json, "config_json"),
            db::tolerant(&ist::AutoConfirmRow::sync_journal_id, "sync_journal_id"));
template <>
inline constexpr auto db::row_schema<ist::DraftListRow> =
    db::row(db::tolerant(&ist::DraftListRow::id, "id"),
            db::tolerant(&ist::DraftListRow::integration_id, "integration_id"),
            db::tolerant(&ist::DraftListRow::integration_name, "integration_name"),
            db::tolerant(&ist::DraftListRow::provider, "provider"),
            db::tolerant(&ist::DraftListRow::external_id, "external_id"),
            db::tolerant(&ist::DraftListRow::event_type, "event_type"),
            db::tolerant(&ist::DraftListRow::match_confidence, "match_confidence"),
            db::tolerant(&ist::DraftListRow::match_reasons_json, "match_reasons_json"),
            db::tolerant(&ist::DraftListRow::suggested_lines_json, "suggested_lines_json"),
            db::tolerant(&ist::DraftListRow::matched_invoice_id, "matched_invoice_id"),
            db::tolerant(&ist::DraftListRow::matched_relation_id, "matched_relation_id"),
            db::tolerant(&ist::DraftListRow::match_status, "match_status"),
            db::tolerant(&ist::DraftListRow::processed_at, "processed_at"),
            db::tolerant(&ist::DraftListRow::transaction_id, "transaction_id"),
            db::tolerant(&ist::DraftListRow::payload_json, "payload_json"));
template <>
inline constexpr auto db::row_schema<ist::DraftCounts> =
    db::row(db::req(&ist::DraftCounts::pending_total, "pending_total"),
            db::req(&ist::DraftCounts::pending_high, "pending_high"),
            db::req(&ist::DraftCounts::pending_medium, "pending_medium"),
            db::req(&ist::DraftCounts::pending_low_or_none, "pending_low_or_none"),
            db::req(&ist::DraftCounts::auto_booked_last_7d, "auto_booked_last_7d"));
template <>
inline constexpr auto db::row_schema<ist::PendingDraft> =
    db::row(db::custom(&ist::read_pending_draft));
}  // namespace korvanta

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

// ---------------------------------------------------------------- the routes' writes

db::DbResult<std::int64_t> insert_integration(db::Executor& ex, NewIntegration r) {
  return ex.execute(
      "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
      "credentials_encrypted, config_json, sync_journal_id, sync_interval_minutes, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
      {r.id, r.company_id, r.provider, r.name, r.sandbox, db::Blob{std::move(r.credentials)},
       r.config_json, r.sync_journal_id, r.sync_interval_minutes, r.now});
}

db::DbResult<std::int64_t> update_integration(
    db::Executor& ex, std::string_view id, std::string_view company_id, const Integration& m,
    std::string_view config_json, std::optional<std::vector<std::uint8_t>> credentials,
    std::string_view now) {
  if (credentials)
    return ex.execute(
        "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, credentials_encrypted=?4, "
        "config_json=?5, sync_journal_id=?6, sync_interval_minutes=?7, updated_at=?8 "
        "WHERE id=?9 AND company_id=?10",
        {m.name, m.enabled, m.sandbox, db::Blob{std::move(*credentials)}, config_json,
         m.sync_journal_id, m.sync_interval_minutes, now, id, company_id});
  return ex.execute(
      "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, config_json=?4, "
      "sync_journal_id=?5, sync_interval_minutes=?6, updated_at=?7 WHERE id=?8 AND company_id=?9",
      {m.name, m.enabled, m.sandbox, config_json, m.sync_journal_id, m.sync_interval_minutes, now,
       id, company_id});
}

db::DbResult<std::int64_t> delete_integration(db::Executor& ex, std::string_view id,
                                              std::string_view company_id) {
  return ex.execute("DELETE FROM integrations WHERE id=?1 AND company_id=?2", {id, company_id});
}

std::expected<std::vector<Integration>, IntegrationError> list_due(db::Executor& ex) {
  auto rows = ex.fetch_all(select_integrations("WHERE enabled = 1"));
  if (!rows) return std::unexpected(storage(rows.error()));
  return read_integrations(*rows);
}

// ---------------------------------------------------------------- drafts

core::Result<std::optional<DraftRow>> find_draft(db::Executor& ex, std::string_view id,
                                                 std::string_view company_id) {
  return db::fetch_record<DraftRow>(
      ex,
      "SELECT integration_id, suggested_lines_json, match_status FROM integration_events "
      "WHERE id = ?1 AND company_id = ?2",
      {id, company_id});
}

core::Result<std::optional<std::string>> draft_status(db::Executor& ex, std::string_view id,
                                                      std::string_view company_id) {
  KORVANTA_TRY(row, db::fetch_record<StatusRow>(
                        ex,
                        "SELECT match_status FROM integration_events WHERE id = ?1 AND "
                        "company_id = ?2",
                        {id, company_id}));
  if (!row) return std::optional<std::string>();
  return std::move(row->match_status);
}

db::DbResult<std::int64_t> mark_draft_booked(db::Executor& ex, std::string_view id,
                                             std::string_view company_id,
                                             std::string_view status,
                                             std::string_view transaction_id) {
  return ex.execute(
      "UPDATE integration_events SET match_status = ?1, transaction_id = ?2 "
      "WHERE id = ?3 AND company_id = ?4 AND match_status = 'pending_review'",
      {status, transaction_id, id, company_id});
}

core::Result<std::optional<std::string>> sync_journal(db::Executor& ex,
                                                      std::string_view integration_id) {
  KORVANTA_TRY(row, db::fetch_record<JournalRow>(
                        ex, "SELECT sync_journal_id FROM integrations WHERE id = ?1",
                        {integration_id}));
  if (!row) return std::optional<std::string>();
  return std::move(row->sync_journal_id);
}

core::Result<std::optional<AutoConfirmRow>> auto_confirm_row(db::Executor& ex,
                                                             std::string_view integration_id,
                                                             std::string_view company_id) {
  return db::fetch_record<AutoConfirmRow>(
      ex,
      "SELECT config_json, sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2",
      {integration_id, company_id});
}

core::Result<std::vector<PendingDraft>> pending_drafts(db::Executor& ex,
                                                       std::string_view integration_id,
                                                       std::string_view company_id) {
  return db::fetch_records<PendingDraft>(
      ex,
      "SELECT id, match_confidence FROM integration_events WHERE integration_id = ?1 AND "
      "company_id = ?2 AND match_status = 'pending_review'",
      {integration_id, company_id});
}

namespace {
constexpr std::string_view kDraftColumns =
    "e.id, e.integration_id, e.provider, e.external_id, e.event_type, e.match_confidence, "
    "e.match_reasons_json, e.suggested_lines_json, e.matched_invoice_id, e.matched_relation_id, "
    "e.match_status, e.processed_at, e.transaction_id, i.name as integration_name";
}  // namespace

core::Result<std::vector<DraftListRow>> draft_rows(db::Executor& ex, std::string_view company_id,
                                                   std::string_view status,
                                                   std::optional<std::string_view> integration_id,
                                                   std::int64_t limit) {
  const std::string head = "SELECT " + std::string(kDraftColumns) +
                           " FROM integration_events e JOIN integrations i ON i.id = "
                           "e.integration_id WHERE e.company_id = ?1 AND e.match_status = ?2";
  if (integration_id)
    return db::fetch_records<DraftListRow>(
        ex, head + " AND e.integration_id = ?3 ORDER BY e.processed_at DESC LIMIT ?4",
        {company_id, status, *integration_id, limit});
  return db::fetch_records<DraftListRow>(ex, head + " ORDER BY e.processed_at DESC LIMIT ?3",
                                         {company_id, status, limit});
}

core::Result<std::optional<DraftListRow>> draft_row(db::Executor& ex, std::string_view id,
                                                    std::string_view company_id) {
  return db::fetch_record<DraftListRow>(
      ex,
      "SELECT " + std::string(kDraftColumns) +
          ", e.payload_json FROM integration_events e JOIN integrations i ON i.id = "
          "e.integration_id WHERE e.id = ?1 AND e.company_id = ?2",
      {id, company_id});
}

core::Result<DraftCounts> draft_counts(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
      "SELECT COALESCE(SUM(CASE WHEN e.match_status = 'pending_review' THEN 1 ELSE 0 END), 0) "
      "AS pending_total, COALESCE(SUM(CASE WHEN e.match_confidence = 'high' AND e.match_status "
      "= 'pending_review' THEN 1 ELSE 0 END), 0) AS pending_high, COALESCE(SUM(CASE WHEN "
      "e.match_confidence = 'medium' AND e.match_status = 'pending_review' THEN 1 ELSE 0 END), "
      "0) AS pending_medium, COALESCE(SUM(CASE WHEN e.match_confidence IN ('low', 'none') AND "
      "e.match_status = 'pending_review' THEN 1 ELSE 0 END), 0) AS pending_low_or_none, "
      "COALESCE(SUM(CASE WHEN e.match_status = 'auto_booked' AND e.processed_at >= "
      "datetime('now','-7 days') THEN 1 ELSE 0 END), 0) AS auto_booked_last_7d FROM "
      "integration_events e JOIN integrations i ON i.id = e.integration_id WHERE e.company_id "
      "= ?1",
      {company_id})));
  return db::read_row<DraftCounts>(row);
}

core::Result<std::int64_t> reject_draft(db::Executor& ex, std::string_view id,
                                        std::string_view company_id) {
  return db::storage_result(ex.execute(
      "UPDATE integration_events SET match_status = 'rejected' WHERE id = ?1 AND company_id = ?2 "
      "AND match_status = 'pending_review'",
      {id, company_id}));
}

core::Result<std::int64_t> update_draft(db::Executor& ex, std::string_view id,
                                        std::string_view company_id, const DraftChange& c) {
  return db::storage_result(ex.execute(
      "UPDATE integration_events SET suggested_lines_json = COALESCE(?1, suggested_lines_json), "
      "matched_invoice_id = COALESCE(?2, matched_invoice_id), matched_relation_id = "
      "COALESCE(?3, matched_relation_id) WHERE id = ?4 AND company_id = ?5 AND match_status = "
      "'pending_review'",
      {c.suggested_lines_json, c.matched_invoice_id, c.matched_relation_id, id, company_id}));
}

}  // namespace store

#undef INTEG_COL

}  // namespace korvanta::integrations
