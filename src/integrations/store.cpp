/*
 * Holds the SQL for integrations, their runs and the drafts kept in integration_events, with the
 * schemas that map columns to members. Integrations are read along one path: select_integrations
 * builds the statement and read_integration parses the configuration and fills the record. Writes
 * return the number of changed rows, and 0 is no error here, so callers have to look at it. Some
 * statements filter on id alone, among them get_by_id, load_credentials and list_runs; their
 * callers must have settled the company first. Draft changes apply only while the draft is
 * pending_review.
 */
#include "integrations/store.h"

#include "core/date.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "integrations/catalog.h"
#include "integrations/context.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::store {
namespace {
// The sealed credentials of one integration.
struct CredentialsRow {
  // The encrypted bytes as stored; load_credentials decrypts them.
  db::Blob sealed;
};
// Reports success even when a column does not read: the row is then marked unreadable and its
// other members are not filled, so one bad draft does not fail the whole fetch. A NULL confidence
// is still readable, since opt_text yields an empty optional for it. Users must test readable
// before they use id.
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
// These specialisations stand above the functions that fetch records, because C++ wants an
// explicit specialisation declared before the first use that would instantiate it. Here provider,
// config_json and sync_journal_id are opt, as the LEFT JOIN in draft_to_confirm leaves them NULL
// when no integration matches.
template <>
inline constexpr auto db::row_schema<ist::DraftToConfirm> =
    db::row(db::req(&ist::DraftToConfirm::integration_id, "integration_id"),
            db::tolerant(&ist::DraftToConfirm::suggested_lines_json, "suggested_lines_json"),
            db::tolerant(&ist::DraftToConfirm::match_status, "match_status"),
            db::opt(&ist::DraftToConfirm::provider, "provider"),
            db::opt(&ist::DraftToConfirm::config_json, "config_json"),
            db::opt(&ist::DraftToConfirm::sync_journal_id, "sync_journal_id"));
template <>
inline constexpr auto db::row_schema<ist::AutoConfirmRow> =
    db::row(db::tolerant(&ist::AutoConfirmRow::config_json, "config_json"),
            db::tolerant(&ist::AutoConfirmRow::sync_journal_id, "sync_journal_id"));
// Serves both draft_rows and draft_row. Only draft_row selects payload_json, so rows from
// draft_rows come without that column and the schema has to bear its absence.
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
// The names are the aliases given in draft_counts. They can be req because each sum there is
// wrapped in COALESCE and yields 0 for a company without events.
template <>
inline constexpr auto db::row_schema<ist::DraftCounts> =
    db::row(db::req(&ist::DraftCounts::pending_total, "pending_total"),
            db::req(&ist::DraftCounts::pending_high, "pending_high"),
            db::req(&ist::DraftCounts::pending_medium, "pending_medium"),
            db::req(&ist::DraftCounts::pending_low_or_none, "pending_low_or_none"),
            db::req(&ist::DraftCounts::auto_booked_last_7d, "auto_booked_last_7d"));
// config_json is read by hand, before the other columns (read_integration).
template <>
inline constexpr auto db::row_schema<integrations::Integration> = db::row(
    db::req(&integrations::Integration::id, "id"),
    db::req(&integrations::Integration::company_id, "company_id"),
    db::req(&integrations::Integration::provider, "provider"),
    db::req(&integrations::Integration::name, "name"),
    db::req(&integrations::Integration::enabled, "enabled"),
    db::req(&integrations::Integration::sandbox, "sandbox"),
    db::opt(&integrations::Integration::sync_journal_id, "sync_journal_id"),
    db::req(&integrations::Integration::sync_interval_minutes, "sync_interval_minutes"),
    db::opt(&integrations::Integration::last_sync_at, "last_sync_at"),
    db::opt(&integrations::Integration::last_sync_status, "last_sync_status"),
    db::opt(&integrations::Integration::last_sync_error, "last_sync_error"),
    db::opt(&integrations::Integration::last_cursor, "last_cursor"),
    db::req(&integrations::Integration::created_at, "created_at"),
    db::req(&integrations::Integration::updated_at, "updated_at"));
// lines_skipped_json has no entry here: it comes in two shapes, and list_runs reads it by hand
// after the other columns.
template <>
inline constexpr auto db::row_schema<integrations::IntegrationRun> = db::row(
    db::req(&integrations::IntegrationRun::id, "id"),
    db::req(&integrations::IntegrationRun::started_at, "started_at"),
    db::opt(&integrations::IntegrationRun::finished_at, "finished_at"),
    db::req(&integrations::IntegrationRun::status, "status"),
    db::req(&integrations::IntegrationRun::events_processed, "events_processed"),
    db::opt(&integrations::IntegrationRun::error, "error"),
    db::req(&integrations::IntegrationRun::trigger, "trigger"));
template <>
inline constexpr auto db::row_schema<ist::CredentialsRow> =
    db::row(db::req(&ist::CredentialsRow::sealed, "credentials_encrypted"));
// Reads the row through a function of its own in place of a list of columns, so that a column
// fault ends up in the record and not in the fetch.
template <>
inline constexpr auto db::row_schema<ist::PendingDraft> =
    db::row(db::custom(&ist::read_pending_draft));
}  // namespace korvanta

namespace korvanta::integrations {

namespace {

// The two overloads let callers wrap an error the same way whether it comes from a statement or
// from reading a record.
IntegrationError storage(const db::DbError& e) { return IntegrationError::storage(e); }
// A record that did not read: Storage with the access layer's text.
IntegrationError storage(const core::DomainError& e) { return IntegrationError::storage(e); }

// Builds the document as nlohmann's parse does, keeping the parser's description of the first
// fault instead of throwing it.
class DocumentReader : public nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json>;
  // The false turns the base's exceptions off, so a fault ends the parse with a false result. The
  // document is built in root itself, which must outlive the reader.
  explicit DocumentReader(nlohmann::ordered_json& root) : Base(root, false) {}
  // Hides the base's function and does not override it: sax_parse is a template on the handler's
  // type, so it calls this one without a virtual function. The text is kept before the base gets
  // the error.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    fault = ex.what();
    return Base::parse_error(position, last_token, ex);
  }
  // Empty until a parse fails; parse_document reads it only in that case.
  std::string fault;
};

// A JSON document, or the parser's description of why it is not one.
template <class It>
std::expected<nlohmann::ordered_json, std::string> parse_document(It first, It last) {
  nlohmann::ordered_json doc;
  DocumentReader reader(doc);
  // The whole range must be one document: sax_parse is strict by default, so text left over after
  // the closing brace counts as a fault, while white space there does not.
  if (!nlohmann::ordered_json::sax_parse(first, last, &reader))
    return std::unexpected(reader.fault);
  return doc;
}

// One statement: the rows it changed, or Storage with the database's text.
std::expected<std::int64_t, IntegrationError> rows_written(db::Executor& ex, std::string_view sql,
                                                           db::Params params) {
  // An UPDATE or DELETE that matches no row succeeds with 0; an error means that the statement
  // itself failed.
  auto r = ex.execute(sql, params);
  if (!r) return std::unexpected(storage(r.error()));
  return *r;
}

// The condition is joined to the SQL as it stands, so it must be fixed text with placeholders; ids
// and other values belong in the parameters. The column list has to cover the Integration schema
// and config_json.
std::string select_integrations(std::string_view where) {
  return "SELECT " + std::string(store::kIntegrationColumns) + " FROM integrations " +
         std::string(where);
}

}  // namespace

std::string integration_timestamp() { return core::rfc3339_utc(core::now()); }

namespace store {

// The configuration is parsed first, so a broken document is reported as a Config error before the
// other columns are looked at. It is put into the record only after read_row has made it, because
// the schema does not fill that member. A column that does not read gives a Storage error instead.
std::expected<Integration, IntegrationError> read_integration(const db::Row& row) {
  auto config_text = row.text("config_json");
  if (!config_text) return std::unexpected(storage(config_text.error()));
  auto config = parse_document(config_text->begin(), config_text->end());
  if (!config)
    return std::unexpected(IntegrationError::config("config_json parse: " + config.error()));
  auto out = db::read_row<Integration>(row);
  if (!out) return std::unexpected(storage(out.error()));
  out->config = std::move(*config);
  // Members the provider does not offer (stored before they were refused) are dropped, so a
  // configuration sent back as read is accepted.
  for (const auto& member : catalog::unoffered_config_members(out->provider, out->config))
    out->config.erase(member);
  return std::move(*out);
}

// The first row that does not read fails the whole call, and the rows before it are discarded. An
// empty set of rows gives an empty list.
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
// At most one integration: the row the statement selects, if any.
std::expected<std::optional<Integration>, IntegrationError> at_most_one(db::Executor& ex,
                                                                        std::string_view where,
                                                                        db::Params params) {
  // Three outcomes: a failed statement or unreadable row is an error, no row is a success with an
  // empty optional, and a row becomes an Integration.
  auto row = ex.fetch_optional(select_integrations(where), params);
  if (!row) return std::unexpected(storage(row.error()));
  if (!*row) return std::optional<Integration>{};
  auto one = read_integration(**row);
  if (!one) return std::unexpected(one.error());
  return std::optional<Integration>{std::move(*one)};
}
}  // namespace

// An id of another company gives the same empty result as an id that does not exist, so callers
// cannot tell the two apart.
std::expected<std::optional<Integration>, IntegrationError> get(db::Executor& ex,
                                                                std::string_view id,
                                                                std::string_view company_id) {
  return at_most_one(ex, "WHERE id = ?1 AND company_id = ?2", {id, company_id});
}

// Does not look at the company. The routes use it to read a row back after a write, having worked
// with the caller's company before.
std::expected<std::optional<Integration>, IntegrationError> get_by_id(db::Executor& ex,
                                                                      std::string_view id) {
  return at_most_one(ex, "WHERE id = ?1", {id});
}

std::expected<std::vector<Integration>, IntegrationError> list(db::Executor& ex,
                                                               std::string_view company_id) {
  // Sorted by provider and then by name, which is the order the list route passes on.
  auto rows = ex.fetch_all(select_integrations("WHERE company_id = ?1 ORDER BY provider, name"),
                           {company_id});
  if (!rows) return std::unexpected(storage(rows.error()));
  return read_integrations(*rows);
}

// Fetches the sealed bytes, decrypts them with the context's master key and parses the result as
// JSON. The error tells how far it got: Storage for the fetch, not_found for a missing row, the
// decryption's own error, or Crypto when the plain bytes are not a JSON document. Only the id is
// compared, so the caller has to check the company.
std::expected<nlohmann::ordered_json, IntegrationError> load_credentials(
    const IntegrationsContext& ctx, std::string_view id) {
  auto row = db::fetch_record<CredentialsRow>(
      ctx.pool, "SELECT credentials_encrypted FROM integrations WHERE id = ?1", {id});
  if (!row) return std::unexpected(storage(row.error()));
  if (!*row) return std::unexpected(IntegrationError::not_found(std::string(id)));
  auto plain = master_key::decrypt(ctx.master_key, (*row)->sealed.bytes);
  if (!plain) return std::unexpected(IntegrationError::of(plain.error()));
  // The parse has to come before the fill, which overwrites the bytes it reads; the parsed value
  // does not refer to them.
  auto value = parse_document(plain->begin(), plain->end());
  std::fill(plain->begin(), plain->end(), 0);
  if (!value)
    return std::unexpected(IntegrationError::crypto("credentials JSON parse: " + value.error()));
  return std::move(*value);
}

// Picks one of three statements. Status error stores the message and leaves last_cursor alone,
// even if a new cursor is given. Any other status clears the old message, and moves the cursor
// only when there is a new one. With cursor c1 stored, a failed run keeps c1, so the next run can
// start from there again; a successful run that brings c2 replaces it. updated_at is not touched,
// so it does not move with a sync.
std::expected<void, IntegrationError> update_sync_status(
    db::Executor& ex, std::string_view id, std::string_view last_sync_at, std::string_view status,
    std::optional<std::string_view> error, std::optional<std::string_view> new_cursor) {
  std::expected<std::int64_t, IntegrationError> r;
  // The comparison is with the exact text error; every other status is treated as a success and
  // sets last_sync_error to NULL.
  if (status == "error")
    r = rows_written(ex,
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=?3 "
        "WHERE id=?4",
        {last_sync_at, "error", error, id});
  else if (new_cursor)
    r = rows_written(ex,
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL, "
        "last_cursor=?3 WHERE id=?4",
        {last_sync_at, status, *new_cursor, id});
  else
    r = rows_written(ex,
        "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL "
        "WHERE id=?3",
        {last_sync_at, status, id});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, IntegrationError> insert_run(db::Executor& ex, const RunRecord& run) {
  // Stays empty, and so becomes NULL in the column, when the run has no list of skipped lines or
  // an empty one.
  std::optional<std::string> skipped;
  if (run.lines_skipped && !run.lines_skipped->empty()) {
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const auto& line : *run.lines_skipped)
      lines.push_back({{"provider_id", line.provider_id}, {"reason", line.reason}});
    // The lines left out past those named are counted beside them; a run within the names
    // keeps the plain list that earlier runs stored.
    skipped = run.lines_skipped_more == 0
                  ? lines.dump()
                  : nlohmann::ordered_json{{"lines", lines}, {"more", run.lines_skipped_more}}.dump();
  }
  // The run gets its id here, as the record passed in has none. finished_at and error come from
  // the record as they are.
  auto r = rows_written(ex,
      "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, "
      "status, events_processed, error, trigger, lines_skipped_json) VALUES (?1, ?2, ?3, ?4, ?5, "
      "?6, ?7, ?8, ?9, ?10)",
      {core::new_uuid_v4(), run.integration_id, run.company_id, run.started_at, run.finished_at,
       run.status, static_cast<std::int64_t>(run.events_processed), run.error, run.trigger,
       skipped});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Returns the newest runs first, at most limit of them. Rows are selected by integration id alone,
// so the caller has to know that the integration belongs to its company. A run whose skipped lines
// do not read fails the whole call.
std::expected<std::vector<IntegrationRun>, IntegrationError> list_runs(
    db::Executor& ex, std::string_view integration_id, std::int64_t limit) {
  auto rows = ex.fetch_all(
      "SELECT id, started_at, finished_at, status, events_processed, error, trigger, "
      "lines_skipped_json FROM integration_runs WHERE integration_id = ?1 ORDER BY started_at "
      "DESC LIMIT ?2",
      {integration_id, limit});
  if (!rows) return std::unexpected(storage(rows.error()));
  auto runs = db::read_rows<IntegrationRun>(*rows);
  if (!runs) return std::unexpected(storage(runs.error()));
  // The lines a run left out, as it stored them.
  for (std::size_t i = 0; i < runs->size(); ++i) {
    // The row and the run are paired by index, which relies on read_rows giving one record per row
    // in the same order.
    auto text = rows->rows[i].opt_text("lines_skipped_json");
    if (!text) return std::unexpected(storage(text.error()));
    // A NULL column means that no skipped lines were recorded, and the run's list stays as it is.
    if (!*text) continue;
    // The last argument turns exceptions off: broken text gives a discarded value, which is
    // neither an object nor an array and so ends in the error below.
    auto stored = nlohmann::ordered_json::parse(**text, nullptr, false);
    // Tells the two shapes written by insert_run apart. A plain array such as [a, b] is the list
    // itself; an object with lines and more, say more 3, names some lines and counts 3 others. If
    // more is -1 or 1.5 the object is not taken as counted, and as it is no array either, the read
    // fails. contains is tested before the index operator, which would otherwise add the missing
    // member.
    const bool counted = stored.is_object() && stored.contains("more") &&
                         stored["more"].is_number_unsigned() && stored.contains("lines");
    const auto& lines = counted ? stored["lines"] : stored;
    if (!lines.is_array())
      return std::unexpected(IntegrationError::storage("lines_skipped_json does not read"));
    if (counted) (*runs)[i].lines_skipped_more = stored["more"].get<std::uint64_t>();
    for (const auto& line : lines) {
      auto id = text_member(line, "provider_id");
      auto reason = text_member(line, "reason");
      if (!id || !reason)
        return std::unexpected(IntegrationError::storage("lines_skipped_json does not read"));
      (*runs)[i].lines_skipped.push_back({std::move(*id), std::move(*reason)});
    }
  }
  return std::move(*runs);
}

// ---------------------------------------------------------------- the routes' writes

std::expected<std::int64_t, IntegrationError> insert_integration(db::Executor& ex,
                                                                 NewIntegration r) {
  // A new integration starts enabled through the literal 1. Placeholder ?10 is used twice, so
  // created_at and updated_at begin with the same moment. The record is taken by value so that the
  // sealed credentials can be moved into the blob.
  return rows_written(ex,
      "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
      "credentials_encrypted, config_json, sync_journal_id, sync_interval_minutes, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
      {r.id, r.company_id, r.provider, r.name, r.sandbox, db::Blob{std::move(r.credentials)},
       r.config_json, r.sync_journal_id, r.sync_interval_minutes, r.now});
}

// Writes the columns a user may edit and leaves provider and the last_sync columns alone. The
// record must be complete, as each of its editable members is written whether it changed or not.
// config_json is passed as text beside it, and that text is what gets stored, not m.config.
std::expected<std::int64_t, IntegrationError> update_integration(
    db::Executor& ex, std::string_view id, std::string_view company_id, const Integration& m,
    std::string_view config_json, std::optional<std::vector<std::uint8_t>> credentials,
    std::string_view now) {
  // Separate statements, so that without new credentials the sealed column is not part of the
  // update at all. The placeholder numbers after ?3 differ between the two; a new column has to be
  // added to both.
  if (credentials)
    return rows_written(ex,
        "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, credentials_encrypted=?4, "
        "config_json=?5, sync_journal_id=?6, sync_interval_minutes=?7, updated_at=?8 "
        "WHERE id=?9 AND company_id=?10",
        {m.name, m.enabled, m.sandbox, db::Blob{std::move(*credentials)}, config_json,
         m.sync_journal_id, m.sync_interval_minutes, now, id, company_id});
  return rows_written(ex,
      "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, config_json=?4, "
      "sync_journal_id=?5, sync_interval_minutes=?6, updated_at=?7 WHERE id=?8 AND company_id=?9",
      {m.name, m.enabled, m.sandbox, config_json, m.sync_journal_id, m.sync_interval_minutes, now,
       id, company_id});
}

// Returns 0 if the id is unknown or belongs to another company, which the remove route turns into
// not_found.
std::expected<std::int64_t, IntegrationError> delete_integration(db::Executor& ex,
                                                                 std::string_view id,
                                                                 std::string_view company_id) {
  return rows_written(ex, "DELETE FROM integrations WHERE id=?1 AND company_id=?2",
                      {id, company_id});
}

// Selects on enabled alone and across companies. Neither sync_interval_minutes nor last_sync_at is
// compared here, so whether a run is due is not decided by this statement; the returned records
// carry both values.
std::expected<std::vector<Integration>, IntegrationError> list_due(db::Executor& ex) {
  auto rows = ex.fetch_all(select_integrations("WHERE enabled = 1"));
  if (!rows) return std::unexpected(storage(rows.error()));
  return read_integrations(*rows);
}

// ---------------------------------------------------------------- drafts

core::Result<std::optional<DraftToConfirm>> draft_to_confirm(db::Executor& ex, std::string_view id,
                                                             std::string_view company_id) {
  // The LEFT JOIN keeps the draft even if its integration is gone or belongs to another company;
  // the integration's columns are then NULL. The status is returned and not filtered, so a draft
  // that is already booked is found as well.
  return db::fetch_record<DraftToConfirm>(
      ex,
      "SELECT e.integration_id, e.suggested_lines_json, e.match_status, i.provider, "
      "i.config_json, i.sync_journal_id FROM integration_events e LEFT JOIN integrations i ON "
      "i.id = e.integration_id AND i.company_id = e.company_id WHERE e.id = ?1 AND "
      "e.company_id = ?2",
      {id, company_id});
}

core::Result<std::int64_t> mark_draft_booked(db::Executor& ex, std::string_view id,
                                             std::string_view company_id,
                                             std::string_view status,
                                             std::string_view transaction_id,
                                             const std::optional<std::string>& suggestion) {
  // The test on pending_review in the statement lets a draft be booked only once: of two calls for
  // the same draft the first changes 1 row and the second 0, and the caller has to check for that.
  // An empty suggestion keeps the stored lines through COALESCE.
  return db::storage_result(ex.execute(
      "UPDATE integration_events SET match_status = ?1, transaction_id = ?2, "
      "suggested_lines_json = COALESCE(?5, suggested_lines_json) "
      "WHERE id = ?3 AND company_id = ?4 AND match_status = 'pending_review'",
      {status, transaction_id, id, company_id, suggestion}));
}

core::Result<std::optional<AutoConfirmRow>> auto_confirm_row(db::Executor& ex,
                                                             std::string_view integration_id,
                                                             std::string_view company_id) {
  // Fetches just the two settings and works on the integration, not on a draft; an empty optional
  // means that the company has no such integration.
  return db::fetch_record<AutoConfirmRow>(
      ex,
      "SELECT config_json, sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2",
      {integration_id, company_id});
}

// Lists the pending drafts of one integration, leaving out refunds in any case and payment or
// charge events without a matched invoice. So payment.paid with an invoice is listed and without
// one is not, while order.created is listed either way. A NULL event_type is left out too, since
// the comparison with it is not true in SQL. No order is given, so callers cannot rely on one.
core::Result<std::vector<PendingDraft>> pending_drafts(db::Executor& ex,
                                                       std::string_view integration_id,
                                                       std::string_view company_id) {
  return db::fetch_records<PendingDraft>(
      ex,
      "SELECT id, match_confidence FROM integration_events WHERE integration_id = ?1 AND "
      "company_id = ?2 AND match_status = 'pending_review' AND event_type <> 'payment.refunded' "
      "AND NOT ((event_type LIKE 'payment.%' OR event_type LIKE 'charge.%') AND "
      "matched_invoice_id IS NULL)",
      {integration_id, company_id});
}

namespace {
// Written for the aliases e for integration_events and i for integrations; a statement that uses
// this list has to join both under these names. integration_name is renamed to match the
// DraftListRow schema.
constexpr std::string_view kDraftColumns =
    "e.id, e.integration_id, e.provider, e.external_id, e.event_type, e.match_confidence, "
    "e.match_reasons_json, e.suggested_lines_json, e.matched_invoice_id, e.matched_relation_id, "
    "e.match_status, e.processed_at, e.transaction_id, i.name as integration_name";
}  // namespace

core::Result<std::vector<DraftListRow>> draft_rows(db::Executor& ex, std::string_view company_id,
                                                   std::string_view status,
                                                   std::optional<std::string_view> integration_id,
                                                   std::int64_t limit) {
  // The shared start uses ?1 and ?2, so the rest counts on from ?3: with an integration the limit
  // is ?4, without one it is ?3. The plain JOIN leaves out events whose integration no longer
  // exists.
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

// Finds one draft in any status. It adds payload_json to the shared columns, which the list leaves
// out. As in draft_rows, the company is compared on the event, and a draft without an integration
// row is not found.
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
  // An aggregate without GROUP BY gives exactly one row even when nothing matches, so fetch_one
  // fits; SUM would then be NULL, which COALESCE turns into 0. The three confidence counts need
  // not add up to pending_total: with pending drafts of high, low and NULL confidence the total is
  // 3, high is 1 and low_or_none is 1, as NULL falls into none of them.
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

// The row stays and only its status changes. Of two rejections the second changes 0 rows, as does
// one for a draft already booked.
core::Result<std::int64_t> reject_draft(db::Executor& ex, std::string_view id,
                                        std::string_view company_id) {
  return db::storage_result(ex.execute(
      "UPDATE integration_events SET match_status = 'rejected' WHERE id = ?1 AND company_id = ?2 "
      "AND match_status = 'pending_review'",
      {id, company_id}));
}

// An empty member of the change keeps the stored value through COALESCE, so a change with only an
// invoice id leaves lines and relation as they were, and no column goes back to NULL this way. The
// result is 0 once the draft has left pending_review.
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

}  // namespace korvanta::integrations
