/*
 * Moves a consent row from pending to active, failed or expired, and writes aggregator
 * transactions as bank inbox lines. insert_consent creates the row with its state token,
 * find_pending leads from that token back to the row, and activate_consent or fail_consent
 * completes it. Credentials are written as the text given, so seal_credential comes before
 * activate_consent; active_consent opens them again for a sync. The statements sit behind
 * consent_store, while ids, times and expiries are made here.
 */
#include "integrations/psd2/consents.h"

#include "core/date.h"
#include "core/encoding.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/pool.h"
#include "db/storage_text.h"
#include "integrations/provider_http.h"
#include "integrations/psd2/consent_store.h"

namespace korvanta::integrations::psd2 {

namespace {

// A std::unexpected converts to a std::expected of another value type, so one `return
// storage(...)` serves functions with different results.
std::unexpected<IntegrationError> storage(const db::DbError& e) {
  return std::unexpected(IntegrationError::storage(e));
}
std::unexpected<IntegrationError> storage(const core::DomainError& e) {
  return std::unexpected(IntegrationError::storage(e));
}

}  // namespace

std::expected<NewConsent, IntegrationError> insert_consent(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::string_view integration_id,
                                                           std::string_view provider,
                                                           std::string_view bank_id) {
  NewConsent c{"psd2_" + core::new_uuid_v4(), hex_string(core::random_bytes(32))};
  const std::string now = core::rfc3339_utc(core::now());
  auto n = consent_store::insert_consent(
      ex, {c.id, company_id, integration_id, provider, bank_id, c.state, now});
  if (!n) return storage(n.error());
  return c;
}

std::expected<void, IntegrationError> set_request_id(db::Executor& ex, std::string_view id,
                                                     std::string_view stored_request_id) {
  auto n = consent_store::set_request_id(ex, id, stored_request_id);
  if (!n) return storage(n.error());
  return {};
}

std::expected<std::optional<PendingConsent>, IntegrationError> find_pending(
    db::Executor& ex, std::string_view state) {
  auto found = consent_store::find_pending(ex, state);
  if (!found) return std::unexpected(IntegrationError::storage(found.error()));
  // A token without a pending consent is an empty result, kept apart from a database error.
  if (!*found) return std::nullopt;
  auto& r = **found;
  return PendingConsent{std::move(r.id), std::move(r.company_id), std::move(r.integration_id),
                        std::move(r.provider), std::move(r.bank_id)};
}

std::expected<std::string, IntegrationError> seal_credential(const master_key::Key& key,
                                                             std::string_view credential) {
  return core::base64_encode(master_key::encrypt(key, credential));
}

// A step that rejects the text hands back the text itself. With a key at hand, a clear token such
// as "ab-cd" already stops at the decoding, since '-' is outside the standard base64 alphabet.
std::string open_credential(const std::optional<master_key::Key>& key, const std::string& stored) {
  if (!key) return stored;
  auto blob = core::base64_decode(stored);
  if (!blob) return stored;
  auto plain = master_key::decrypt(*key, *blob);
  if (!plain) return stored;
  std::string text(plain->begin(), plain->end());
  if (!core::is_valid_utf8(text)) return stored;
  return text;
}

std::expected<void, IntegrationError> activate_consent(db::Executor& ex, std::string_view id,
                                                       std::string_view stored_credential) {
  // Read once, so that activation and expiry lie exactly 90 x 86,400 = 7,776,000 seconds apart: a
  // consent activated on 1 January of a common year expires on 1 April.
  const auto now = core::now();
  const std::string now_text = core::rfc3339_utc(now);
  const std::string expires = core::rfc3339_utc(now + std::chrono::seconds(kConsentSeconds));
  auto tx = db::write_scope(ex);
  if (!tx) return storage(tx.error());
  // A renewal replaces the bank's earlier consent: the index admits one active row per bank.
  auto revoked = consent_store::revoke_renewed(**tx, id, now_text);
  if (!revoked) return storage(revoked.error());
  auto n = consent_store::activate(**tx, id, stored_credential, expires, now_text);
  if (!n) return storage(n.error());
  // The revocation above is still uncommitted here; returning before the commit keeps the earlier
  // consent from being given up for one that did not become active.
  if (*n == 0) return std::unexpected(IntegrationError::storage("consent is not pending"));
  if (auto c = tx->commit(); !c) return storage(c.error());
  return {};
}

std::expected<void, IntegrationError> fail_consent(db::Executor& ex, std::string_view id,
                                                   std::string_view reason) {
  auto n = consent_store::fail(ex, id, reason, core::rfc3339_utc(core::now()));
  if (!n) return storage(n.error());
  return {};
}

std::expected<std::optional<ActiveConsent>, IntegrationError> active_consent(
    db::Pool& pool, std::string_view company_id, std::string_view integration_id) {
  // A consent past its expiry would only earn refusals from the bank: it is closed instead.
  const std::string now = core::rfc3339_utc(core::now());
  // Has to run before newest_active, which is given no time to compare with: a lapsed consent must
  // have left the active state by then.
  auto expired = consent_store::expire_active(pool, company_id, integration_id, now);
  if (!expired) return storage(expired.error());
  auto found = consent_store::newest_active(pool, company_id, integration_id);
  if (!found) return std::unexpected(IntegrationError::storage(found.error()));
  if (!*found) return std::nullopt;
  ActiveConsent out;
  out.bank_id = std::move((*found)->bank_id);
  // A row without a credential is still returned with its bank id, so stage_pages can tell a
  // missing token from a missing consent. The master key is not loaded for it.
  if (!(*found)->external_consent_id) return out;
  auto key = master_key::load(pool);
  if (!key) return std::unexpected(IntegrationError::of(key.error()));
  out.credential = open_credential(*key, *(*found)->external_consent_id);
  return out;
}

std::expected<bool, IntegrationError> insert_staging_line(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view kind,
                                                          std::string_view bank_account,
                                                          const Psd2Transaction& t) {
  // The sign moves into the side and the amount is stored as a magnitude: -12.5 becomes 12.5 with
  // "Debit". Zero is not negative, so it counts as "Credit".
  const std::string amount = t.amount.abs().normalized().to_string();
  const char* side = t.amount.is_negative() ? "Debit" : "Credit";
  // The kind keeps equal ids of two providers apart: id "a1" of kind "tink" gives "psd2:tink:a1".
  // Lines with an empty id would all share one key; stage_page leaves them out before this call.
  const std::string dedup = "psd2:" + std::string(kind) + ":" + t.id;
  auto n = consent_store::insert_staging_line(ex, {company_id, t.date, amount, side, t.description,
                                           t.counterparty_name, bank_account, dedup});
  if (!n) return storage(n.error());
  // Zero rows means a duplicate, not an error: reading the same page again yields false, which
  // stage_page counts as skipped.
  return *n == 1;
}

}  // namespace korvanta::integrations::psd2
