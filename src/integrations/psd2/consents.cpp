#include "integrations/psd2/consents.h"

#include "core/date.h"
#include "core/encoding.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "db/row_schema.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::psd2 {

namespace {

// The columns of the active consent a sync reads with.
struct StoredConsent {
  std::optional<std::string> external_consent_id;
  std::string bank_id;
};

std::unexpected<IntegrationError> storage(const db::DbError& e) {
  return std::unexpected(IntegrationError::storage(e.text()));
}

}  // namespace

}  // namespace korvanta::integrations::psd2

namespace korvanta {
template <>
inline constexpr auto db::row_schema<integrations::psd2::PendingConsent> =
    db::row(db::req(&integrations::psd2::PendingConsent::id, "id"),
            db::req(&integrations::psd2::PendingConsent::company_id, "company_id"),
            db::req(&integrations::psd2::PendingConsent::integration_id, "integration_id"),
            db::req(&integrations::psd2::PendingConsent::provider, "provider"),
            db::req(&integrations::psd2::PendingConsent::bank_id, "bank_id"));
template <>
inline constexpr auto db::row_schema<integrations::psd2::StoredConsent> =
    db::row(db::opt(&integrations::psd2::StoredConsent::external_consent_id, "external_consent_id"),
            db::req(&integrations::psd2::StoredConsent::bank_id, "bank_id"));
}  // namespace korvanta

namespace korvanta::integrations::psd2 {

std::expected<NewConsent, IntegrationError> insert_consent(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::string_view integration_id,
                                                           std::string_view provider,
                                                           std::string_view bank_id) {
  NewConsent c{"psd2_" + core::new_uuid_v4(), hex_string(core::random_bytes(32))};
  const std::string now = core::rfc3339_utc(core::now());
  auto n = ex.execute(
      "INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, "
      "status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?7)",
      {c.id, company_id, integration_id, provider, bank_id, c.state, now});
  if (!n) return storage(n.error());
  return c;
}

std::expected<void, IntegrationError> set_request_id(db::Executor& ex, std::string_view id,
                                                     std::string_view stored_request_id) {
  auto n = ex.execute("UPDATE psd2_consents SET external_consent_id = ?1 WHERE id = ?2",
                      {stored_request_id, id});
  if (!n) return storage(n.error());
  return {};
}

std::expected<std::optional<PendingConsent>, IntegrationError> find_pending(
    db::Executor& ex, std::string_view state) {
  auto found = db::fetch_record<PendingConsent>(
      ex,
      "SELECT id, company_id, integration_id, provider, bank_id FROM psd2_consents WHERE "
      "state = ?1 AND status = 'pending' LIMIT 1",
      {state});
  if (!found) return std::unexpected(IntegrationError::storage(found.error().text()));
  return std::move(*found);
}

std::expected<std::string, IntegrationError> seal_credential(const master_key::Key& key,
                                                             std::string_view credential) {
  return core::base64_encode(master_key::encrypt(key, credential));
}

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
  const auto now = core::now();
  const std::string now_text = core::rfc3339_utc(now);
  const std::string expires = core::rfc3339_utc(now + std::chrono::seconds(kConsentSeconds));
  auto tx = db::write_scope(ex);
  if (!tx) return storage(tx.error());
  // A renewal replaces the bank's earlier consent: the index admits one active row per bank.
  auto revoked = tx->execute(
      "UPDATE psd2_consents SET status = 'revoked', updated_at = ?1 WHERE status = 'active' AND "
      "(company_id, integration_id, bank_id) = (SELECT company_id, integration_id, bank_id FROM "
      "psd2_consents WHERE id = ?2 AND status = 'pending')",
      {now_text, id});
  if (!revoked) return storage(revoked.error());
  auto n = tx->execute(
      "UPDATE psd2_consents SET status = 'active', external_consent_id = ?1, expires_at = ?2, "
      "updated_at = ?3 WHERE id = ?4 AND status = 'pending'",
      {stored_credential, expires, now_text, id});
  if (!n) return storage(n.error());
  if (*n == 0) return std::unexpected(IntegrationError::storage("consent is not pending"));
  if (auto c = tx->commit(); !c) return storage(c.error());
  return {};
}

std::expected<void, IntegrationError> fail_consent(db::Executor& ex, std::string_view id,
                                                   std::string_view reason) {
  auto n = ex.execute(
      "UPDATE psd2_consents SET status = 'failed', error = ?1, updated_at = ?2 WHERE id = ?3 AND "
      "status = 'pending'",
      {reason, core::rfc3339_utc(core::now()), id});
  if (!n) return storage(n.error());
  return {};
}

std::expected<std::optional<ActiveConsent>, IntegrationError> active_consent(
    db::Pool& pool, std::string_view company_id, std::string_view integration_id) {
  // A consent past its expiry would only earn refusals from the bank: it is closed instead.
  const std::string now = core::rfc3339_utc(core::now());
  auto expired = pool.execute(
      "UPDATE psd2_consents SET status = 'expired', updated_at = ?1 WHERE company_id = ?2 AND "
      "integration_id = ?3 AND status = 'active' AND expires_at IS NOT NULL AND expires_at <= ?1",
      {now, company_id, integration_id});
  if (!expired) return storage(expired.error());
  auto found = db::fetch_record<StoredConsent>(
      pool,
      "SELECT external_consent_id, bank_id FROM psd2_consents WHERE company_id = ?1 AND "
      "integration_id = ?2 AND status = 'active' ORDER BY created_at DESC LIMIT 1",
      {company_id, integration_id});
  if (!found) return std::unexpected(IntegrationError::storage(found.error().text()));
  if (!*found) return std::nullopt;
  ActiveConsent out;
  out.bank_id = std::move((*found)->bank_id);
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
  const std::string amount = t.amount.abs().normalized().to_string();
  const char* side = t.amount.is_negative() ? "Debit" : "Credit";
  const std::string dedup = "psd2:" + std::string(kind) + ":" + t.id;
  std::optional<std::string> counterparty_iban;
  auto n = ex.execute(
      "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, "
      "debit_credit, description, counterparty_name, counterparty_iban, bank_account_iban, "
      "dedup_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {company_id, t.date, amount, side, t.description, t.counterparty_name, counterparty_iban,
       bank_account, dedup});
  if (!n) return storage(n.error());
  return *n == 1;
}

}  // namespace korvanta::integrations::psd2
