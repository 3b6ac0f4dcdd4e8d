#pragma once
// The new state of an entity in a change held for approval, stored as JSON text in
// pending_changes.payload_json and read back when the change is approved.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace korvanta::approvals {

// entity type "ledger_account"
struct LedgerPayload {
  std::string id;
  std::string description;
  std::string account_type;  // stored unchanged; the table admits "Balance" and "ProfitLoss"
  bool operator==(const LedgerPayload&) const = default;
};

// entity type "company"; an update with an empty name keeps the old name
struct CompanyPayload {
  std::string id;
  std::string name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;
  bool operator==(const CompanyPayload&) const = default;
};

// entity type "journal"; journal_type is the journal type's name as text
struct JournalPayload {
  std::string id;
  std::string description;
  std::string journal_type;
  bool operator==(const JournalPayload&) const = default;
};

// Reads a stored payload; the error is "payload: " and the fault with its position, the text a
// refused application records as its reason.
template <class P>
std::expected<P, std::string> read_payload(std::string_view stored) {
  auto p = json::read_whole<P>(stored);
  if (!p) return std::unexpected("payload: " + p.error().positioned());
  return std::move(*p);
}

}  // namespace korvanta::approvals

namespace korvanta {
template <>
inline constexpr auto json::schema<approvals::LedgerPayload> =
    json::record("LedgerPayload", json::req(&approvals::LedgerPayload::id, "id"),
                 json::req(&approvals::LedgerPayload::description, "description"),
                 json::req(&approvals::LedgerPayload::account_type, "account_type"));
template <>
inline constexpr auto json::schema<approvals::CompanyPayload> =
    json::record("CompanyPayload", json::req(&approvals::CompanyPayload::id, "id"),
                 json::req(&approvals::CompanyPayload::name, "name"),
                 json::opt_tail(&approvals::CompanyPayload::tax_ident, "tax_ident"),
                 json::opt_tail(&approvals::CompanyPayload::tax_registration_country,
                                "tax_registration_country"),
                 json::opt_tail(&approvals::CompanyPayload::street, "street"),
                 json::opt_tail(&approvals::CompanyPayload::city, "city"),
                 json::opt_tail(&approvals::CompanyPayload::postal_code, "postal_code"),
                 json::opt_tail(&approvals::CompanyPayload::country, "country"),
                 json::opt_tail(&approvals::CompanyPayload::kvk_number, "kvk_number"));
template <>
inline constexpr auto json::schema<approvals::JournalPayload> =
    json::record("JournalPayload", json::req(&approvals::JournalPayload::id, "id"),
                 json::req(&approvals::JournalPayload::description, "description"),
                 json::req(&approvals::JournalPayload::journal_type, "journal_type"));
}  // namespace korvanta
