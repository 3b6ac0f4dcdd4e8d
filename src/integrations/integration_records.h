#pragma once
// The request records of the integration routes (/api/v1/integrations): creating and changing
// an integration, starting a PSD2 consent, and correcting and confirming a draft. Credentials and
// provider settings are free JSON values, so the full JSON header comes with this file. Every body
// is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "integrations/suggestion.h"
#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::integrations {

// The default provider settings of a new integration: an empty JSON object.
struct EmptySettings {
  operator nlohmann::ordered_json() const { return nlohmann::ordered_json::object(); }
};

// POST /integrations.
struct CreatePayload {
  std::optional<std::string> company_id;
  std::string provider;  // a key of the provider registry
  std::string name;
  bool sandbox = false;
  // Secrets: stored encrypted under the master key, never logged or answered.
  nlohmann::ordered_json credentials;
  nlohmann::ordered_json config;
  std::optional<std::string> sync_journal_id;
  std::int64_t sync_interval_minutes = 15;
};

// POST /integrations/update: absent (or null) members leave the stored values; only
// sync_journal_id can be removed, by null.
struct IntegrationUpdate {
  std::optional<std::string> name;
  std::optional<bool> enabled;
  std::optional<bool> sandbox;
  // Secrets, as in CreatePayload: stored encrypted, never logged or answered.
  std::optional<nlohmann::ordered_json> credentials;
  std::optional<nlohmann::ordered_json> config;  // replaces the stored settings as a whole
  json::Clearable<std::string> sync_journal_id;
  std::optional<std::int64_t> sync_interval_minutes;
};

// POST /integrations/psd2/start-consent.
struct StartConsentBody {
  std::optional<std::string> company_id;
  std::string id;
  std::string bank_id;
  std::optional<std::string> market;  // none: NL
};

// POST /integrations/drafts/update: a draft still waiting for review; absent members keep the
// draft's values.
struct UpdateBody {
  std::optional<SuggestedBooking> suggestion;
  std::optional<std::string> matched_invoice_id;
  std::optional<std::string> matched_relation_id;
};

// POST /integrations/drafts/confirm.
struct ConfirmBody {
  std::optional<std::string> journal_id;  // none: the integration's sync journal
};

}  // namespace korvanta::integrations

namespace korvanta {

template <>
inline constexpr auto json::schema<integrations::CreatePayload> = json::record(
    "CreatePayload", json::opt_tail(&integrations::CreatePayload::company_id, "company_id"),
    json::req(&integrations::CreatePayload::provider, "provider"),
    json::req(&integrations::CreatePayload::name, "name"),
    json::def(&integrations::CreatePayload::sandbox, "sandbox"),
    json::req(&integrations::CreatePayload::credentials, "credentials"),
    json::def(&integrations::CreatePayload::config, "config", integrations::EmptySettings{}),
    json::opt_tail(&integrations::CreatePayload::sync_journal_id, "sync_journal_id"),
    json::def(&integrations::CreatePayload::sync_interval_minutes, "sync_interval_minutes", 15));
template <>
inline constexpr auto json::schema<integrations::IntegrationUpdate> = json::record(
    "IntegrationUpdate", json::opt(&integrations::IntegrationUpdate::name, "name"),
    json::opt(&integrations::IntegrationUpdate::enabled, "enabled"),
    json::opt(&integrations::IntegrationUpdate::sandbox, "sandbox"),
    json::opt(&integrations::IntegrationUpdate::credentials, "credentials"),
    json::opt(&integrations::IntegrationUpdate::config, "config"),
    json::clear(&integrations::IntegrationUpdate::sync_journal_id, "sync_journal_id"),
    json::opt(&integrations::IntegrationUpdate::sync_interval_minutes, "sync_interval_minutes"));
template <>
inline constexpr auto json::schema<integrations::StartConsentBody> = json::record(
    "StartConsentBody", json::opt(&integrations::StartConsentBody::company_id, "company_id"),
    json::req(&integrations::StartConsentBody::id, "id"),
    json::req(&integrations::StartConsentBody::bank_id, "bank_id"),
    json::opt_tail(&integrations::StartConsentBody::market, "market"));
template <>
inline constexpr auto json::schema<integrations::UpdateBody> = json::record(
    "UpdateBody", json::opt_tail(&integrations::UpdateBody::suggestion, "suggestion"),
    json::opt_tail(&integrations::UpdateBody::matched_invoice_id, "matched_invoice_id"),
    json::opt_tail(&integrations::UpdateBody::matched_relation_id, "matched_relation_id"));
template <>
inline constexpr auto json::schema<integrations::ConfirmBody> = json::record(
    "ConfirmBody", json::opt_tail(&integrations::ConfirmBody::journal_id, "journal_id"));

// What a draft answers beside its suggestion, for those who edit one: the route reference
// prints it beside the record.
template <> inline constexpr std::string_view routes::record_note<integrations::UpdateBody> =
    "A draft's `suggestion`, as `GET /api/v1/integrations/drafts` and `/drafts/get` answer it, "
    "is a `SuggestedBooking` with two members beside it: `made_with`, the accounts of the "
    "configuration the draft was made with (member -> account), and, on a payout draft, "
    "`bank_line`, the bank inbox line it books. An update replaces the four members and keeps "
    "these two. The provider account a draft came from is kept apart as a mark keyed under the "
    "installation's master key and is never answered.";

}  // namespace korvanta
