#pragma once
// Consents of the bank-data aggregators: one row of psd2_consents per attempt, created pending
// with a one-use state token, completed once by the provider's callback, and read by the syncs.
// A consent credential (the aggregator's token) is stored encrypted under the integrations
// master key, as standard base64 of the credential blob.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "db/pool.h"
#include "master_key/master_key.h"
#include "integrations/error.h"

namespace korvanta::integrations::psd2 {

// 90 days from the activation.
inline constexpr std::int64_t kConsentSeconds = 7'776'000;

struct NewConsent {
  std::string id;     // "psd2_" + UUID v4
  std::string state;  // 64 lower-case hex characters
};
// A pending consent; Storage on a refused insert (an unknown company among others).
std::expected<NewConsent, IntegrationError> insert_consent(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::string_view integration_id,
                                                           std::string_view provider,
                                                           std::string_view bank_id);

// The provider's id of the consent request, stored sealed while the consent is pending.
std::expected<void, IntegrationError> set_request_id(db::Executor& ex, std::string_view id,
                                                     std::string_view stored_request_id);

struct PendingConsent {
  std::string id, company_id, integration_id, provider, bank_id;
};
// The pending consent of a state token: a token is used once.
std::expected<std::optional<PendingConsent>, IntegrationError> find_pending(
    db::Executor& ex, std::string_view state);

// The stored form of a consent credential: base64 of its blob under the master key.
std::expected<std::string, IntegrationError> seal_credential(const master_key::Key& key,
                                                             std::string_view credential);
// The credential of a stored text; a text that does not decode or decrypt is the credential
// itself (rows stored in the clear stay usable).
std::string open_credential(const std::optional<master_key::Key>& key, const std::string& stored);

// Makes a pending consent active with its stored credential and an expiry 90 days ahead, in one
// write transaction that first revokes the active consent of the same company, integration and
// bank (a renewal). Storage when the consent is no longer pending.
std::expected<void, IntegrationError> activate_consent(db::Executor& ex, std::string_view id,
                                                       std::string_view stored_credential);
// A pending consent failed with its reason.
std::expected<void, IntegrationError> fail_consent(db::Executor& ex, std::string_view id,
                                                   std::string_view reason);

struct ActiveConsent {
  std::optional<std::string> credential;  // decrypted; none when the row holds none
  std::string bank_id;
};
// The newest active consent of the integration whose expiry lies ahead; active ones past their
// expiry are set 'expired' first.
std::expected<std::optional<ActiveConsent>, IntegrationError> active_consent(
    db::Pool& pool, std::string_view company_id, std::string_view integration_id);

// One bank transaction as an aggregator reports it.
struct Psd2Transaction {
  std::string id;
  core::Decimal amount;  // signed: below zero is money out
  std::string currency = "EUR";
  std::string description;
  std::string date;
  std::optional<std::string> counterparty_name;
  bool operator==(const Psd2Transaction&) const = default;
};

// Stages the transaction in the bank inbox under "psd2:{kind}:{id}"; false when the company
// has that line already.
std::expected<bool, IntegrationError> insert_staging_line(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view kind,
                                                          std::string_view bank_account,
                                                          const Psd2Transaction& t);

}  // namespace korvanta::integrations::psd2
