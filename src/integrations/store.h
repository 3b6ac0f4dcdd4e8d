#pragma once
// The integrations store: reading integrations and their credentials, and the sync state and
// run history the sync runner writes. One statement per operation on the pool; callers decide
// what a missing row means.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "db/pool.h"
#include "integrations/error.h"
#include "integrations/provider.h"
#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::integrations {

struct IntegrationsContext;

// One integrations row; never the credentials.
struct Integration {
  std::string id;
  std::string company_id;
  std::string provider;
  std::string name;
  bool enabled = true;
  bool sandbox = false;
  nlohmann::ordered_json config;
  std::optional<std::string> sync_journal_id;
  std::int64_t sync_interval_minutes = 15;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_sync_status;
  std::optional<std::string> last_sync_error;
  std::optional<std::string> last_cursor;
  std::string created_at;
  std::string updated_at;
};

// One integration_runs row as the run history answers it.
struct IntegrationRun {
  std::string id;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string status;
  std::int64_t events_processed = 0;
  std::optional<std::string> error;
  std::string trigger;
  std::vector<SkippedLine> lines_skipped;
  std::uint64_t lines_skipped_more = 0;
};

// What a sync run by hand answers.
struct SyncRunAnswer {
  std::uint64_t events_processed = 0;
  std::uint64_t events_skipped = 0;
  std::optional<std::string> new_cursor;
  std::optional<std::string> note;
  std::vector<SkippedLine> lines_skipped;
  std::uint64_t lines_skipped_more = 0;
};

namespace store {

// The columns every integration read selects, in this order.
inline constexpr std::string_view kIntegrationColumns =
    "id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, "
    "sync_interval_minutes, last_sync_at, last_sync_status, last_sync_error, last_cursor, "
    "created_at, updated_at";

// A row of kIntegrationColumns. config_json is read first: a row whose configuration is not
// JSON is Config "config_json parse: {}" whatever else it holds.
std::expected<Integration, IntegrationError> read_integration(const db::Row& row);
// Every row, or the error of the first that fails.
std::expected<std::vector<Integration>, IntegrationError> read_integrations(const db::Rows& rows);

std::expected<std::optional<Integration>, IntegrationError> get(db::Executor& ex,
                                                                std::string_view id,
                                                                std::string_view company_id);
// By id alone: only to read back a row the caller has just written for its company.
std::expected<std::optional<Integration>, IntegrationError> get_by_id(db::Executor& ex,
                                                                      std::string_view id);
// The company's integrations, by provider kind then name.
std::expected<std::vector<Integration>, IntegrationError> list(db::Executor& ex,
                                                               std::string_view company_id);

// The decrypted credentials. Not filtered by company: callers load the integration for their
// company first.
std::expected<nlohmann::ordered_json, IntegrationError> load_credentials(
    const IntegrationsContext& ctx, std::string_view id);

// The sync state after a run: status "error" keeps the cursor; otherwise error is cleared and
// a new cursor, when given, is stored.
std::expected<void, IntegrationError> update_sync_status(
    db::Executor& ex, std::string_view id, std::string_view last_sync_at, std::string_view status,
    std::optional<std::string_view> error, std::optional<std::string_view> new_cursor);

struct RunRecord {
  std::string_view integration_id, company_id, started_at, finished_at, status;
  std::uint64_t events_processed = 0;
  std::optional<std::string_view> error;
  std::string_view trigger;
  const std::vector<SkippedLine>* lines_skipped = nullptr;  // none: nothing left out
  std::uint64_t lines_skipped_more = 0;                       // left out past those named
};
std::expected<void, IntegrationError> insert_run(db::Executor& ex, const RunRecord& run);

// Newest first (started_at as text), at most `limit`.
std::expected<std::vector<IntegrationRun>, IntegrationError> list_runs(
    db::Executor& ex, std::string_view integration_id, std::int64_t limit);

// ---- the integration routes' writes; each answers the rows written, a failed statement as
// Storage with the database's text

struct NewIntegration {
  std::string_view id, company_id, provider, name;
  bool sandbox = false;
  std::vector<std::uint8_t> credentials;  // sealed under the master key
  std::string_view config_json;
  const std::optional<std::string>& sync_journal_id;
  std::int64_t sync_interval_minutes;
  std::string_view now;
};
std::expected<std::int64_t, IntegrationError> insert_integration(db::Executor& ex,
                                                                 NewIntegration row);
// The integration's settings; the credentials only where given (sealed).
std::expected<std::int64_t, IntegrationError> update_integration(
    db::Executor& ex, std::string_view id, std::string_view company_id, const Integration& merged,
    std::string_view config_json, std::optional<std::vector<std::uint8_t>> credentials,
    std::string_view now);
std::expected<std::int64_t, IntegrationError> delete_integration(db::Executor& ex,
                                                                 std::string_view id,
                                                                 std::string_view company_id);

// Every enabled integration of every company, in the database's order, for the scheduled
// sync to pick the due ones from; the error of the first row that does not read.
std::expected<std::vector<Integration>, IntegrationError> list_due(db::Executor& ex);

// ---- drafts (integration_events awaiting review)

// The draft of the company with what its confirmation needs of its integration, in one
// statement: a status or suggestion that does not read as text is none; the integration's
// members are none when it is gone (deleted), and a failed read of them is an error.
struct DraftToConfirm {
  std::string integration_id;
  std::optional<std::string> suggested_lines_json, match_status;
  std::optional<std::string> provider, config_json, sync_journal_id;
};
core::Result<std::optional<DraftToConfirm>> draft_to_confirm(db::Executor& ex, std::string_view id,
                                                             std::string_view company_id);
// Marks a draft still pending review as booked, with the suggestion it was booked as where that
// is given (none keeps the stored one); the rows changed.
core::Result<std::int64_t> mark_draft_booked(db::Executor& ex, std::string_view id,
                                             std::string_view company_id,
                                             std::string_view status,
                                             std::string_view transaction_id,
                                             const std::optional<std::string>& suggestion = {});

// What the automatic confirmation of an integration reads; a column that does not read as text
// is none.
struct AutoConfirmRow {
  std::optional<std::string> config_json, sync_journal_id;
};
core::Result<std::optional<AutoConfirmRow>> auto_confirm_row(db::Executor& ex,
                                                             std::string_view integration_id,
                                                             std::string_view company_id);
// A draft pending review with its confidence; `readable` is false when the id or the confidence
// does not read. A payment (or its refund) that settles no invoice is a sale whose revenue and
// VAT someone must look at, and so is a refund:
// they are never among them.
struct PendingDraft {
  std::string id;
  std::optional<std::string> confidence;
  bool readable = true;
};
core::Result<std::vector<PendingDraft>> pending_drafts(db::Executor& ex,
                                                       std::string_view integration_id,
                                                       std::string_view company_id);

// A draft as the review lists answer it; a column that does not read as text is none.
// payload_json only where the statement reads it.
struct DraftListRow {
  std::optional<std::string> id, integration_id, integration_name, provider, external_id,
      event_type, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id,
      matched_relation_id, match_status, processed_at, transaction_id, payload_json;
};
// The company's drafts in a review status (of one integration where given), newest first;
// drafts of a deleted integration are left out.
core::Result<std::vector<DraftListRow>> draft_rows(db::Executor& ex, std::string_view company_id,
                                                   std::string_view status,
                                                   std::optional<std::string_view> integration_id,
                                                   std::int64_t limit);
// One draft with its payload.
core::Result<std::optional<DraftListRow>> draft_row(db::Executor& ex, std::string_view id,
                                                    std::string_view company_id);
// The company's drafts by review state, joined with the integrations like the list.
struct DraftCounts {
  std::int64_t pending_total = 0, pending_high = 0, pending_medium = 0, pending_low_or_none = 0,
               auto_booked_last_7d = 0;
};
core::Result<DraftCounts> draft_counts(db::Executor& ex, std::string_view company_id);
// The rows changed: 0 when the draft is not there or no longer pending review.
core::Result<std::int64_t> reject_draft(db::Executor& ex, std::string_view id,
                                        std::string_view company_id);
// Values that are none keep what is stored.
struct DraftChange {
  std::optional<std::string> suggested_lines_json, matched_invoice_id, matched_relation_id;
};
core::Result<std::int64_t> update_draft(db::Executor& ex, std::string_view id,
                                        std::string_view company_id, const DraftChange& change);

}  // namespace store

// The current UTC time as the integration tables store it (RFC 3339, +00:00).
std::string integration_timestamp();

}  // namespace korvanta::integrations

namespace korvanta {
template <>
inline constexpr auto json::schema<integrations::Integration> = json::record(
    "Integration", json::req(&integrations::Integration::id, "id"),
    json::req(&integrations::Integration::company_id, "company_id"),
    json::req(&integrations::Integration::provider, "provider"),
    json::req(&integrations::Integration::name, "name"),
    json::req(&integrations::Integration::enabled, "enabled"),
    json::req(&integrations::Integration::sandbox, "sandbox"),
    json::req(&integrations::Integration::config, "config"),
    json::opt(&integrations::Integration::sync_journal_id, "sync_journal_id"),
    json::req(&integrations::Integration::sync_interval_minutes, "sync_interval_minutes"),
    json::opt(&integrations::Integration::last_sync_at, "last_sync_at"),
    json::opt(&integrations::Integration::last_sync_status, "last_sync_status"),
    json::opt(&integrations::Integration::last_sync_error, "last_sync_error"),
    json::opt(&integrations::Integration::last_cursor, "last_cursor"),
    json::req(&integrations::Integration::created_at, "created_at"),
    json::req(&integrations::Integration::updated_at, "updated_at"));
template <>
inline constexpr auto json::schema<integrations::SkippedLine> = json::record(
    "SkippedLine", json::req(&integrations::SkippedLine::provider_id, "provider_id"),
    json::req(&integrations::SkippedLine::reason, "reason"));
template <>
inline constexpr auto json::schema<integrations::SyncRunAnswer> = json::record(
    "SyncRunAnswer", json::req(&integrations::SyncRunAnswer::events_processed, "events_processed"),
    json::req(&integrations::SyncRunAnswer::events_skipped, "events_skipped"),
    json::opt(&integrations::SyncRunAnswer::new_cursor, "new_cursor"),
    json::opt(&integrations::SyncRunAnswer::note, "note"),
    json::req(&integrations::SyncRunAnswer::lines_skipped, "lines_skipped"),
    json::req(&integrations::SyncRunAnswer::lines_skipped_more, "lines_skipped_more"));
// The lines a run left out, for those who read its answer.
template <> inline constexpr std::string_view routes::record_note<integrations::SyncRunAnswer> =
    "`lines_skipped` names each line the run read and did not store, by the provider's own id, "
    "with the reason: a bank-data transaction whose date does not read (`\"date does not read: "
    "\\\"datum?\\\"\"`), that has no amount, or that has no id (named `#<n>`, its place in the "
    "run counted from 1, its reason naming its date), which is to be booked from a statement "
    "import. It names at "
    "most the first 100; `lines_skipped_more` counts the rest (0 when none). The run history "
    "(`GET /api/v1/integrations/runs`) keeps the same on each run.";
template <>
inline constexpr auto json::schema<integrations::IntegrationRun> = json::record(
    "IntegrationRun", json::req(&integrations::IntegrationRun::id, "id"),
    json::req(&integrations::IntegrationRun::started_at, "started_at"),
    json::opt(&integrations::IntegrationRun::finished_at, "finished_at"),
    json::req(&integrations::IntegrationRun::status, "status"),
    json::req(&integrations::IntegrationRun::events_processed, "events_processed"),
    json::opt(&integrations::IntegrationRun::error, "error"),
    json::req(&integrations::IntegrationRun::trigger, "trigger"),
    json::req(&integrations::IntegrationRun::lines_skipped, "lines_skipped"),
    json::req(&integrations::IntegrationRun::lines_skipped_more, "lines_skipped_more"));
}  // namespace korvanta
