/*
 * Gives each bank answer two halves: a plain struct that a route fills, and a json::schema
 * specialisation that ties the struct's members to their JSON keys. The structs hold no logic, and
 * amounts travel as text, so whoever fills them does the arithmetic and formatting first. The list
 * answers wrap a vector in an object under the key "items", and their schemas build on the schema
 * of the element type. A member added to a struct needs its own entry in the matching schema
 * below, in the same position, as nothing links the two by itself.
 */
#pragma once
// The answers of the bank routes beside the statement import: staged lines, open items, match
// rules and CSV bank profiles, written as JSON in their members' declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/csv_bank.h"
#include "json/record.h"

namespace korvanta::bank {

// One unbooked line of the bank inbox; date, amount, side and description are the texts the
// import hashed, so a booking that sends them back finds the line.
struct StagingLineItem {
  // A booking may send this back as staging_id. The row is then looked up directly, without
  // hashing the texts, and an id that does not exist refuses the booking instead of falling back
  // to the hash.
  std::int64_t id = 0;
  std::string date;
  // Must go out exactly as stored: a booking without staging_id hashes the text it sends back, so
  // a reformatted amount may no longer find its row.
  std::string amount;
  // Booking compares this with the exact text "Credit", which debits the bank account and credits
  // the counter account; any other text is taken as the debit side.
  std::string credit_debit;
  std::string description;
  std::optional<std::string> counterparty_name;
  std::optional<std::string> counterparty_iban;
  std::optional<std::string> bank_account_iban;
  // The three suggestions are independent optionals, so a line can carry an account without a
  // relation or an invoice reference.
  std::optional<std::string> suggested_account_id;
  std::optional<std::string> suggested_relation_id;
  std::optional<std::string> suggested_invoice_ref;
  std::string imported_at;
};
struct StagingList {
  // Without staged lines this stays an empty vector, not an absent value, since the member is not
  // optional.
  std::vector<StagingLineItem> items;
};
struct StagingCount {
  std::int64_t count = 0;
};
struct DismissAnswer {
  std::string status = "dismissed";
  // Starts at 0 while status already reads "dismissed", so a route has to set only this member.
  std::int64_t count = 0;
};

// One open invoice: the netted lines of one account, relation and invoice reference.
struct OpenItemAnswer {
  std::string account_id;
  // Optional, unlike the account and the invoice reference: lines booked without a relation can
  // still form an open item. RelationOpenRow, grouped by relation, requires its id.
  std::optional<std::string> relation_id;
  std::optional<std::string> relation_name;
  std::string invoice_ref;
  std::optional<std::string> first_date;
  std::optional<std::string> last_date;
  // Debit and credit are kept apart beside the open amount, so a reader can see both sides and not
  // just what is left of them.
  std::string total_debit;
  std::string total_credit;
  std::string open_amount;
};
struct OpenItemList {
  std::string kind;
  // Filled separately from items; nothing here derives it from the vector's size, so code that
  // changes the one must look after the other.
  std::uint64_t count = 0;
  std::vector<OpenItemAnswer> items;
};
struct RelationOpenRow {
  std::string relation_id;
  std::optional<std::string> relation_name;
  std::uint64_t count = 0;
  std::string total_open;
};
struct OpenItemSummary {
  std::vector<RelationOpenRow> items;
};

// One stored match rule as listed.
struct BankMatchRule {
  std::string id;
  std::string name;
  // Off here, whereas RulePayload defaults to true: a rule sent without the key is enabled, but
  // code that fills this struct has to set the flag explicitly or the rule is listed as disabled.
  bool enabled = false;
  // This default and those of direction, confidence_override and match_mode equal the ones in
  // RulePayload; change them together, or a listed rule could differ from what a request without
  // those keys means.
  std::int64_t priority = 100;
  std::optional<std::string> counterparty_iban_pattern;
  std::optional<std::string> counterparty_name_pattern;
  std::optional<std::string> description_pattern;
  // Each bound is optional on its own, so a rule can have a lower limit, an upper limit, both or
  // neither.
  std::optional<std::string> amount_min;
  std::optional<std::string> amount_max;
  std::string direction = "any";
  std::string target_account_id;
  std::optional<std::string> target_relation_id;
  std::optional<std::string> target_vat_code;
  std::string confidence_override = "0.95";
  std::string match_mode = "like";
  std::optional<std::string> note;
  std::string created_at;
  std::string updated_at;
};
struct RuleList {
  std::vector<BankMatchRule> items;
};
// The id a rule route worked on and what it did.
struct RuleAnswer {
  std::string id;
  // Has no default, unlike DismissAnswer and ProfileSaved, because several outcomes share this
  // type; a route that forgets it answers with an empty string.
  std::string status;
};

struct ProfileList {
  // Holds the BankProfile of bank/csv_bank.h itself, not a copy made for answers, so a change to
  // that struct's members also touches the schema below.
  std::vector<BankProfile> items;
};
struct ProfileSaved {
  std::string status = "saved";
  std::string id;
};
struct StatusAnswer {
  std::string status;
};

}  // namespace korvanta::bank

namespace korvanta {
// Specialised in korvanta because a specialisation must stand in a namespace enclosing json, which
// is why korvanta::bank is closed first. Being inline, the definition may appear in every source
// file that includes this header. The optional members use json::opt and the others json::req; the
// key is a separate string, so renaming a member leaves the JSON unchanged.
template <>
inline constexpr auto json::schema<bank::StagingLineItem> = json::record(
    "StagingLineItem", json::req(&bank::StagingLineItem::id, "id"),
    json::req(&bank::StagingLineItem::date, "date"),
    json::req(&bank::StagingLineItem::amount, "amount"),
    json::req(&bank::StagingLineItem::credit_debit, "credit_debit"),
    json::req(&bank::StagingLineItem::description, "description"),
    json::opt(&bank::StagingLineItem::counterparty_name, "counterparty_name"),
    json::opt(&bank::StagingLineItem::counterparty_iban, "counterparty_iban"),
    json::opt(&bank::StagingLineItem::bank_account_iban, "bank_account_iban"),
    json::opt(&bank::StagingLineItem::suggested_account_id, "suggested_account_id"),
    json::opt(&bank::StagingLineItem::suggested_relation_id, "suggested_relation_id"),
    json::opt(&bank::StagingLineItem::suggested_invoice_ref, "suggested_invoice_ref"),
    json::req(&bank::StagingLineItem::imported_at, "imported_at"));
// Stands after the schema of its element type: a specialisation must be declared before the first
// use that would instantiate it, so keep elements ahead of their lists.
template <>
inline constexpr auto json::schema<bank::StagingList> =
    json::record("StagingList", json::req(&bank::StagingList::items, "items"));
template <>
inline constexpr auto json::schema<bank::StagingCount> =
    json::record("StagingCount", json::req(&bank::StagingCount::count, "count"));
template <>
inline constexpr auto json::schema<bank::DismissAnswer> =
    json::record("DismissAnswer", json::req(&bank::DismissAnswer::status, "status"),
                 json::req(&bank::DismissAnswer::count, "count"));
// The record is named "OpenItem", not after the C++ type OpenItemAnswer.
template <>
inline constexpr auto json::schema<bank::OpenItemAnswer> = json::record(
    "OpenItem", json::req(&bank::OpenItemAnswer::account_id, "account_id"),
    json::opt(&bank::OpenItemAnswer::relation_id, "relation_id"),
    json::opt(&bank::OpenItemAnswer::relation_name, "relation_name"),
    json::req(&bank::OpenItemAnswer::invoice_ref, "invoice_ref"),
    json::opt(&bank::OpenItemAnswer::first_date, "first_date"),
    json::opt(&bank::OpenItemAnswer::last_date, "last_date"),
    json::req(&bank::OpenItemAnswer::total_debit, "total_debit"),
    json::req(&bank::OpenItemAnswer::total_credit, "total_credit"),
    json::req(&bank::OpenItemAnswer::open_amount, "open_amount"));
template <>
inline constexpr auto json::schema<bank::OpenItemList> =
    json::record("OpenItemList", json::req(&bank::OpenItemList::kind, "kind"),
                 json::req(&bank::OpenItemList::count, "count"),
                 json::req(&bank::OpenItemList::items, "items"));
template <>
inline constexpr auto json::schema<bank::RelationOpenRow> = json::record(
    "RelationOpenRow", json::req(&bank::RelationOpenRow::relation_id, "relation_id"),
    json::opt(&bank::RelationOpenRow::relation_name, "relation_name"),
    json::req(&bank::RelationOpenRow::count, "count"),
    json::req(&bank::RelationOpenRow::total_open, "total_open"));
template <>
inline constexpr auto json::schema<bank::OpenItemSummary> =
    json::record("OpenItemSummary", json::req(&bank::OpenItemSummary::items, "items"));
// Uses json::req even for members with a default, where RulePayload's schema uses json::def: the
// defaults here are only the struct's own initial values.
template <>
inline constexpr auto json::schema<bank::BankMatchRule> = json::record(
    "BankMatchRule", json::req(&bank::BankMatchRule::id, "id"),
    json::req(&bank::BankMatchRule::name, "name"),
    json::req(&bank::BankMatchRule::enabled, "enabled"),
    json::req(&bank::BankMatchRule::priority, "priority"),
    json::opt(&bank::BankMatchRule::counterparty_iban_pattern, "counterparty_iban_pattern"),
    json::opt(&bank::BankMatchRule::counterparty_name_pattern, "counterparty_name_pattern"),
    json::opt(&bank::BankMatchRule::description_pattern, "description_pattern"),
    json::opt(&bank::BankMatchRule::amount_min, "amount_min"),
    json::opt(&bank::BankMatchRule::amount_max, "amount_max"),
    json::req(&bank::BankMatchRule::direction, "direction"),
    json::req(&bank::BankMatchRule::target_account_id, "target_account_id"),
    json::opt(&bank::BankMatchRule::target_relation_id, "target_relation_id"),
    json::opt(&bank::BankMatchRule::target_vat_code, "target_vat_code"),
    json::req(&bank::BankMatchRule::confidence_override, "confidence_override"),
    json::req(&bank::BankMatchRule::match_mode, "match_mode"),
    json::opt(&bank::BankMatchRule::note, "note"),
    json::req(&bank::BankMatchRule::created_at, "created_at"),
    json::req(&bank::BankMatchRule::updated_at, "updated_at"));
template <>
inline constexpr auto json::schema<bank::RuleList> =
    json::record("RuleList", json::req(&bank::RuleList::items, "items"));
template <>
inline constexpr auto json::schema<bank::RuleAnswer> =
    json::record("RuleAnswer", json::req(&bank::RuleAnswer::id, "id"),
                 json::req(&bank::RuleAnswer::status, "status"));
// Describes a type declared in another header, so code that needs BankProfile as JSON has to
// include this one. The keys are those of SaveProfileBody plus is_builtin, which a request body
// does not carry; keep the two schemas in step when a column is added.
template <>
inline constexpr auto json::schema<bank::BankProfile> = json::record(
    "BankProfile", json::req(&bank::BankProfile::id, "id"),
    json::req(&bank::BankProfile::name, "name"),
    json::opt(&bank::BankProfile::description, "description"),
    json::req(&bank::BankProfile::delimiter, "delimiter"),
    json::req(&bank::BankProfile::has_header, "has_header"),
    json::req(&bank::BankProfile::date_column, "date_column"),
    json::req(&bank::BankProfile::date_format, "date_format"),
    json::req(&bank::BankProfile::amount_column, "amount_column"),
    json::req(&bank::BankProfile::description_column, "description_column"),
    json::opt(&bank::BankProfile::counterparty_name_column, "counterparty_name_column"),
    json::opt(&bank::BankProfile::counterparty_iban_column, "counterparty_iban_column"),
    json::opt(&bank::BankProfile::reference_column, "reference_column"),
    json::req(&bank::BankProfile::amount_is_signed, "amount_is_signed"),
    json::opt(&bank::BankProfile::credit_debit_column, "credit_debit_column"),
    json::req(&bank::BankProfile::is_builtin, "is_builtin"));
template <>
inline constexpr auto json::schema<bank::ProfileList> =
    json::record("ProfileList", json::req(&bank::ProfileList::items, "items"));
// The status comes before the id here, but after it in RuleAnswer; each schema follows the
// declaration order of its own struct.
template <>
inline constexpr auto json::schema<bank::ProfileSaved> =
    json::record("ProfileSaved", json::req(&bank::ProfileSaved::status, "status"),
                 json::req(&bank::ProfileSaved::id, "id"));
template <>
inline constexpr auto json::schema<bank::StatusAnswer> =
    json::record("StatusAnswer", json::req(&bank::StatusAnswer::status, "status"));
}  // namespace korvanta
