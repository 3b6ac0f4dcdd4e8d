#pragma once
// The request records of the bank routes (/api/v1/bank): booking staged bank lines, match
// rules, CSV bank profiles and dismissing staged lines. Amounts, bounds and confidences are
// texts that the routes parse. Every body is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::bank {

// The part of a bank line's amount that pays one invoice.
struct BookEntrySplit {
  std::string invoice_ref;
  std::string amount;
};

// One staged bank line to book; date, amount, side and description are the staged line's own
// texts, by which the route finds it again.
struct BookEntry {
  std::string date;
  std::string amount;
  std::string credit_debit;
  std::string description;
  std::string counter_account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<std::vector<BookEntrySplit>> splits;
  // The staging row to book, when known: finds lines whose hash is not of the texts (PSD2).
  std::optional<std::int64_t> staging_id;
};

// POST /bank/book.
struct BookRequest {
  std::optional<std::string> company_id;
  std::string journal_id;
  std::string bank_account_id;
  std::int32_t fiscal_year = 0;
  std::vector<BookEntry> entries;
};

// POST /bank/match-rules and PUT /bank/match-rules/:id.
struct RulePayload {
  std::optional<std::string> company_id;
  std::string name;
  bool enabled = true;
  std::int64_t priority = 100;
  // User patterns: RE2 with a size limit in "regex" mode, a bound LIKE value in "like" mode.
  std::optional<std::string> counterparty_iban_pattern;
  std::optional<std::string> counterparty_name_pattern;
  std::optional<std::string> description_pattern;
  std::optional<std::string> amount_min;
  std::optional<std::string> amount_max;
  std::string direction = "any";
  std::string target_account_id;
  std::optional<std::string> target_relation_id;
  std::optional<std::string> target_vat_code;
  std::string confidence_override = "0.95";
  // "like" or "regex": for "regex" each non-empty pattern must compile in RE2 with a size limit.
  std::string match_mode = "like";
  std::optional<std::string> note;
};

// POST /bank/profiles: the column layout of one bank's CSV files; shared by all companies.
struct SaveProfileBody {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string delimiter;
  bool has_header = false;
  std::int32_t date_column = 0;
  std::string date_format;
  std::int32_t amount_column = 0;
  std::int32_t description_column = 0;
  std::optional<std::int32_t> counterparty_name_column;
  std::optional<std::int32_t> counterparty_iban_column;
  std::optional<std::int32_t> reference_column;
  bool amount_is_signed = false;
  std::optional<std::int32_t> credit_debit_column;
};

// POST /bank/staging/dismiss.
struct DismissBody {
  std::optional<std::string> company_id;
  std::vector<std::int64_t> ids;
};

}  // namespace korvanta::bank

namespace korvanta {

template <>
inline constexpr auto json::schema<bank::BookEntrySplit> =
    json::record("BookEntrySplit", json::req(&bank::BookEntrySplit::invoice_ref, "invoice_ref"),
                 json::req(&bank::BookEntrySplit::amount, "amount"));
template <>
inline constexpr auto json::schema<bank::BookEntry> =
    json::record("BookEntry", json::req(&bank::BookEntry::date, "date"),
                 json::req(&bank::BookEntry::amount, "amount"),
                 json::req(&bank::BookEntry::credit_debit, "credit_debit"),
                 json::req(&bank::BookEntry::description, "description"),
                 json::req(&bank::BookEntry::counter_account_id, "counter_account_id"),
                 json::opt(&bank::BookEntry::relation_id, "relation_id"),
                 json::opt_tail(&bank::BookEntry::invoice_ref, "invoice_ref"),
                 json::opt_tail(&bank::BookEntry::splits, "splits"),
                 json::opt_tail(&bank::BookEntry::staging_id, "staging_id"));
template <>
inline constexpr auto json::schema<bank::BookRequest> =
    json::record("BookRequest", json::opt(&bank::BookRequest::company_id, "company_id"),
                 json::req(&bank::BookRequest::journal_id, "journal_id"),
                 json::req(&bank::BookRequest::bank_account_id, "bank_account_id"),
                 json::req(&bank::BookRequest::fiscal_year, "fiscal_year"),
                 json::req(&bank::BookRequest::entries, "entries"));
template <>
inline constexpr auto json::schema<bank::RulePayload> = json::record(
    "RulePayload", json::opt_tail(&bank::RulePayload::company_id, "company_id"),
    json::req(&bank::RulePayload::name, "name"),
    json::def(&bank::RulePayload::enabled, "enabled", true),
    json::def(&bank::RulePayload::priority, "priority", 100),
    json::opt_tail(&bank::RulePayload::counterparty_iban_pattern, "counterparty_iban_pattern"),
    json::opt_tail(&bank::RulePayload::counterparty_name_pattern, "counterparty_name_pattern"),
    json::opt_tail(&bank::RulePayload::description_pattern, "description_pattern"),
    json::opt_tail(&bank::RulePayload::amount_min, "amount_min"),
    json::opt_tail(&bank::RulePayload::amount_max, "amount_max"),
    json::def(&bank::RulePayload::direction, "direction", "any"),
    json::req(&bank::RulePayload::target_account_id, "target_account_id"),
    json::opt_tail(&bank::RulePayload::target_relation_id, "target_relation_id"),
    json::opt_tail(&bank::RulePayload::target_vat_code, "target_vat_code"),
    json::def(&bank::RulePayload::confidence_override, "confidence_override", "0.95"),
    json::def(&bank::RulePayload::match_mode, "match_mode", "like"),
    json::opt_tail(&bank::RulePayload::note, "note"));
template <>
inline constexpr auto json::schema<bank::SaveProfileBody> = json::record(
    "SaveProfileBody", json::req(&bank::SaveProfileBody::id, "id"),
    json::req(&bank::SaveProfileBody::name, "name"),
    json::opt(&bank::SaveProfileBody::description, "description"),
    json::req(&bank::SaveProfileBody::delimiter, "delimiter"),
    json::req(&bank::SaveProfileBody::has_header, "has_header"),
    json::req(&bank::SaveProfileBody::date_column, "date_column"),
    json::req(&bank::SaveProfileBody::date_format, "date_format"),
    json::req(&bank::SaveProfileBody::amount_column, "amount_column"),
    json::req(&bank::SaveProfileBody::description_column, "description_column"),
    json::opt(&bank::SaveProfileBody::counterparty_name_column, "counterparty_name_column"),
    json::opt(&bank::SaveProfileBody::counterparty_iban_column, "counterparty_iban_column"),
    json::opt(&bank::SaveProfileBody::reference_column, "reference_column"),
    json::req(&bank::SaveProfileBody::amount_is_signed, "amount_is_signed"),
    json::opt(&bank::SaveProfileBody::credit_debit_column, "credit_debit_column"));
template <>
inline constexpr auto json::schema<bank::DismissBody> =
    json::record("DismissBody", json::opt(&bank::DismissBody::company_id, "company_id"),
                 json::req(&bank::DismissBody::ids, "ids"));

}  // namespace korvanta
