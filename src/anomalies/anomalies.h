#pragma once
// The bookings of a company that deserve a second look before the next VAT return is filed.
// The detection runs over the booking lines of the last five fiscal years and answers one item
// per open booking that still has findings; only their count is kept, for the dashboard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "anomalies/outliers.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::anomalies {

// One finding as answered, under its type name; names looked up are empty when unknown.
struct AmountOutlierAnswer {
  std::string account_id;
  std::string account_description;
  std::string amount;
  std::string typical_low;
  std::string typical_high;
};
struct AccountVatComboAnswer {
  std::string account_id;
  std::string account_description;
  std::vector<std::string> vat_accounts;  // labelled as account_labels does
  std::vector<std::string> usual_vat_accounts;
};
struct DuplicateInvoiceAnswer {
  std::string relation_id;
  std::string relation_name;
  std::string invoice_ref;
  std::int64_t other_transaction_id = 0;
};
struct PossibleDuplicateAnswer {
  std::string relation_id;
  std::string relation_name;
  std::string amount;
  std::int64_t other_transaction_id = 0;
  std::int64_t days_apart = 0;
};
using FindingAnswer = std::variant<AmountOutlierAnswer, AccountVatComboAnswer,
                                   DuplicateInvoiceAnswer, PossibleDuplicateAnswer>;

struct AnomalyItem {
  std::int64_t transaction_id = 0;
  std::string date;  // as stored
  std::string description;
  std::string journal_id;
  std::vector<FindingAnswer> anomalies;  // one per finding not dismissed
};

using Names = std::unordered_map<std::string, std::string>;

// Newest first (date text, then id, both descending). A failed read is a Storage error.
core::Result<std::vector<AnomalyItem>> detect(db::Executor& ex, std::string_view company);

// How many items detect would answer. The count is kept with the company's generation, which
// every change to what the detection reads moves on in the same write (the bookings and their
// lines, the dismissals, the filed returns, the VAT codes, the accounts), and with the year the
// scan starts from; while both are unchanged the kept count is answered without a scan.
// A count that cannot be kept at once (another writer holds the database) is answered all the
// same, and the next call scans again.
core::Result<std::int64_t> count_items(db::Pool& pool, std::string_view company);

// "{id} — {description}", or the id alone when the account has no description.
std::vector<std::string> account_labels(const std::vector<std::string>& accounts,
                                        const Names& account_descriptions);
FindingAnswer finding_answer(const AnomalyFinding& finding,
                             const Names& account_descriptions, const Names& relation_names);

// Whether the text is one of the four type names, exactly.
bool is_anomaly_type(std::string_view type);

// Records (or replaces) that the finding type of the booking was looked at; `user` is the
// person who did, none for an API key.
core::Status dismiss(db::Executor& ex, std::string_view company, std::int64_t transaction_id,
                     std::string_view type, const std::optional<std::string>& user);

}  // namespace korvanta::anomalies

namespace korvanta {

namespace an = anomalies;
// The tags are the finding type names, in the order of an::AnomalyFinding.
template <>
inline constexpr auto json::schema<an::AmountOutlierAnswer> = json::variant_record(
    "Finding", "amount_outlier", json::req(&an::AmountOutlierAnswer::account_id, "account_id"),
    json::req(&an::AmountOutlierAnswer::account_description, "account_description"),
    json::req(&an::AmountOutlierAnswer::amount, "amount"),
    json::req(&an::AmountOutlierAnswer::typical_low, "typical_low"),
    json::req(&an::AmountOutlierAnswer::typical_high, "typical_high"));
template <>
inline constexpr auto json::schema<an::AccountVatComboAnswer> = json::variant_record(
    "Finding", "account_vat_combo",
    json::req(&an::AccountVatComboAnswer::account_id, "account_id"),
    json::req(&an::AccountVatComboAnswer::account_description, "account_description"),
    json::req(&an::AccountVatComboAnswer::vat_accounts, "vat_accounts"),
    json::req(&an::AccountVatComboAnswer::usual_vat_accounts, "usual_vat_accounts"));
template <>
inline constexpr auto json::schema<an::DuplicateInvoiceAnswer> = json::variant_record(
    "Finding", "duplicate_invoice",
    json::req(&an::DuplicateInvoiceAnswer::relation_id, "relation_id"),
    json::req(&an::DuplicateInvoiceAnswer::relation_name, "relation_name"),
    json::req(&an::DuplicateInvoiceAnswer::invoice_ref, "invoice_ref"),
    json::req(&an::DuplicateInvoiceAnswer::other_transaction_id, "other_transaction_id"));
template <>
inline constexpr auto json::schema<an::PossibleDuplicateAnswer> = json::variant_record(
    "Finding", "possible_duplicate",
    json::req(&an::PossibleDuplicateAnswer::relation_id, "relation_id"),
    json::req(&an::PossibleDuplicateAnswer::relation_name, "relation_name"),
    json::req(&an::PossibleDuplicateAnswer::amount, "amount"),
    json::req(&an::PossibleDuplicateAnswer::other_transaction_id, "other_transaction_id"),
    json::req(&an::PossibleDuplicateAnswer::days_apart, "days_apart"));
template <>
inline constexpr auto json::schema<an::FindingAnswer> =
    json::tagged<an::FindingAnswer>("Finding", "amount_outlier", "account_vat_combo",
                                    "duplicate_invoice", "possible_duplicate");

template <>
inline constexpr auto json::schema<anomalies::AnomalyItem> = json::record(
    "AnomalyItem", json::req(&anomalies::AnomalyItem::transaction_id, "transaction_id"),
    json::req(&anomalies::AnomalyItem::date, "date"),
    json::req(&anomalies::AnomalyItem::description, "description"),
    json::req(&anomalies::AnomalyItem::journal_id, "journal_id"),
    json::req(&anomalies::AnomalyItem::anomalies, "anomalies"));

}  // namespace korvanta
