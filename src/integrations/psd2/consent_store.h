#pragma once
// The statements of the aggregators' consents (psd2_consents) and of the bank lines they stage.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::integrations::psd2::consent_store {

struct NewConsentRow {
  std::string_view id, company_id, integration_id, provider, bank_id, state, created_at;
};
core::Result<std::int64_t> insert_consent(db::Executor& ex, const NewConsentRow& c);
core::Result<std::int64_t> set_request_id(db::Executor& ex, std::string_view id,
                                          std::string_view stored_request_id);

struct PendingRow {
  std::string id, company_id, integration_id, provider, bank_id;
};
// The pending consent of a state token.
core::Result<std::optional<PendingRow>> find_pending(db::Executor& ex, std::string_view state);

// Revokes the active consent of the same company, integration and bank as the pending one.
core::Result<std::int64_t> revoke_renewed(db::Executor& ex, std::string_view pending_id,
                                          std::string_view at);
// The rows changed: 0 when the consent is no longer pending.
core::Result<std::int64_t> activate(db::Executor& ex, std::string_view id,
                                    std::string_view stored_credential,
                                    std::string_view expires_at, std::string_view at);
core::Result<std::int64_t> fail(db::Executor& ex, std::string_view id, std::string_view reason,
                                std::string_view at);
// Active consents of the integration whose expiry is at or before `now` become 'expired'.
core::Result<std::int64_t> expire_active(db::Executor& ex, std::string_view company_id,
                                         std::string_view integration_id, std::string_view now);

struct ActiveRow {
  std::optional<std::string> external_consent_id;
  std::string bank_id;
};
// The newest active consent of the integration.
core::Result<std::optional<ActiveRow>> newest_active(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::string_view integration_id);

struct StagingRow {
  std::string_view company_id, statement_date, amount, side, description;
  const std::optional<std::string>& counterparty_name;
  std::string_view bank_account, dedup;
};
// The rows inserted: 0 when the company has the line already.
core::Result<std::int64_t> insert_staging_line(db::Executor& ex, const StagingRow& line);

}  // namespace korvanta::integrations::psd2::consent_store
