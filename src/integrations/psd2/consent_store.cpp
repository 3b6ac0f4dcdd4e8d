/*
 * Stores the life of a bank consent as guarded SQL updates on psd2_consents, and adds fetched
 * lines to bank_staging_lines. A consent starts as pending and leaves that status through activate
 * or fail; an active one ends as revoked or expired. The WHERE clauses enforce these steps, so a
 * call that comes too late changes no row. Each function runs on the caller's executor and opens
 * no transaction itself, so grouping several steps is up to the caller.
 */
#include "integrations/psd2/consent_store.h"

#include "db/fetch.h"

namespace korvanta {
namespace p2s = integrations::psd2::consent_store;
// The specializations must stand before the first fetch_record call for their row type, since C++
// does not allow one after the template has been used.
template <>
inline constexpr auto db::row_schema<p2s::PendingRow> =
    db::row(db::req(&p2s::PendingRow::id, "id"),
            db::req(&p2s::PendingRow::company_id, "company_id"),
            db::req(&p2s::PendingRow::integration_id, "integration_id"),
            db::req(&p2s::PendingRow::provider, "provider"),
            db::req(&p2s::PendingRow::bank_id, "bank_id"));
// external_consent_id is optional because insert_consent does not write it.
template <>
inline constexpr auto db::row_schema<p2s::ActiveRow> =
    db::row(db::opt(&p2s::ActiveRow::external_consent_id, "external_consent_id"),
            db::req(&p2s::ActiveRow::bank_id, "bank_id"));
}  // namespace korvanta

namespace korvanta::integrations::psd2::consent_store {

core::Result<std::int64_t> insert_consent(db::Executor& ex, const NewConsentRow& c) {
  // ?7 is bound once and fills both created_at and updated_at.
  return db::storage_result(ex.execute(
      "INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, "
      "status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?7)",
      {c.id, c.company_id, c.integration_id, c.provider, c.bank_id, c.state, c.created_at}));
}

core::Result<std::int64_t> set_request_id(db::Executor& ex, std::string_view id,
                                          std::string_view stored_request_id) {
  // This uses the same column that activate later overwrites with the stored credential, so the
  // request id lasts only while the consent is pending.
  return db::storage_result(ex.execute(
      "UPDATE psd2_consents SET external_consent_id = ?1 WHERE id = ?2", {stored_request_id, id}));
}

core::Result<std::optional<PendingRow>> find_pending(db::Executor& ex, std::string_view state) {
  // The status test makes a state usable once: after activate or fail it no longer finds a row.
  return db::fetch_record<PendingRow>(
      ex,
      "SELECT id, company_id, integration_id, provider, bank_id FROM psd2_consents WHERE "
      "state = ?1 AND status = 'pending' LIMIT 1",
      {state});
}

core::Result<std::int64_t> revoke_renewed(db::Executor& ex, std::string_view pending_id,
                                          std::string_view at) {
  // Must run before activate. The subquery looks for the new consent while it is pending; once
  // that is active, the subquery is empty, the comparison is not true and the old consent would
  // stay active. The pending row itself is not touched, as the update takes active rows.
  return db::storage_result(ex.execute(
      "UPDATE psd2_consents SET status = 'revoked', updated_at = ?1 WHERE status = 'active' AND "
      "(company_id, integration_id, bank_id) = (SELECT company_id, integration_id, bank_id FROM "
      "psd2_consents WHERE id = ?2 AND status = 'pending')",
      {at, pending_id}));
}

core::Result<std::int64_t> activate(db::Executor& ex, std::string_view id,
                                    std::string_view stored_credential,
                                    std::string_view expires_at, std::string_view at) {
  // A repeated call finds no pending row and so cannot replace a credential already stored.
  return db::storage_result(ex.execute(
      "UPDATE psd2_consents SET status = 'active', external_consent_id = ?1, expires_at = ?2, "
      "updated_at = ?3 WHERE id = ?4 AND status = 'pending'",
      {stored_credential, expires_at, at, id}));
}

core::Result<std::int64_t> fail(db::Executor& ex, std::string_view id, std::string_view reason,
                                std::string_view at) {
  // An active consent is left alone, so a late failure cannot undo a completed one.
  return db::storage_result(ex.execute(
      "UPDATE psd2_consents SET status = 'failed', error = ?1, updated_at = ?2 WHERE id = ?3 AND "
      "status = 'pending'",
      {reason, at, id}));
}

core::Result<std::int64_t> expire_active(db::Executor& ex, std::string_view company_id,
                                         std::string_view integration_id, std::string_view now) {
  // A consent expiring exactly at `now` counts as expired, and one without an expiry stays active.
  // Both times are bound as text, so they need the same format to compare correctly.
  return db::storage_result(ex.execute(
      "UPDATE psd2_consents SET status = 'expired', updated_at = ?1 WHERE company_id = ?2 AND "
      "integration_id = ?3 AND status = 'active' AND expires_at IS NOT NULL AND expires_at <= ?1",
      {now, company_id, integration_id}));
}

core::Result<std::optional<ActiveRow>> newest_active(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::string_view integration_id) {
  // expires_at is not looked at here, so expire_active has to run first if lapsed consents are to
  // be left out.
  return db::fetch_record<ActiveRow>(
      ex,
      "SELECT external_consent_id, bank_id FROM psd2_consents WHERE company_id = ?1 AND "
      "integration_id = ?2 AND status = 'active' ORDER BY created_at DESC LIMIT 1",
      {company_id, integration_id});
}

core::Result<std::int64_t> insert_staging_line(db::Executor& ex, const StagingRow& l) {
  std::optional<std::string> counterparty_iban;
  // OR IGNORE skips a line that breaks a uniqueness rule instead of failing, so such a repeat does
  // not stop an import.
  return db::storage_result(ex.execute(
      "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, "
      "debit_credit, description, counterparty_name, counterparty_iban, bank_account_iban, "
      "dedup_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {l.company_id, l.statement_date, l.amount, l.side, l.description, l.counterparty_name,
       counterparty_iban, l.bank_account, l.dedup}));
}

}  // namespace korvanta::integrations::psd2::consent_store
